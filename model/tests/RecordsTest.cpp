// The records that save themselves (user, profile, subscription) and the
// small value types.
#include <gtest/gtest.h>

#include <string>

#include "ModelTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "model/FileEntry.h"
#include "model/FormValue.h"
#include "model/Profile.h"
#include "model/ProtectedValue.h"
#include "model/Subscription.h"
#include "model/User.h"

using namespace modeltest;

namespace {

// Saves user, profile and subscription records on the test device and reads back the registry
// values and data files they leave. GetRegString and GetRegType look at the registry itself,
// protectedvalue::Read opens the protected values, and ReadHostFile shows the files byte for byte.
// MakeUser and ExpectCode serve several tests: one builds a user with fixed values, the other
// turns a raised MVException into a number to compare. Form texts and path comparison need no
// device, so their tests stand outside this fixture.
class RecordsTest : public ModelTest {};

// Just the server number and the birth date vary, so the expected registration text can be written
// out in full. The password holds an "&" and the zip code is the number 1234, which makes encoding
// and zero padding show in what is stored.
User MakeUser(DWORD number, const CeString& dob = CeString(u"1970-01-02")) {
  return User(u"ann@example.com", u"pw&1", 1234, dob, 'f', 'y', u"Phone", u"PocketPC", u"5.1", 77,
              u"+1555", u"", number, u"acct@example.com", u"acctpw");
}

// Gives 0 when the action raises nothing, so an expected error that never comes fails as an
// ordinary comparison. Exceptions of other types pass through to the test framework.
DWORD ExpectCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST_F(RecordsTest, UserSaveWritesRegistrationAndAccount) {
  User user = MakeUser(42);
  user.DoSave();
  std::u16string text;
  ASSERT_TRUE(protectedvalue::Read(u"REGISTERDATA", 1023, text));
  // A zip code keeps the zero it starts with.
  EXPECT_EQ(text,
            u"enc=1&user[email]=ann@example.com&user[password]=pw%261&user[zip]=01234"
            u"&user[dob]=1970-01-02&user[sex]=f&user[data]=y&");
  // The "&" of the password is stored as "%26", so it does not end the pair, and the lookup turns
  // it back.
  CeString password;
  EXPECT_TRUE(GetFormValue(text.c_str(), u"user[password]", password));
  EXPECT_EQ(password, u"pw&1");
  EXPECT_EQ(GetRegType(u"REGISTERDATA"), static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(GetRegType(u"PASSWD"), static_cast<DWORD>(REG_BINARY));
  ASSERT_TRUE(protectedvalue::Read(u"PASSWD", 126, text));
  EXPECT_EQ(text, u"acctpw");
  ASSERT_TRUE(GetRegString(u"EMAIL", text));
  EXPECT_EQ(text, u"acct@example.com");
  ASSERT_TRUE(GetRegString(u"USERID", text));
  EXPECT_EQ(text, u"42");

  // An empty date keeps its pair, with nothing between "=" and "&". Saving the second user also
  // replaces the registration text of the first.
  MakeUser(43, u"").DoSave();
  ASSERT_TRUE(protectedvalue::Read(u"REGISTERDATA", 1023, text));
  EXPECT_NE(text.find(u"&user[dob]=&"), std::u16string::npos);

  // Clearing leaves a protected value that still opens and holds an empty text; the read succeeds,
  // unlike one for a deleted value.
  User::ClearPassword();
  ASSERT_TRUE(protectedvalue::Read(u"PASSWD", 126, text));
  EXPECT_EQ(text, u"");
}

// Stored forms keep any character of a value; a text stored before values
// were encoded reads as it stands (a piece without "=" continuing the value
// before it), and goes out encoded.
TEST(FormText, ValuesSurviveStorageAndTheWire) {
  // "%" itself is encoded too: "100%41" is stored as "100%2541" and so comes back as typed, where
  // a bare "%41" would be decoded to "A". The leading "enc=1" tells this form from the old one.
  const CeString stored = ComposeForm({{u"user[email]", u"a+b@x.org"},
                                       {u"user[password]", u"p&ss=w+rd 100%41"},
                                       {u"user[data]", u""}});
  EXPECT_EQ(stored,
            u"enc=1&user[email]=a%2bb@x.org&user[password]=p%26ss%3dw%2brd%20100%2541&"
            u"user[data]=&");
  // Without "enc=1" nothing is decoded, so "%41" stays three characters. The piece "1" after the
  // "&" has no "=" and therefore still belongs to the password.
  const CeString old(u"user[email]=a+b@x.org&user[password]=50%41off&1&user[zip]=1&");
  struct Case {
    // A reference can hold the temporaries in the table because binding them in a braced aggregate
    // initializer extends their life to that of the array. A constructor taking the form would
    // lose that.
    const CeString& form;
    const char16_t* key;
    bool found;
    const char16_t* value;
  };
  const Case cases[] = {
      {stored, u"user[password]", true, u"p&ss=w+rd 100%41"},
      {stored, u"user[email]", true, u"a+b@x.org"},
      {stored, u"user[data]", true, u""},
      {stored, u"user[zip]", false, u""},
      {old, u"user[password]", true, u"50%41off&1"},
      {old, u"user[email]", true, u"a+b@x.org"},
      // Only a whole pair name counts.
      {old, u"email]", false, u""},
      {CeString(u"user[email]=ann&user[zip]=12345&"), u"user[zip]", true, u"12345"},
      {CeString(u"user[zip]&user[email]=x"), u"user[zip]", true, u""},
  };
  for (const Case& c : cases) {
    // Starts as "x" to prove that a failed lookup empties the output instead of leaving the
    // caller's old text in it.
    CeString value(u"x");
    EXPECT_EQ(GetFormValue(c.form, c.key, value), c.found)
        << std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key));
    EXPECT_EQ(value, c.value) << std::string(c.key,
                                             c.key + std::char_traits<char16_t>::length(c.key));
  }
  // The marker is dropped for the wire, but values already encoded pass as they are; a second
  // encoding would turn "%26" into "%2526".
  EXPECT_EQ(FormBody(stored),
            u"user[email]=a%2bb@x.org&user[password]=p%26ss%3dw%2brd%20100%2541&user[data]=&");
  EXPECT_EQ(FormBody(old), u"user[email]=a%2bb@x.org&user[password]=50%2541off%261&user[zip]=1&");
  // A "%" counts as a code only with two hex digits after it. "%of", "%4%" and "%zz" lack them and
  // stay as they stand.
  EXPECT_EQ(DecodeFormValue(u"50%off%4%zz"), u"50%off%4%zz");
}

