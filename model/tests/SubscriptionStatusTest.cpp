// The subscription status file, the defaults installed on first use, the
// server's subscription document and the complete document for the upload.
#include <gtest/gtest.h>

#include <string>

#include "FakeCatalogue.h"
#include "ModelTestDevice.h"
#include "ce/windows.h"
#include "model/CSubScriptObj.h"

using namespace modeltest;

namespace {

// Loads, saves and updates the list of subscribed widget ids and checks the files that change with
// it. A first Load without a status file installs the defaults and records them as pending
// inserts. Update replaces the list with that of a server document, and GetSubsXml builds the
// complete upload document from the saved list and the catalogue's stored values. kData is the
// device path of the data folder that the tests reach from the host with DataFile, and the state
// passes between objects through the files in it.
constexpr const WCHAR* kData = u"\\Program Files\\Mirevo\\data";

class SubscriptionStatusTest : public ModelTest {
 protected:
  // Goes through GetCount and GetAt as the program does and copies the ids as bytes, which suits
  // the ASCII texts used here.
  static std::vector<std::string> Ids(const CSubScriptObj& status) {
    std::vector<std::string> ids;
    for (int i = 0; i < status.GetCount(); ++i) {
      std::string id;
      for (const WCHAR* p = status.GetAt(i); *p != 0; ++p) id.push_back(static_cast<char>(*p));
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(SubscriptionStatusTest, MissingStatusInstallsDefaults) {
  WriteHostFile(ConfigFile("Mirevo_DefaultSubStatus"), "\"2\",\"101\",\"141\"\n");
  WriteHostFile(ConfigFile("DefaultMashupCatList"), "\"1\",\"12\"\n");
  CSubScriptObj status(kData);
  status.Load();
  // The leading "2" is the count and not an id, so the list has two entries.
  EXPECT_EQ(Ids(status), (std::vector<std::string>{"101", "141"}));
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"2\",\"101\",\"141\"\n");
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"1\",\"12\"\n");
  // Both markers are set because the defaults are local changes that the server does not know yet.
  // Without them a profile save could write the server's order over the default one.
  EXPECT_EQ(ReadHostFile(DataFile("Mashup_Changed")), "1");
  EXPECT_EQ(ReadHostFile(DataFile("Subs_Changed")), "1");
  EXPECT_TRUE(HostFileExists(DataFile("Mirevo_SubTransDate")));
  // Every default id becomes an "insert" with empty preferences, in the order of the list.
  EXPECT_EQ(ReadHostFile(DataFile("MVSubsChanges.xml")),
            "<subs><widget widget_id=\"101\" api=\"101\" widget_state=\"insert\"><preferences>"
            "</preferences></widget><widget widget_id=\"141\" api=\"141\" widget_state=\"insert\">"
            "<preferences></preferences></widget></subs>");
}

TEST_F(SubscriptionStatusTest, MissingDefaultsGiveEmptyCopies) {
  CSubScriptObj status(kData);
  // Empty files are created even without defaults to copy. The status file is then present, so the
  // next Load does not install anything again.
  status.Load();
  EXPECT_EQ(status.GetCount(), 0);
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "");
  EXPECT_EQ(ReadHostFile(DataFile("MVSubsChanges.xml")), "<subs></subs>");
}

// Only a missing status file installs the defaults: an empty one, or one
// that another program holds for the moment, leaves the pending changes as
// they are.
TEST_F(SubscriptionStatusTest, PresentStatusNeverInstallsDefaults) {
  WriteHostFile(ConfigFile("Mirevo_DefaultSubStatus"), "\"1\",\"101\"\n");
  WriteHostFile(DataFile("MVSubsChanges.xml"), "<subs>pending</subs>");
  WriteHostFile(DataFile("Mirevo_SubStatus"), "");
  {
    CSubScriptObj status(kData);
    status.Load();
    EXPECT_EQ(status.GetCount(), 0);
  }
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"1\",\"7\"\n");
  // Share mode 0 keeps others from opening the file while this handle is open. The Load below
  // fails to open a file that exists, which must not be taken for a missing one.
  HANDLE held = CreateFileW(u"\\Program Files\\Mirevo\\data\\Mirevo_SubStatus", GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  // Has to stop the test: without the lock the Load would read id 7 and prove nothing about a held
  // file.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    CSubScriptObj status(kData);
    status.Load();
    EXPECT_EQ(status.GetCount(), 0);
  }
  // Closed before the checks, which read the same file.
  CloseHandle(held);
  EXPECT_EQ(ReadHostFile(DataFile("MVSubsChanges.xml")), "<subs>pending</subs>");
  EXPECT_FALSE(HostFileExists(DataFile("Subs_Changed")));
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"1\",\"7\"\n");
}

