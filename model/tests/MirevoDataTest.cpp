// The data-model facade: the widget catalogue with its version window and
// id rules, the account and profile records, the subscription files, and the
// registry store of pending changes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "ModelTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"
#include "model/StateFile.h"

using namespace modeltest;

namespace {

// Gives each case the fixture catalogue on a freshly installed product. The file is written after
// the base SetUp, which removes the product and would take the file with it.
class MirevoDataTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    WriteHostFile(DataFile("widgets.xml"), Fixture("widgets.xml"));
  }
  // Narrows each unit by a plain cast, so comparisons are meaningful for ASCII text only.
  static std::string Text(const CeString& text) {
    std::string out;
    for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
    return out;
  }
  // Reduces widgets to their bare numbers, without the object kind, and keeps their order, so the
  // expectations check order too.
  static std::vector<DWORD> Numbers(const std::vector<Widget>& widgets) {
    std::vector<DWORD> numbers;
    for (const Widget& widget : widgets) numbers.push_back(widget.GetIndex());
    return numbers;
  }
};

// Returns 0 when the action throws nothing; an exception of another type passes through and fails
// the test.
DWORD ExpectCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

// Bounds are included; ids must be plain decimal numbers that fit an object
// number, so "012", "0x20" and ids above 524287 are left out rather than
// read in another base or cut.
TEST_F(MirevoDataTest, CategoriesOfferedByVersionAndId) {
  MirevoData data;
  std::vector<Category> categories;
  ASSERT_EQ(data.GetCategories(categories), 0);
  std::vector<std::string> names;
  for (const Category& category : categories) names.push_back(Text(category.GetName()));
  ASSERT_EQ(names, (std::vector<std::string>{"News", "Games"}));
  // The file's id 12 comes back as an object id, which combines the number with its kind.
  EXPECT_EQ(categories[0].GetId(), MakeObjID(12, OBJKIND_CATEGORY));

  std::vector<Widget> widgets;
  // A category with nothing to offer is a success with an empty list; -1 is what an unreadable
  // catalogue gives, as DamagedCatalogueIsUnavailable checks.
  EXPECT_EQ(data.GetWidgetsForCategory(13, widgets), 0);
  EXPECT_TRUE(widgets.empty());
  EXPECT_EQ(data.GetWidgetsForCategory(12, widgets), 0);
  EXPECT_EQ(Numbers(widgets), (std::vector<DWORD>{101, 103}));
  std::vector<Widget> byObjectId;
  // This call takes either the plain number or the full object id, and both must select the same
  // widgets.
  data.GetWidgetsForCategory(MakeObjID(12, OBJKIND_CATEGORY), byObjectId);
  EXPECT_EQ(Numbers(byObjectId), Numbers(widgets));
  widgets.clear();
  // Object numbers stop at 524287, so 524429 does not fit. Cut to size it would become 524429 -
  // 524288 = 141 and show up here as a second widget 141.
  data.GetWidgetsForCategory(14, widgets);
  EXPECT_EQ(Numbers(widgets), (std::vector<DWORD>{141}));  // 524429 would alias 141
  widgets.clear();
  EXPECT_EQ(data.GetWidgetsForCategory(10, widgets), 0);  // "012" is not category 10
  EXPECT_TRUE(widgets.empty());
}

TEST_F(MirevoDataTest, WidgetRecordFields) {
  MirevoData data;
  Widget widget;
  ASSERT_TRUE(data.GetWidgetWithID(MakeObjID(101, OBJKIND_WIDGET), widget));
  EXPECT_EQ(Text(widget.GetName()), "Headlines");
  EXPECT_EQ(Text(widget.GetDescription()), "Top stories");
  EXPECT_EQ(Text(widget.GetVersion()), "1.5");
  EXPECT_EQ(widget.GetCategoryId(), MakeObjID(12, OBJKIND_CATEGORY));
  EXPECT_TRUE(widget.IsLive());
  EXPECT_TRUE(widget.IsPackage());
  // The plain number works as well as the object id used above, and the same Widget is filled
  // again, so the checks below must see 103's values and not those left from 101.
  ASSERT_TRUE(data.GetWidgetWithID(103, widget));
  EXPECT_FALSE(widget.IsLive());  // only "1" is live
  EXPECT_TRUE(widget.IsPackage());
  EXPECT_FALSE(data.GetWidgetWithID(102, widget));  // outside the version window
  EXPECT_FALSE(data.GetWidgetWithID(104, widget));  // no name
  EXPECT_FALSE(data.GetWidgetWithID(21, widget));

  Category category;
  EXPECT_TRUE(data.GetCategoryWithID(MakeObjID(14, OBJKIND_CATEGORY), category));
  EXPECT_FALSE(data.GetCategoryWithID(14, category));  // the kind counts here

  std::map<DWORD, CeString> names;
  data.BuildNameMap(names);
  // Widgets and categories share one map, keyed by full object id; the kind in the key keeps a
  // widget and a category with the same number apart.
  EXPECT_EQ(Text(names[MakeObjID(141, OBJKIND_WIDGET)]), "Chess");
  EXPECT_EQ(Text(names[MakeObjID(12, OBJKIND_CATEGORY)]), "News");
}