// The save writes the account values before it finds the number missing, so a failed save leaves
// EMAIL behind but no USERID.
TEST_F(RecordsTest, UserWithoutNumberRaisesAfterAccountValues) {
  EXPECT_EQ(ExpectCode([] { MakeUser(0).DoSave(); }), MVERR_NO_OBJECT_ID);
  std::u16string text;
  EXPECT_TRUE(GetRegString(u"EMAIL", text));
  EXPECT_FALSE(GetRegString(u"USERID", text));
}

// A server id beyond 19 bits is kept whole for USERID and never folded into
// another user's object id.
TEST_F(RecordsTest, LargeServerIdsStayWhole) {
  User user = MakeUser(600000);
  EXPECT_EQ(user.GetUserNumber(), 600000u);
  // 19 bits end at 524287. Cut to them, 600000 would become 75712, which could be another user's
  // index; 0 marks it as having none.
  EXPECT_EQ(GetObjIDIndex(user.GetId()), 0u);
  user.DoSave();
  std::u16string text;
  ASSERT_TRUE(GetRegString(u"USERID", text));
  EXPECT_EQ(text, u"600000");

  // 524288 is 2 to the 19th, so the low 19 bits of this id are just 5. The index must not be 5,
  // while PROFILEID still gets the whole 524293.
  Profile profile(524288 + 5, 600000, {}, u"", false, false);
  EXPECT_NE(GetObjIDIndex(profile.GetId()), 5u);
  profile.DoSave();
  ASSERT_TRUE(GetRegString(u"PROFILEID", text));
  EXPECT_EQ(text, u"524293");
}

