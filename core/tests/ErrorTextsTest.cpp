/*
 * Checks how local failure codes, server error codes and stored sync results become the texts,
 * images and follow-up actions shown to the user. The fixture installs a product folder, clears
 * old results and replaces the dialog with a recorder, so whatever would be shown lands in
 * g_shown. Server codes are looked up in error_index.xml, which a test writes and loads first.
 * Sync results pass through registry values named after their code, and the walk over those values
 * shows a dialog for a code with its collected names.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/CeString.h"
#include "core/ErrorTexts.h"
#include "core/MessageDialog.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"

using coretest::HostPath;
using coretest::WriteHostFile;

namespace {

constexpr const char16_t* kProduct = u"\\Program Files\\Mirevo";

// One recorded dialog. It owns copies of the texts, because the pointers given to the presenter
// need not outlive the call.
struct Shown {
  std::u16string title;
  std::u16string text;
  std::u16string image;
  UINT menuBar;
};

// Global because the presenter is a plain function. SetUp empties it, and a test that shows
// several rounds clears it in between to count each round alone.
std::vector<Shown> g_shown;

// Answers OK at once, so no test waits for a user.
int RecordDialog(const WCHAR* title, const WCHAR* text, const WCHAR* image, HWND, UINT menuBar) {
  g_shown.push_back({title, text, image, menuBar});
  return kMessageDialogOk;
}

class ErrorTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::InstallProductAt(kProduct);
    // The registry lives as long as the test program: results an earlier
    // test left go first.
    CErrorManager::Instance().ClearSyncResults();
    g_shown.clear();
    SetMessageDialogPresenter(RecordDialog);
  }
  // Takes the recorder out again, so that tests outside this fixture do not reach it.
  void TearDown() override { SetMessageDialogPresenter(nullptr); }

  // Takes only the error elements and adds the root around them. The load after the write makes
  // lookups use the new content, so a test may call this again to replace the table.
  static void WriteErrorIndex(const std::string& errors) {
    WriteHostFile(HostPath(kProduct) / "config" / "error_index.xml",
                  "<?xml version=\"1.0\"?>\n<errortable>\n" + errors + "</errortable>\n");
    LoadServerErrorTable();
  }
};

// Expected texts come from the product's own strings, so a change of wording does not break the
// tests.
std::u16string Text(UINT id) { return LoadProductString(id); }

TEST_F(ErrorTextsTest, FailureCodesHaveTheirTexts) {
  struct Case {
    DWORD code;
    UINT stringId;
    bool own;
  };
  // Several codes may share a string, as 43 and 49 share 472. The codes 99 and 0 have no text of
  // their own: they get the general string 454 and the result false.
  const Case cases[] = {
      {47, 477, true}, {43, 472, true}, {49, 472, true},  {79, 459, true}, {92, 465, true},
      {84, 481, true}, {72, 480, true}, {71, 479, true},  {82, 477, true}, {75, 450, true},
      {85, 475, true}, {97, 499, true}, {99, 454, false}, {0, 454, false},
  };
  for (const Case& c : cases) {
    std::u16string text;
    EXPECT_EQ(GetErrorText(c.code, 5, text), c.own) << c.code;
    EXPECT_EQ(text, Text(c.stringId)) << c.code;
    EXPECT_FALSE(text.empty());
  }
}

TEST_F(ErrorTextsTest, ServerCodesReadErrorIndex) {
  WriteErrorIndex(
      "  <error code=\"ABC-12\" image=\"abc.jpg\" action=\"restart\">Account locked.</error>\n"
      "  <error code=\"NOTEXT-1\"/>\n");
  DWORD code = 0;
  DWORD number = 0;
  // The text code is split into two numbers, and GetErrorText builds it back from them for
  // display.
  ParseServerErrorCode("ABC-12", &code, &number);
  std::u16string text;
  EXPECT_TRUE(GetErrorText(code, number, text));
  EXPECT_EQ(text, u"(ABC-12) Account locked.");
  ParseServerErrorCode("XYZ-3", &code, &number);
  // A server code missing from the index still counts as having its own text: the bare code,
  // without parentheses.
  EXPECT_TRUE(GetErrorText(code, number, text));
  EXPECT_EQ(text, u"XYZ-3");
}

TEST_F(ErrorTextsTest, ServerErrorLookupFallsBackToTheDefaults) {
  WriteErrorIndex(
      "  <error code=\"ABC-12\" image=\"abc.jpg\" action=\"restart\">Locked.</error>\n"
      "  <error code=\"EMPTY-1\" action=\"systemcheck\"></error>\n");
  CErrorManager& manager = CErrorManager::Instance();
  WCHAR message[CErrorManager::kMessageChars];
  WCHAR image[CErrorManager::kImagePathChars];
  WCHAR action[CErrorManager::kActionChars];
  // The index holds only the file name abc.jpg; the lookup puts the image folder of the installed
  // product in front.
  manager.LookupServerError(CeString(u"ABC-12"), message, image, action);
  EXPECT_EQ(std::u16string(message), u"Locked.");
  EXPECT_EQ(std::u16string(image), u"\\Program Files\\Mirevo\\support\\errors\\images\\abc.jpg");
  EXPECT_EQ(std::u16string(action), u"restart");

  // Each part falls back alone: this entry has no text and no image, so it gets string 490 and
  // default.jpg but keeps its action.
  manager.LookupServerError(CeString(u"EMPTY-1"), message, image, action);
  EXPECT_EQ(std::u16string(message), Text(490));
  EXPECT_EQ(std::u16string(image),
            u"\\Program Files\\Mirevo\\support\\errors\\images\\default.jpg");
  EXPECT_EQ(std::u16string(action), u"systemcheck");

  manager.LookupServerError(CeString(u"NONE-1"), message, image, action);
  EXPECT_EQ(std::u16string(message), Text(490));
  // The buffer held "systemcheck" from the lookup before, so a missing code must clear it; a stale
  // action would be carried out for the wrong error.
  EXPECT_EQ(std::u16string(action), u"");

  // An over-long message is cut to the caller's buffer.
  WriteErrorIndex("<error code=\"LONG-1\">" + std::string(3000, 'm') + "</error>\n");
  manager.LookupServerError(CeString(u"LONG-1"), message, image, action);
  // One unit of the buffer is left for the terminating null.
  EXPECT_EQ(std::u16string(message), std::u16string(CErrorManager::kMessageChars - 1, u'm'));
}

TEST_F(ErrorTextsTest, MalformedOrMissingIndexGivesTheGeneralText) {
  // A root end tag without its bracket, a wrong root element and an empty file. The first one
  // contains A-1, so keeping entries read before the parse error would give "x" instead of the
  // general text.
  for (const char* content : {"<errortable><error code=\"A-1\">x</errortable", "<other/>", ""}) {
    WriteHostFile(HostPath(kProduct) / "config" / "error_index.xml", content);
    LoadServerErrorTable();
    WCHAR message[CErrorManager::kMessageChars];
    WCHAR image[CErrorManager::kImagePathChars];
    WCHAR action[CErrorManager::kActionChars];
    CErrorManager::Instance().LookupServerError(CeString(u"A-1"), message, image, action);
    EXPECT_EQ(std::u16string(message), Text(490));
  }
}

TEST_F(ErrorTextsTest, ObjectNames) {
  const std::map<DWORD, std::u16string> names = {{MakeObjID(3, OBJKIND_WIDGET), u"Weather"},
                                                 {MakeObjID(4, OBJKIND_CATEGORY), u"News"}};
  struct Case {
    DWORD id;
    bool prefix;
    std::u16string expected;
  };
  // Id 0 means everything and takes no prefix even when one is asked for. Widgets and categories
  // take their names from the map; the named kinds below have fixed phrases. Widget 9 is not in
  // the map, so it gives the placeholder, still with the prefix.
  const Case cases[] = {
      {0, true, u"All"},
      {MakeObjID(3, OBJKIND_WIDGET), true, u"Syncing Weather"},
      {MakeObjID(3, OBJKIND_WIDGET), false, u"Weather"},
      {MakeObjID(4, OBJKIND_CATEGORY), false, u"News"},
      {MakeObjID(9, OBJKIND_WIDGET), true, u"Syncing [name unknown]"},
      {MakeObjID(1, OBJKIND_USER), true, u"Syncing account information"},
      {OBJKIND_WIDGET_CATALOGUE, false, u"Checking for new widgets"},
      {OBJKIND_SESSION, false, u"Logging in"},
      {OBJKIND_USAGE_LOG, false, u"Syncing Logs"},
      {OBJKIND_ADS, false, u"Refreshing Ads"},
      {OBJKIND_WIDGET_CONTENT, false, u"Syncing changed subscriptions"},
      {OBJKIND_UPDATE_DOWNLOAD, false, u"Downloading updates"},
      {OBJKIND_UPDATE_CHECK, false, u"Checking for updates"},
      {OBJKIND_PROFILE | 1, false, u"[name unknown]"},
  };
  for (const Case& c : cases) {
    // Starts with old content to show that the name replaces it and is not appended.
    std::u16string out = u"stale";
    ConstructDescriptiveObjectName(c.id, c.prefix, names, out);
    EXPECT_EQ(out, c.expected) << std::hex << c.id;
  }
}

TEST_F(ErrorTextsTest, LocalMessages) {
  CErrorManager& manager = CErrorManager::Instance();
  // The second argument fills the field name into the text; the messages below do without it.
  EXPECT_EQ(manager.GetErrorMessage(102, u"Zip code"),
            u"Field Zip code is not valid. Please enter correct data.");
  EXPECT_EQ(manager.GetErrorMessage(201), u"The network is unavailable at this time.");
  EXPECT_EQ(manager.GetErrorMessage(3), u"Mirevo was unable to read from your storage card. ");
  // An unknown local code falls back to string 350.
  EXPECT_EQ(manager.GetErrorMessage(999), Text(350));
  EXPECT_EQ(manager.ShowError(202), 0);
  // ASSERT and not EXPECT, because the lines below index the first element and must not run on an
  // empty list.
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].title, u"");
  EXPECT_EQ(g_shown[0].text, Text(492));
  EXPECT_EQ(g_shown[0].image, u"");
  EXPECT_EQ(g_shown[0].menuBar, kMessageMenuBarOk);
}

TEST_F(ErrorTextsTest, WithoutAPresenterTheMessageIsOnlyLogged) {
  SetMessageDialogPresenter(nullptr);
  // Without a presenter the answer is OK, as if the user had confirmed, so callers carry on.
  EXPECT_EQ(ShowMessageDialog(u"t", u"x", u"", nullptr, kMessageMenuBarOk), kMessageDialogOk);
  EXPECT_EQ(CErrorManager::Instance().ShowError(0), 0);
  EXPECT_TRUE(g_shown.empty());
}

TEST_F(ErrorTextsTest, ReportsCollectPerCodeAndShowNumbered) {
  WriteErrorIndex("<error code=\"WGT-1\" image=\"w.jpg\">Widget failed.</error>\n");
  CErrorManager& manager = CErrorManager::Instance();
  ASSERT_TRUE(manager.ReportSyncResult(u"Weather", u"WGT-1"));
  ASSERT_TRUE(manager.ReportSyncResult(u"News", u"WGT-1"));
  std::u16string list;
  RegistryKey(u"Software\\VeltraGroup\\Mirevo\\SyncResult", HKEY_CURRENT_USER)
      .GetString(u"WGT-1", list);
  // Reports for one code share one registry value, its items joined by commas in the order they
  // were reported.
  EXPECT_EQ(list, u"Weather,News");

  bool shown = false;
  // Two reports give one dialog: the code as its title, then the message from the index, a blank
  // line and the numbered names.
  EXPECT_EQ(manager.ShowSyncResults(CErrorManager::kSyncResultKey, &shown), 0);
  EXPECT_TRUE(shown);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].title, u"WGT-1");
  EXPECT_EQ(g_shown[0].text, u"Widget failed.\n\n1. Weather\n2. News\n");
  EXPECT_EQ(g_shown[0].image, u"\\Program Files\\Mirevo\\support\\errors\\images\\w.jpg");

  manager.ClearSyncResults();
  // Clearing the stored results does not touch the recorder's list, so it is emptied separately.
  g_shown.clear();
  EXPECT_EQ(manager.ShowAllSyncResults(&shown), 0);
  // The flag was still true from the call above, so the walk must reset it when it finds nothing.
  EXPECT_FALSE(shown);
  EXPECT_TRUE(g_shown.empty());
}

// A list longer than any fixed buffer keeps whole names.
TEST_F(ErrorTextsTest, LongListsKeepWholeItems) {
  CErrorManager& manager = CErrorManager::Instance();
  const std::u16string name(40, u'w');
  // The same name is reported each time; repeats are kept as separate items, which the numbered
  // "2." below confirms.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(manager.ReportSyncResult(name.c_str(), u"WGT-1"));
  std::u16string list;
  RegistryKey(u"Software\\VeltraGroup\\Mirevo\\SyncResult", HKEY_CURRENT_USER)
      .GetString(u"WGT-1", list);
  EXPECT_GT(list.size(), 256u);
  EXPECT_LE(list.size(), CErrorManager::kMaxResultListChars);
  // With 40-character names and commas between them, n whole items take 41n - 1 characters: two
  // take 81, and 81 + 1 is divisible by 41. A name cut short would leave a remainder.
  EXPECT_EQ((list.size() + 1) % (name.size() + 1), 0u);
  bool shown = false;
  manager.ShowSyncResults(CErrorManager::kSyncResultKey, &shown);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_NE(g_shown[0].text.find(u"2. " + name + u"\n"), std::u16string::npos);
}

TEST_F(ErrorTextsTest, ActionsDecideWhatFollows) {
  WriteErrorIndex(
      "<error code=\"RST-1\" action=\"restart\">Restart.</error>\n"
      "<error code=\"CHK-1\" action=\"systemcheck\">Check.</error>\n"
      "<error code=\"PLN-1\">Plain.</error>\n");
  CErrorManager& manager = CErrorManager::Instance();
  // Values are written directly, not through ReportSyncResult, to control which codes exist and in
  // which order. The expected counts rely on the walk following the order of writing.
  RegistryKey result(u"Software\\VeltraGroup\\Mirevo\\SyncResult", HKEY_CURRENT_USER);
  RegistryKey background(u"Software\\VeltraGroup\\Mirevo\\BkSyncResult", HKEY_CURRENT_USER);

  // A restart ends the walk of SyncResult.
  result.SetString(u"RST-1", u"a");
  result.SetString(u"PLN-1", u"b");
  bool shown = false;
  // RST-1 comes first, so PLN-1 is not shown, and the result 2 stands for the restart.
  EXPECT_EQ(manager.ShowSyncResults(CErrorManager::kSyncResultKey, &shown), 2);
  EXPECT_EQ(g_shown.size(), 1u);

  // In BkSyncResult a restart does not stop the walk; a system check does.
  g_shown.clear();
  background.SetString(u"RST-1", u"a");
  background.SetString(u"PLN-1", u"b");
  background.SetString(u"CHK-1", u"c");
  // The restart is shown and passed over, the plain error follows, and the system check's 3 is
  // returned although the restart came earlier.
  EXPECT_EQ(manager.ShowSyncResults(CErrorManager::kBkSyncResultKey, &shown), 3);
  EXPECT_EQ(g_shown.size(), 3u);

  // ShowAll: SyncResult decided something, so BkSyncResult waits.
  g_shown.clear();
  // Showing does not delete the values: RST-1 is still in SyncResult from above and ends the walk
  // again after one dialog.
  EXPECT_EQ(manager.ShowAllSyncResults(&shown), 2);
  EXPECT_EQ(g_shown.size(), 1u);

  // An invalid credential ends everything when the walk reaches it.
  manager.ClearSyncResults();
  g_shown.clear();
  result.SetString(u"PLN-1", u"x");
  // The value's presence is what counts; its list is empty.
  result.SetString(CErrorManager::kInvalidCredential, u"");
  result.SetString(u"CHK-1", u"y");
  // PLN-1 is shown first, then the credential entry ends the walk with 4. It has no dialog of its
  // own, and CHK-1 after it is not reached, which leaves one dialog.
  EXPECT_EQ(manager.ShowAllSyncResults(&shown), 4);
  EXPECT_TRUE(shown);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].title, u"PLN-1");
}

}  // namespace