TEST_F(MirevoDataTest, CatalogueParsedOncePerInstance) {
  MirevoData data;
  std::vector<Category> categories;
  data.GetCategories(categories);
  // The file changes behind the instance's back: the next call must still give the two categories
  // parsed before, and only ClearWidgetXML makes the instance read the new, empty catalogue.
  WriteHostFile(DataFile("widgets.xml"), "<subscriptions/>");
  categories.clear();
  data.GetCategories(categories);
  EXPECT_EQ(categories.size(), 2u);
  data.ClearWidgetXML();
  categories.clear();
  data.GetCategories(categories);
  EXPECT_TRUE(categories.empty());
}

TEST_F(MirevoDataTest, DamagedCatalogueIsUnavailable) {
  const std::string full = Fixture("widgets.xml");
  // Three ways to be unusable: XML cut off after a third, well-formed XML with the wrong root
  // element, and an empty file.
  for (const std::string& text :
       {full.substr(0, full.size() / 3), std::string("<other/>"), std::string()}) {
    WriteHostFile(DataFile("widgets.xml"), text);
    // A new instance for each text, because an instance keeps the outcome of its first parse, even
    // a failed one.
    MirevoData data;
    std::vector<Category> categories;
    std::vector<Widget> widgets;
    Widget widget;
    EXPECT_EQ(data.GetCategories(categories), -1);
    EXPECT_EQ(data.GetWidgetsForCategory(12, widgets), -1);
    EXPECT_FALSE(data.GetWidgetWithID(101, widget));
    EXPECT_EQ(data.GetCategories(categories), -1);  // the failed parse is not retried
  }
}

TEST_F(MirevoDataTest, UserFromRegistrationAndAccount) {
  {
    // With no registration or account stored, the user is still returned, with empty texts and
    // zeros. The block ends this model before the settings below are made, so the second one
    // starts afresh.
    MirevoData data;
    User user = data.GetUserWithID(0);
    EXPECT_TRUE(user.GetEmail().IsEmpty());
    EXPECT_TRUE(user.GetPassword().IsEmpty());
    EXPECT_TRUE(user.GetDateOfBirth().IsEmpty());
    EXPECT_EQ(user.GetZip(), 0);
    EXPECT_EQ(user.GetSex(), 0);
    EXPECT_EQ(user.GetDataFlag(), 0);
    EXPECT_EQ(user.GetUserNumber(), 0u);
  }
  // The registration data is a list of name=value pairs joined by "&". The zip is read as a
  // decimal number, so "02139" becomes 2139 and loses its leading zero; sex and data are reduced
  // to their first letters, 'f' and 'y'.
  CAppSettings::Instance()->SetRegisterData(
      u"user[email]=ann@example.com&user[password]=pw&user[zip]=02139&user[dob]=1980-5-6"
      u"&user[sex]=female&user[data]=yes&",
      nullptr);
  // The account's address and password differ from the registered ones on purpose: the user record
  // carries both pairs, and a mix-up would show.
  CAppSettings::Instance()->SetCredential(u"acct@example.com", u"acctpw");
  // The user number 600000 is above the object number limit of 524287 and must come back uncut as
  // a plain number, while profile 31 is expected as an object id.
  CAppSettings::Instance()->SetSystemId(u"600000", u"31");
  MirevoData data;
  User user;
  ASSERT_TRUE(data.GetUserWithID(0, user));
  EXPECT_EQ(Text(user.GetEmail()), "ann@example.com");
  EXPECT_EQ(Text(user.GetPassword()), "pw");
  EXPECT_EQ(user.GetZip(), 2139);
  EXPECT_EQ(user.GetSex(), 'f');
  EXPECT_EQ(user.GetDataFlag(), 'y');
  EXPECT_EQ(user.GetUserNumber(), 600000u);
  EXPECT_EQ(user.GetProfileID(), MakeObjID(31, OBJKIND_PROFILE));
  EXPECT_EQ(Text(user.GetRegistryEmail()), "acct@example.com");
  EXPECT_EQ(Text(user.GetRegistryPassword()), "acctpw");
}