TEST_F(SubscriptionStatusTest, StatusLineForms) {
  struct Case {
    std::string line;
    std::vector<std::string> ids;
  };
  // Ids are taken as far as they are found, whatever the count says: "3" with one id gives one,
  // and so does 999999999. In a field a doubled quote stands for one and a lone quote is kept, so
  // "1""2" reads as 1"2. A line end or an empty gap after a field ends the list, and the 9 behind
  // it is not taken. A missing last quote does no harm.
  const Case cases[] = {{"\"0\",\n", {}},
                        {"\"0\"", {}},
                        {"\"2\",\"5\",\"9\"\n", {"5", "9"}},
                        {"\"3\",\"5\"", {"5"}},               // cut short
                        {"\"999999999\",\"5\",junk", {"5"}},  // damaged
                        {"garbage", {}},
                        // Doubled and lone quotes inside a field, a line end
                        // after a field, a gap, and a last quote missing.
                        {"\"3\",\"1\"\"2\",\"3\"4\",\"5\"", {"1\"2", "3\"4", "5"}},
                        {"\"3\",\"5\"\r,\"9\"", {"5"}},
                        {"\"3\",\"5\",,\"9\"", {"5"}},
                        {"\"2\",\"5\",\"9", {"5", "9"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteHostFile(DataFile("Mirevo_SubStatus"), c.line);
    CSubScriptObj status(kData);
    status.Load();
    EXPECT_EQ(Ids(status), c.ids);
  }
  CSubScriptObj empty(kData);
  // The empty list has its own form, with a comma after the count that longer lists do not have.
  empty.Save();
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"0\",\n");
  CSubScriptObj two(kData);
  two.Add(u"5");
  two.Add(u"9");
  two.Save();
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"2\",\"5\",\"9\"\n");
  // An index outside the list gives an empty text, so callers need no range check of their own.
  EXPECT_EQ(std::u16string(two.GetAt(-1)), u"");
  EXPECT_EQ(std::u16string(two.GetAt(2)), u"");
  EXPECT_FALSE(two.WasResetByServer());
}

TEST_F(SubscriptionStatusTest, UpdateFromServerDocument) {
  WriteHostFile(DataFile("141WP.dta"), Utf16("<keep=1>\n"));
  WriteHostFile(DataFile("answer.xml"), Fixture("ServerSubs.xml"));
  CSubScriptObj status(kData);
  // The server document does not name 55. Its absence afterwards shows that Update replaces the
  // list and does not add to it.
  status.Add(u"55");
  ASSERT_TRUE(status.Update(u"\\Program Files\\Mirevo\\data\\answer.xml"));
  // The id that could name a path outside the data folder is not taken.
  EXPECT_EQ(Ids(status), (std::vector<std::string>{"101", "141"}));
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"2\",\"101\",\"141\"\n");
  // Two sets of values make two lines, in the UTF-16 form that a subscription's own save writes.
  EXPECT_EQ(ReadHostFile(DataFile("101WP.dta")), Utf16("<zip=12345><units=C>\n<zip=90210>\n"));
  EXPECT_EQ(ReadHostFile(DataFile("141WP.dta")), Utf16("<keep=1>\n"));

  // An unclosed document is refused before anything is taken from it, so the two ids stay.
  WriteHostFile(DataFile("answer.xml"), "<subs>");
  EXPECT_FALSE(status.Update(u"\\Program Files\\Mirevo\\data\\answer.xml"));
  EXPECT_EQ(status.GetCount(), 2);
  // A complete document without widgets is a valid answer, not a failure: it empties the list and
  // saves that.
  WriteHostFile(DataFile("answer.xml"), "<subs></subs>");
  ASSERT_TRUE(status.Update(u"\\Program Files\\Mirevo\\data\\answer.xml"));
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"0\",\n");
}

TEST_F(SubscriptionStatusTest, CompleteDocumentCarriesStoredValues) {
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"3\",\"101\",\"141\",\"9\"\n");
  FakeCatalogue catalogue;
  // Each stored line becomes one "pref" element. The "FALSE" beside a field name comes out as
  // send="false". Widget 9 is left out of the catalogue on purpose and still gets its element,
  // with empty preferences.
  catalogue.AddWidget(u"101")->SetPrefs({{u"zip", u""}, {u"name", u"FALSE"}},
                                        {u"<zip=1&2><name=\"A\">", u"<name=B>"});
  catalogue.AddWidget(u"141")->SetPrefs({{u"zip", u""}}, {});
  CSubScriptObj status(kData);
  // The upload loads the list before it asks for the document, which loads
  // it again: each load replaces the list.
  status.Load();
  CeString xml;
  ASSERT_TRUE(status.GetSubsXml(xml));
  // Three and not six after two loads.
  EXPECT_EQ(status.GetCount(), 3);
  // The fields follow the catalogue's definition and not the stored line: the second line has no
  // zip, so an empty one is written. "&" and quotes in values are escaped, as they would break the
  // attribute. Unlike the pending changes, this document carries no widget_state.
  EXPECT_EQ(
      std::u16string(xml),
      u"<subs><widget widget_id=\"101\" api=\"101\"><preferences>"
      u"<pref><field name=\"zip\" value=\"1&amp;2\"/>"
      u"<field name=\"name\" value=\"&quot;A&quot;\" send=\"false\"/></pref>"
      u"<pref><field name=\"zip\" value=\"\"/><field name=\"name\" value=\"B\" send=\"false\"/>"
      u"</pref></preferences></widget>"
      u"<widget widget_id=\"141\" api=\"141\"><preferences></preferences></widget>"
      u"<widget widget_id=\"9\" api=\"9\"><preferences></preferences></widget></subs>");
}

}  // namespace