TEST_F(RecordsTest, ProfileSaveWritesOrderLine) {
  struct Case {
    std::vector<LONG> order;
    std::string line;
  };
  // The line opens with the number of entries and then lists them: {5, 7} gives "2","5","7". An
  // empty order is "0" alone, and -1 is written like any other entry.
  const Case cases[] = {
      {{}, "\"0\""}, {{5, 7}, "\"2\",\"5\",\"7\""}, {{-1, 12}, "\"2\",\"-1\",\"12\""}};
  for (const Case& c : cases) {
    Profile(9, 1, c.order, u"", false, false).DoSave();
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), c.line);
  }
  std::u16string text;
  ASSERT_TRUE(GetRegString(u"PROFILEID", text));
  EXPECT_EQ(text, u"9");
  EXPECT_EQ(ExpectCode([] { Profile(0, 1, {}, u"", false, false).DoSave(); }), MVERR_NO_OBJECT_ID);

  Profile profile(9, 1, {1, 2, 3}, u"", false, false);
  // The argument is a position counted from 0, not a category id: 1 takes out the value 2.
  // Position 5 lies past the end and changes nothing.
  profile.RemoveCategoryOrderElement(1);
  profile.RemoveCategoryOrderElement(5);
  EXPECT_EQ(profile.GetCategoryOrder(), (std::vector<LONG>{1, 3}));
}

// The server's order is not written over a local order change that still
// waits for its upload.
TEST_F(RecordsTest, ProfileSaveKeepsPendingLocalOrder) {
  WriteHostFile(DataFile("mashupCatList"), "\"1\",\"4\"\n");
  WriteHostFile(DataFile("Mashup_Changed"), "1");
  // The marker file Mashup_Changed holds back the order {8}. Even the line end, which a save would
  // not write, is still there afterwards.
  Profile(9, 1, {8}, u"", false, false).DoSave();
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"1\",\"4\"\n");
}

TEST_F(RecordsTest, SubscriptionSaveWritesValueFile) {
  Subscription subscription(MakeObjID(5, OBJKIND_WIDGET));
  NameValueList first;
  first.Add(u"a", u"1");
  first.Add(u"b", u"2");
  subscription.SetPrefs(first);
  // Each call adds one set of values, and each set becomes one line of the file. The empty set
  // still takes its line, hence the two line ends in a row.
  subscription.SetPrefs(NameValueList());
  subscription.DoSave();
  EXPECT_EQ(ReadHostFile(DataFile("5WP.dta")), Utf16("<a=1><b=2>\n\n"));

  // A plain number and an object id made from it name the same widget, so index and folder agree.
  Subscription bare(5);
  EXPECT_EQ(bare.GetIndex(), 5u);
  EXPECT_EQ(std::u16string(bare.GetFolder()), std::u16string(subscription.GetFolder()));
  EXPECT_EQ(std::u16string(bare.GetFolder()), u"\\Program Files\\Mirevo\\data\\widgets\\5");
  EXPECT_EQ(ExpectCode([&] { bare.SetWidgetID(0); }), MVERR_NO_OBJECT_ID);
  EXPECT_EQ(ExpectCode([] { Subscription().DoSave(); }), MVERR_NO_OBJECT_ID);
}

TEST_F(RecordsTest, SubscriptionFileListHoldsFilesOnly) {
  WriteHostFile(DataFile("widgets/8/index.html"), "x");
  WriteHostFile(DataFile("widgets/8/icon/icon.png"), "x");
  // The listing does not go down into "icon", and the path it gives is relative to the widget's
  // own folder.
  std::vector<FileEntry> entries;
  Subscription(8).GetFileList(entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].GetPath(), "index.html");
  EXPECT_EQ(entries[0].GetFirst(), "");
  entries.clear();
  // A widget without a folder is no error; the list just stays empty. It is cleared first so that
  // the entry of widget 8 cannot count.
  Subscription(9).GetFileList(entries);
  EXPECT_TRUE(entries.empty());
}

TEST(FileEntryTest, PathsEqual) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Slash and backslash are equal to each other but to nothing else: "a/" and "ab" have the same
  // length and still differ. A path that is the beginning of another is not equal to it.
  const Case cases[] = {{"a/b\\c", "a\\b/c", true},
                        {"a/b", "a/b/c", false},
                        {"a/b", "a/c", false},
                        {"", "", true},
                        {"a/", "ab", false}};
  for (const Case& c : cases) EXPECT_EQ(FileEntry::PathsEqual(c.a, c.b), c.equal) << c.a << c.b;
  // Entries match when both the first text and the path agree, with the path compared by the same
  // separator rule.
  EXPECT_TRUE(FileEntry("s", "x/y", "").Matches(FileEntry("s", "x\\y", "")));
  EXPECT_FALSE(FileEntry("s", "x/y", "").Matches(FileEntry("t", "x/y", "")));
}

}  // namespace