TEST_F(MirevoDataTest, ProfileFromFilesAndMarkers) {
  CAppSettings::Instance()->SetSystemId(u"5", u"31");
  // A count larger than the ids present reads the ids present.
  WriteHostFile(DataFile("mashupCatList"), "\"4\",\"14\",\"-1\"\n");
  WriteHostFile(DataFile("Subs_Changed"), "");
  // The eight values follow the field order of SYSTEMTIME, so the third is the weekday and the
  // last the milliseconds. Neither appears in the text expected below, where 4, 16, 14, 5, 9
  // become "4-16 14:05:09": month and day are not padded, minutes and seconds are.
  WriteHostFile(DataFile("Mirevo_SubTransDate"),
                Utf16("\"2009\",\"4\",\"4\",\"16\",\"14\",\"5\",\"9\",\"250\""));
  MirevoData data;
  Profile profile;
  ASSERT_TRUE(data.GetProfileWithID(0, profile));
  EXPECT_EQ(profile.GetProfileNumber(), 31u);
  EXPECT_EQ(profile.GetUserNumber(), 5u);
  // The leading "4" is the count and not a category, and -1 is kept as an entry of the order.
  EXPECT_EQ(profile.GetCategoryOrder(), (std::vector<LONG>{14, -1}));
  EXPECT_TRUE(profile.AreSubscriptionsChanged());  // an empty marker counts
  EXPECT_FALSE(profile.IsOrderChanged());
  EXPECT_EQ(Text(profile.GetTransDate()), "2009-4-16 14:05:09");
}

TEST_F(MirevoDataTest, SubscriptionsFromStatusFile) {
  CAppSettings::Instance()->SetSystemId(u"5", u"31");
  // The first value is the count. Of the four ids, "x7" is not a number and 600000 exceeds the
  // object number limit, so 101 and 141 remain.
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"4\",\"101\",\"x7\",\"600000\",\"141\"\n");
  MirevoData data;
  std::vector<Subscription> subscriptions;
  data.GetSubscriptionsForProfile(0, subscriptions);
  ASSERT_EQ(subscriptions.size(), 2u);
  EXPECT_EQ(subscriptions[0].GetWidgetID(), MakeObjID(101, OBJKIND_WIDGET));
  EXPECT_EQ(subscriptions[1].GetIndex(), 141u);

  Subscription found;
  // The subscription's number is that of its widget. No profile is passed here, so the result
  // carries the one from the system id, 31.
  ASSERT_TRUE(data.GetSubscriptionWithID(MakeObjID(141, OBJKIND_SUBSCRIPTION), found));
  EXPECT_EQ(found.GetProfileID(), MakeObjID(31, OBJKIND_PROFILE));
  // Here the caller names the profile, and 7 is handed back just as it was given, without a kind.
  EXPECT_TRUE(data.GetSubscriptionWithWidgetID(MakeObjID(101, OBJKIND_WIDGET), 7, found));
  EXPECT_EQ(found.GetProfileID(), 7u);
  // The two overloads report a missing subscription differently: the one with an output argument
  // returns false, the other throws.
  EXPECT_FALSE(data.GetSubscriptionWithID(103, found));
  EXPECT_EQ(ExpectCode([&] { data.GetSubscriptionWithID(103); }), MVERR_OBJECT_NOT_IN_MODEL);
}

// What one reading of the status file or the catalogue gave is kept for the
// next lookups, also of other data models; a save by another program, even
// one that keeps the file's size, must count from the next lookup on.
TEST_F(MirevoDataTest, LookupsFollowAnotherProgramsSaves) {
  CAppSettings::Instance()->SetSystemId(u"5", u"31");
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"2\",\"101\",\"141\"\n");
  // Saves from a forked child, so nothing kept in this process's memory can learn of the write
  // except by looking at the file. The child leaves through _exit, which skips the exit handlers
  // and buffered output it inherited from the test program.
  auto savedElsewhere = [](const char16_t* name, const std::string& bytes) {
    const std::u16string path = std::u16string(kDataFolder) + u"\\" + name;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(statefile::Replace(path.c_str(), bytes) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  MirevoData data;
  Subscription found;
  // These two lookups come before the saves so that both files have been read once; without them
  // the later checks would pass even if a stale reading were kept.
  ASSERT_TRUE(data.GetSubscriptionWithWidgetID(MakeObjID(101, OBJKIND_WIDGET), 7, found));
  EXPECT_TRUE(Subscription(101).IsWidgetArchived());

  // Replacing 101 by 103 keeps the length, so a check of the file size alone would miss this save.
  savedElsewhere(u"Mirevo_SubStatus", "\"2\",\"103\",\"141\"\n");
  EXPECT_FALSE(data.GetSubscriptionWithWidgetID(MakeObjID(101, OBJKIND_WIDGET), 7, found));
  EXPECT_TRUE(MirevoData().GetSubscriptionWithWidgetID(MakeObjID(103, OBJKIND_WIDGET), 7, found));

  std::string catalogue = Fixture("widgets.xml");
  const std::string packaged =
      "id=\"101\" icon=\"h.png\" desc=\"Top stories\" version=\"1.5\" "
      "live=\"1\" package=\"true\"";
  // The edit below relies on this exact text; if the fixture changes, the test must stop here
  // instead of replacing at a meaningless position.
  ASSERT_NE(catalogue.find(packaged), std::string::npos);
  // Overwrites the six characters of "true" with its quotes by "0" with its quotes and three
  // spaces. XML allows the extra space between attributes, and the file keeps its size.
  catalogue.replace(catalogue.find(packaged) + packaged.size() - 6, 6, "\"0\"   ");
  savedElsewhere(u"widgets.xml", catalogue);
  EXPECT_FALSE(Subscription(101).IsWidgetArchived());
}

TEST_F(MirevoDataTest, ChangedSubscriptionsFromChangeList) {
  MirevoData data;
  std::vector<Subscription> changed;
  // Without a change list the call fails with -1, unlike a list that is present but has nothing in
  // it.
  EXPECT_EQ(data.GetChangedSubscriptionsForProfile(0, changed), -1);
  WriteHostFile(DataFile("MVSubsChanges.xml"), Fixture("MVSubsChanges.xml"));
  ASSERT_EQ(data.GetChangedSubscriptionsForProfile(0, changed), 0);
  ASSERT_EQ(changed.size(), 2u);
  // Subscription and widget share the number 101 and differ only in kind.
  EXPECT_EQ(changed[0].GetId(), MakeObjID(101, OBJKIND_SUBSCRIPTION));
  EXPECT_EQ(changed[0].GetWidgetID(), MakeObjID(101, OBJKIND_WIDGET));
  EXPECT_EQ(changed[0].GetApi(), 101);
  EXPECT_EQ(Text(changed[0].GetState()), "insert");
  const std::vector<NameValueList> prefs = changed[0].GetPrefs();
  ASSERT_EQ(prefs.size(), 2u);
  ASSERT_EQ(prefs[0].GetCount(), 2);  // the empty value is left out
  EXPECT_EQ(Text(prefs[0].GetAt(1).GetValue()), "C");
  // A preference list without values keeps its place, so the positions of the lists stay as in the
  // file.
  EXPECT_EQ(prefs[1].GetCount(), 0);
  EXPECT_EQ(Text(changed[1].GetState()), "delete");
}

TEST_F(MirevoDataTest, PendingChangeStoreInRegistry) {
  MirevoData data;
  const DWORD first = MakeObjID(101, OBJKIND_SUBSCRIPTION);
  const DWORD second = MakeObjID(7, OBJKIND_SUBSCRIPTION);
  data.ReportSubChange(first, 1);
  data.ReportPrefsChange(second, "<zip=1>");
  std::u16string path;
  // The subkey is "Sub" and the object id in hexadecimal: 101 is 0x65, and the subscription kind
  // fills the upper digits, giving 20000065.
  EXPECT_EQ(std::u16string(data.ConstructSubChangeSubkeyName(path, first)),
            u"Software\\VeltraGroup\\Mirevo\\SubChanges\\Sub20000065");
  std::u16string prefs;
  EXPECT_TRUE(RegistryKey(data.ConstructSubChangeSubkeyName(path, second), HKEY_CURRENT_USER)
                  .GetString(u"Prefs", prefs));
  EXPECT_EQ(prefs, u"<zip=1>");

  std::vector<DWORD> ids;
  data.GetSubChangesAt(0, &ids);
  // The order is not that of reporting: number 7 gives Sub20000007, which sorts before
  // Sub20000065. Both changes start at state 0, whatever value ReportSubChange was given.
  EXPECT_EQ(ids, (std::vector<DWORD>{second, first}));  // subkeys in name order
  data.SetSubChangeTo(first, 5);
  ids.clear();
  data.GetSubChangesAt(0, &ids);
  EXPECT_EQ(ids, (std::vector<DWORD>{second}));
  // Setting kStateRemove must take the first change away from state 5, where it was put above.
  data.SetSubChangesTo({first, second}, MirevoData::kStateRemove);
  ids.clear();
  data.GetSubChangesAt(5, &ids);
  EXPECT_TRUE(ids.empty());
  // The digits after "Sub" are read back as hexadecimal, and a name without digits gives 0.
  EXPECT_EQ(data.GetSubkeyID(u"Sub2000abcd"), 0x2000abcdu);
  EXPECT_EQ(data.GetSubkeyID(u"Sub"), 0u);
}

}  // namespace
