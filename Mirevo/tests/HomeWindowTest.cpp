// The home window: the category grid and the widget list, taps, keys and
// launch arguments, launching the browser, its menus and commands, and the
// first-use wizard.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/CStrandIconCtrl.h"
#include "Mirevo/browser/CStrandListCtrl.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/browser/ScreenDialogs.h"
#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ResourceIds.h"
#include "Mirevo/screens/COrganizeDlg.h"
#include "Mirevo/screens/COrganizeListCtrl.h"
#include "ProgramFixture.h"
#include "ce/htmlviewtest.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "sync/CAdRecord.h"
#include "sync/CStrandDefList.h"
#include "tests/DeviceFiles.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/NavBar.h"
#include "ui/ToolkitResourceIds.h"

namespace {

std::vector<std::u16string> ListTexts(HWND list) {
  std::vector<std::u16string> texts;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    WCHAR text[80] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 79;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

const uitest::MenuEntry* FindEntry(const std::vector<uitest::MenuEntry>& menu,
                                   const std::u16string& text) {
  for (const auto& entry : menu) {
    if (entry.text == text) return &entry;
  }
  return nullptr;
}

// One category "Cat" with widgets b, a and c subscribed, d not, and e in
// another category.
constexpr const char* kLetterCatalogue =
    "<subscriptions><category name=\"Cat\" id=\"20\">"
    "<widget name=\"b\" id=\"201\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "<widget name=\"a\" id=\"202\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "<widget name=\"d\" id=\"204\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "<widget name=\"c\" id=\"203\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "</category><category name=\"Other\" id=\"21\">"
    "<widget name=\"e\" id=\"205\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "</category></subscriptions>";

class HomeWindowTest : public ProgramTest {
 protected:
  CStrandWnd* ShowHome(DWORD argument) {
    auto* home =
        static_cast<CStrandWnd*>(WindowManager::Instance()->Show(WindowManager::kHome, argument));
    uitest::PumpMessages();
    return home;
  }
  // The home window showing a category's widgets, as a tap on its icon
  // shows them.
  CStrandWnd* ShowCategory(const char16_t* name) {
    CStrandWnd* home = ShowHome(0);
    home->SetCurrentCategoryName(name);
    home->SwitchToStrandMode();
    uitest::PumpMessages();
    return home;
  }
  // A tap on a row of the widget list, as the list reports it.
  void TapRow(CStrandWnd* home, int row) {
    PostMessageW(home->GetHwnd(), WM_LIST_CTRL_NODE_SEL, 0, row);
    uitest::PumpMessages();
  }
  bool BrowserShown() const { return WindowManager::Instance()->GetCurrentType() == 1; }
  // The text of the message box in front; empty when none is.
  static std::u16string FrontBoxText() {
    auto* box = dynamic_cast<CMessageBoxDlg*>(
        reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)));
    return box != nullptr ? std::u16string(box->GetText()) : std::u16string();
  }
  // The soft keys of each modal box the step finds, answered by key.
  void AnswerBoxes(const std::vector<std::function<void()>>& answers,
                   std::vector<std::vector<std::u16string>>* seen) {
    for (const auto& answer : answers) {
      Then([=] {
        if (seen != nullptr) seen->push_back(SoftKeyLabels());
        answer();
      });
    }
  }
};

TEST_F(HomeWindowTest, ATapOnACategoryShowsItsWidgetsSortedByName) {
  InstallSampleContent({"101", "103", "102"});
  CStrandWnd* home = ShowHome(0);
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->IsCategoryMode());
  EXPECT_EQ(ListTexts(home->GetIconView()->GetWindow()),
            (std::vector<std::u16string>{u"Local", u"News"}));
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::u16string>{u" ", u"Menu"}));

  // "News" is the second icon of the first row (70 pixels a column).
  uitest::TapWindow(home->GetIconView()->GetWindow(), 105, 25);
  uitest::PumpMessages();
  ASSERT_TRUE(home->IsStrandMode());
  EXPECT_EQ(home->GetCurrentCategoryName(), u"News");
  EXPECT_EQ(home->GetCurrentCategory(), MakeObjID(12, OBJKIND_CATEGORY));
  EXPECT_EQ(home->GetNavBar()->GetTitle(), std::u16string(u"News"));
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::u16string>{u"Back", u"Menu"}));
  CStrandListCtrl* list = home->GetList();
  ASSERT_EQ(list->GetItemCount(), 3);  // two widgets and the subscriptions row
  EXPECT_EQ(list->GetWidgetAt(0)->GetName(), u"Headlines");
  EXPECT_EQ(list->GetWidgetAt(1)->GetName(), u"Tech Briefs");
  EXPECT_EQ(list->GetPreferencesRow(), 2);

  // Back returns to the grid.
  uitest::PressSoftKey(0);
  uitest::PumpMessages();
  EXPECT_TRUE(home->IsCategoryMode());
}

TEST_F(HomeWindowTest, EveryOptionalRowAroundTheSortedWidgets) {
  WriteCatalogue(kLetterCatalogue);
  Subscribe({"201", "202", "203", "205"});
  WriteSettings(
      "<ShowAdAsFirstSourceSelectionRow>TRUE</ShowAdAsFirstSourceSelectionRow>"
      "<ShowAdAsLastSourceSelectionRow>TRUE</ShowAdAsLastSourceSelectionRow>");
  CStrandWnd* home = ShowCategory(u"Cat");
  CStrandListCtrl* list = home->GetList();
  EXPECT_EQ(list->GetItemCount(), 6);
  ASSERT_EQ(list->GetWidgetCount(), 3);
  EXPECT_EQ(list->GetWidgetAt(0)->GetName(), u"a");
  EXPECT_EQ(list->GetWidgetAt(1)->GetName(), u"b");
  EXPECT_EQ(list->GetWidgetAt(2)->GetName(), u"c");
  EXPECT_EQ(list->GetPreferencesRow(), 4);
  EXPECT_EQ(list->GetFooterAdRow(), 5);
  EXPECT_EQ(list->GetSelection(), 1);

  // Without an ad, the header ad row is there but a tap on it does nothing;
  // a tap on row 3 opens the widget at index 2.
  TapRow(home, 0);
  EXPECT_FALSE(BrowserShown());
  uitest::AdvanceClock(3000);
  TapRow(home, 3);
  ASSERT_TRUE(BrowserShown());
  EXPECT_EQ(CStrandDefList::GetInstance()->GetCurrentSource()->GetName(), u"c");
}

TEST_F(HomeWindowTest, AHeaderAdWithoutAPictureLeavesItsRowEmpty) {
  WriteCatalogue(kLetterCatalogue);
  Subscribe({"201", "202", "203"});
  WriteSettings("<ShowAdAsFirstSourceSelectionRow>TRUE</ShowAdAsFirstSourceSelectionRow>");
  // A text item: its file name is empty, so its path is the ads folder.
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\ads\\ad_index.xml",
                  "<ads location=\"L\"><type name=\"header\">"
                  "<ad id=\"7\" filename=\"\" text=\"Sponsored\"/></type></ads>");
  CStrandWnd* home = ShowCategory(u"Cat");
  ASSERT_TRUE(home->IsStrandMode());
  EXPECT_EQ(home->GetNavBar()->GetTitle(), std::u16string(u"Cat"));
  EXPECT_EQ(home->GetList()->GetItemCount(), 5);  // the ad row, a, b, c, subscriptions
  EXPECT_EQ(home->GetList()->GetSelection(), 1);
  ASSERT_NE(CStrandListCtrl::HeaderAd(), nullptr);
  EXPECT_EQ(CStrandListCtrl::HeaderAd()->GetId(), u"7");
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::u16string>{u"Back", u"Menu"}));
}

// Three categories; the middle one holds three widgets.
constexpr const char* kThreeCategories =
    "<subscriptions><category name=\"Alpha\" id=\"30\">"
    "<widget name=\"f\" id=\"301\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "</category><category name=\"Beta\" id=\"31\">"
    "<widget name=\"m1\" id=\"311\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "<widget name=\"m2\" id=\"312\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "<widget name=\"m3\" id=\"313\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "</category><category name=\"Gamma\" id=\"32\">"
    "<widget name=\"l\" id=\"321\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
    "</category></subscriptions>";

TEST_F(HomeWindowTest, EachArrowKeyMovesOneItemAndEnterOpensTheSelectedOne) {
  WriteCatalogue(kThreeCategories);
  Subscribe({"301", "311", "312", "313", "321"});
  CStrandWnd* home = ShowHome(0);
  ASSERT_EQ(ListTexts(home->GetIconView()->GetWindow()),
            (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma"}));
  const struct {
    UINT key;
    int selected;
  } gridKeys[] = {{VK_RIGHT, 1}, {VK_RIGHT, 2}, {VK_RIGHT, 2}, {VK_LEFT, 1}},
    listKeys[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 3}, {VK_UP, 2}, {VK_UP, 1}};
  EXPECT_EQ(home->GetIconView()->GetSelection(), 0);
  for (const auto& step : gridKeys) {
    uitest::PressKey(step.key);
    uitest::PumpMessages();
    EXPECT_EQ(home->GetIconView()->GetSelection(), step.selected) << step.key;
  }
  uitest::PressKey(VK_RETURN);
  uitest::PumpMessages();
  ASSERT_TRUE(home->IsStrandMode());
  EXPECT_EQ(home->GetCurrentCategoryName(), u"Beta");

  EXPECT_EQ(home->GetList()->GetSelection(), 0);
  for (const auto& step : listKeys) {
    uitest::PressKey(step.key);
    uitest::PumpMessages();
    EXPECT_EQ(home->GetList()->GetSelection(), step.selected) << step.key;
  }
  uitest::PressKey(VK_RETURN);
  uitest::PumpMessages();
  ASSERT_TRUE(BrowserShown());
  EXPECT_EQ(CStrandDefList::GetInstance()->GetCurrentSource()->GetName(), u"m2");
}

TEST_F(HomeWindowTest, TapsOpenTheBrowserOnceWithinTheGuard) {
  InstallSampleContent({"101", "103"});
  CStrandWnd* home = ShowCategory(u"News");
  TapRow(home, 1);
  ASSERT_TRUE(BrowserShown());
  auto* browser = static_cast<CBrowserWnd*>(WindowManager::Instance()->GetCurrentWindow());
  const auto requests = ce::htmltest::Requests(browser->GetHtmlControl());
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().message, static_cast<UINT>(DTM_NAVIGATE));
  EXPECT_EQ(requests.front().flags, 0x20u);
  EXPECT_EQ(requests.front().address, u"file://" + WidgetsFolder() + u"\\103\\index.html");

  // A second tap while the first is fresh is dropped; after the browser
  // returns the next tap counts at once.
  WindowManager::Instance()->Show(WindowManager::kHome, 1);
  uitest::PumpMessages();
  TapRow(home, 0);
  EXPECT_TRUE(BrowserShown());
  EXPECT_EQ(CStrandDefList::GetInstance()->GetCurrentSource()->GetId(), u"101");
  WindowManager::Instance()->Show(WindowManager::kHome, 1);
  uitest::PumpMessages();
  home->OnNodeSelected(0);
  home->OnNodeSelected(1);
  EXPECT_EQ(CStrandDefList::GetInstance()->GetCurrentSource()->GetId(), u"101");
}

TEST_F(HomeWindowTest, AWidgetSyncedInProcessIsNotOpened) {
  InstallSampleContent({"101", "103"});
  CStrandWnd* home = ShowCategory(u"News");
  CStrandDefList* catalogue = CStrandDefList::GetInstance();
  catalogue->SetSyncingSource(home->GetList()->GetWidgetAt(0));
  std::vector<std::vector<std::u16string>> boxes;
  AnswerBoxes({[] { uitest::PressSoftKey(0); }}, &boxes);
  home->OnNodeSelected(0);
  catalogue->SetSyncingSource(nullptr);
  EXPECT_FALSE(BrowserShown());
  EXPECT_EQ(boxes, (std::vector<std::vector<std::u16string>>{{u"OK"}}));

  // A row past the widgets that is no special row opens nothing either.
  uitest::AdvanceClock(3000);
  home->OnNodeSelected(5);
  EXPECT_FALSE(BrowserShown());
}

TEST_F(HomeWindowTest, AWidgetWithoutItsStartPageGetsThePlaceholder) {
  InstallSampleContent({"101", "103"});
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\config\\placeholder.html",
                  "<html><head><title>Soon</title></head><body/></html>");
  std::filesystem::remove(HostPath(WidgetsFolder() + u"\\103\\index.html"));
  CStrandWnd* home = ShowCategory(u"News");
  TapRow(home, 1);
  EXPECT_TRUE(BrowserShown());
  EXPECT_NE(ReadDeviceFile(WidgetsFolder() + u"\\103\\index.html").find("Soon"), std::string::npos);
}

TEST_F(HomeWindowTest, ACategoryWithoutSubscribedWidgetsReturnsToTheGrid) {
  InstallSampleContent({"101", "103", "102"});
  CStrandWnd* home = ShowCategory(u"News");
  ASSERT_TRUE(home->IsStrandMode());
  for (const char16_t* id : {u"101", u"103"}) {
    CStrandDefList::GetInstance()->FindById(id)->SetSubscribed(false);
  }
  ShowHome(2);
  EXPECT_TRUE(home->IsCategoryMode());
  home->SetCurrentCategoryName(u"Local");
  ShowHome(2);
  EXPECT_TRUE(home->IsStrandMode());
}

TEST_F(HomeWindowTest, TheSmartphoneBackKeyWaitsAfterTheBrowserReturns) {
  UseSmartphone();
  InstallSampleContent({"101"});
  CStrandWnd* home = ShowHome(0);
  home->SetCurrentCategoryName(u"News");
  ShowHome(1);
  const LPARAM back = MAKELPARAM(0, VK_ESCAPE);
  SendMessageW(home->GetHwnd(), WM_HOTKEY, 0, back);
  EXPECT_TRUE(home->IsStrandMode());
  uitest::AdvanceClock(1300);
  SendMessageW(home->GetHwnd(), WM_HOTKEY, 0, back);
  EXPECT_TRUE(home->IsCategoryMode());
}

// Back pressed as a user presses it: the widget list goes back to the
// categories, and Back on the categories closes the program as its close
// does; the release of a press and a second press within the guard leave
// nothing.
TEST_F(HomeWindowTest, TheSmartphoneBackKeyLeavesTheWidgetsThenTheProgram) {
  UseSmartphone();
  InstallSampleContent({"101"});
  CStrandWnd* home = ShowCategory(u"News");
  uitest::AdvanceClock(1300);
  std::u16string told;
  Then([&] {
    auto* dialog = reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER));
    if (auto* box = dynamic_cast<CMessageBoxDlg*>(dialog)) told = box->GetText();
    uitest::PressSoftKey(0);
  });
  MSG quit;
  uitest::PressKey(VK_ESCAPE);
  uitest::PumpMessages();
  EXPECT_TRUE(home->IsCategoryMode());
  uitest::PressKey(VK_ESCAPE);
  uitest::PumpMessages();
  EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_TRUE(told.empty());

  uitest::AdvanceClock(1300);
  uitest::PressKey(VK_ESCAPE);
  uitest::PumpMessages();
  EXPECT_EQ(told, u"Mirevo will now close.");
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Back closes a dialog the widget list opened, as its Done key does; the
// release of that press reaches the list once the dialog is gone and must
// leave the list in place.
TEST_F(HomeWindowTest, TheSmartphoneBackKeyThatClosesADialogLeavesTheWidgetList) {
  UseSmartphone();
  InstallSampleContent({"101"});
  for (const UINT command : {IDM_SHOW_VERSION, IDM_SUBSCRIPTIONS, ID_PREFS_ADV}) {
    CStrandWnd* home = ShowCategory(u"News");
    uitest::AdvanceClock(1300);
    HWND dialog = nullptr;
    Then([&] {
      dialog = GetForegroundWindow();
      uitest::PressKey(VK_ESCAPE);
    });
    SendMessageW(home->GetHwnd(), WM_COMMAND, command, 0);
    uitest::PumpMessages();
    EXPECT_NE(dialog, home->GetHwnd()) << command;
    EXPECT_FALSE(IsWindow(dialog)) << command;
    EXPECT_TRUE(home->IsStrandMode()) << command;
  }
}

TEST_F(HomeWindowTest, LockChangesReachTheHeaderOnlyWhileTheHomeIsOnScreen) {
  InstallSampleContent({"101"});
  CStrandWnd* home = ShowCategory(u"News");
  home->LockStatus(2, 1);
  uitest::PumpMessages();
  EXPECT_TRUE(home->IsSyncIndicatorOn());
  EXPECT_TRUE(home->GetNavBar()->IsAnimating());
  home->LockStatus(0, 1);
  uitest::PumpMessages();
  EXPECT_FALSE(home->GetNavBar()->IsAnimating());

  TapRow(home, 0);
  ASSERT_TRUE(BrowserShown());
  home->LockStatus(2, 1);
  uitest::PumpMessages();
  EXPECT_FALSE(home->IsSyncIndicatorOn());
}

TEST_F(HomeWindowTest, TheSyncSubmenuIsRebuiltAtEachOpening) {
  InstallSampleContent({"101"});
  CStrandWnd* home = ShowHome(0);
  auto readSync = [&](std::vector<uitest::MenuEntry>* sync) {
    uitest::PressSoftKey(1);
    Then([=] {
      const std::vector<uitest::MenuEntry> menu = uitest::OpenMenu();
      const auto* entry = FindEntry(menu, u"Sync");
      if (entry != nullptr) *sync = entry->popup;
      uitest::CancelMenu();
    });
    uitest::PumpMessages();
  };

  std::vector<uitest::MenuEntry> sync;
  readSync(&sync);
  ASSERT_EQ(sync.size(), 5u);
  EXPECT_EQ(sync[0].text, u"This Widget");
  EXPECT_TRUE(sync[0].grayed);
  EXPECT_EQ(sync[1].text, u"This Category");
  EXPECT_TRUE(sync[1].grayed);
  EXPECT_EQ(sync[2].id, static_cast<UINT>(IDM_SYNC_ALL));
  EXPECT_EQ(sync[4].text, u"Sync Schedule");

  windowSync_.syncing = true;
  home->SetCurrentCategoryName(u"News");
  ShowHome(1);
  readSync(&sync);
  ASSERT_EQ(sync.size(), 6u);
  EXPECT_EQ(sync[0].text, u"View Sync Progress");
  EXPECT_EQ(sync[2].text, u"News");
  EXPECT_FALSE(sync[2].grayed);

  windowSync_.syncing = false;
  readSync(&sync);
  EXPECT_EQ(sync.size(), 5u);
}

TEST_F(HomeWindowTest, SubscriptionsWhileSyncingWaitsUnlessTheUserViewsTheSync) {
  InstallSampleContent({"101"});
  int opened = 0;
  screens().subscriptions = [&](int, const CeString&, HWND, HWND, std::vector<CeString>&) {
    ++opened;
    return false;
  };
  CStrandWnd* home = ShowHome(0);
  windowSync_.syncing = true;
  std::vector<std::vector<std::u16string>> boxes;
  AnswerBoxes({[] { uitest::PressSoftKey(0); }}, &boxes);  // Wait
  SendMessageW(home->GetHwnd(), WM_COMMAND, IDM_SUBSCRIPTIONS, 0);
  EXPECT_EQ(boxes, (std::vector<std::vector<std::u16string>>{{u"Wait", u"View Sync"}}));
  EXPECT_EQ(opened, 0);

  windowSync_.syncing = false;
  SendMessageW(home->GetHwnd(), WM_COMMAND, IDM_SUBSCRIPTIONS, 0);
  EXPECT_EQ(opened, 1);
}

TEST_F(HomeWindowTest, TheWizardWalksItsPagesWithBackAndExit) {
  InstallSampleContent({"101"});
  std::vector<int> modes;
  screens().subscriptions = [&](int mode, const CeString&, HWND, HWND, std::vector<CeString>&) {
    modes.push_back(mode);
    return true;  // changed, yet no sync is offered while the wizard runs
  };
  CAppSettings::SetWizardActive(true);
  CAppSettings::SetWizardOrganizeDone(false);
  auto next = [] { uitest::PressSoftKey(0); };
  auto options = [] { uitest::PressSoftKey(1); };
  auto exit = [] { uitest::PressSoftKey(1); };
  std::vector<std::vector<std::u16string>> pages;
  // Page 1, page 2, Back to page 1, then on through pages 2 to 5 to the
  // subscriptions screen, then the organize chapter's first page: Exit.
  AnswerBoxes({next, options}, &pages);
  Then([] { uitest::ChooseMenuItem(CMD_OPTIONS_BACK); });
  AnswerBoxes({next, next, next, next, next, exit}, &pages);
  CStrandWnd* home = ShowHome(0);
  uitest::PumpMessages();

  const std::vector<std::u16string> first = {u"Continue", u"Exit"};
  const std::vector<std::u16string> later = {u"Continue", u"Options"};
  ASSERT_EQ(pages.size(), 8u);
  EXPECT_EQ(pages[0], first);
  EXPECT_EQ(pages[1], later);
  EXPECT_EQ(pages[2], first);
  EXPECT_EQ(pages[6], later);
  EXPECT_EQ(pages[7], first);  // the organize chapter begins
  EXPECT_EQ(modes, std::vector<int>{0});
  EXPECT_FALSE(CAppSettings::IsWizardActive());
  EXPECT_TRUE(home->IsCategoryMode());
  EXPECT_TRUE(windowSync_.requested.empty());
}

// The sync service replaces the catalogue and the subscriptions while the
// program runs: the end of its session shows them, without a restart, in
// the grid and in a category's list.
TEST_F(HomeWindowTest, TheEndOfASyncSessionShowsWhatItBrought) {
  CStrandWnd* home = ShowHome(0);
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(ListTexts(home->GetIconView()->GetWindow()).empty());
  InstallSampleContent({"101", "102", "103"});
  windowSync_.sessionEnds = 1;
  uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
  uitest::PumpMessages();
  EXPECT_EQ(ListTexts(home->GetIconView()->GetWindow()),
            (std::vector<std::u16string>{u"Local", u"News"}));

  home->SetCurrentCategoryName(u"News");
  home->SwitchToStrandMode();
  ASSERT_NE(home->GetList()->GetWidgetAt(1), nullptr);
  EXPECT_EQ(home->GetList()->GetWidgetAt(1)->GetName(), u"Tech Briefs");
  Subscribe({"101", "102"});
  windowSync_.sessionEnds = 2;
  uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
  uitest::PumpMessages();
  ASSERT_NE(home->GetList()->GetWidgetAt(0), nullptr);
  EXPECT_EQ(home->GetList()->GetWidgetAt(0)->GetName(), u"Headlines");
  EXPECT_EQ(home->GetList()->GetWidgetAt(1), nullptr);
}

// Stands for the sync screen over a catalogue request: the service brings
// the sample catalogue, or nothing, and stores how its session ended.
std::string g_arrivingCatalogue;
void RunCatalogueSync(CBaseWindow*) {
  const DWORD catalogue = MakeObjID(0, OBJKIND_WIDGET_CATALOGUE);
  if (g_arrivingCatalogue.empty()) {
    StoreSetFinal(catalogue, 3, MVERR_HTTP_STATUS, 500);  // failed
    return;
  }
  std::ofstream(mvtest::HostPath(std::u16string(kProductFolder) + u"\\data\\widgets.xml"),
                std::ios::binary)
      << g_arrivingCatalogue;
  StoreSetFinal(catalogue, 1, 0, 0);  // succeeded
}

// The sync screen hidden at once: the service goes on with the request.
void HideCatalogueSync(CBaseWindow*) {}

// A new device's catalogue is the installation's empty one: the wizard
// fetches the server's before its subscriptions chapter, with the sync
// screen, and says so when it cannot.
TEST_F(HomeWindowTest, TheWizardFetchesTheCatalogueForItsSubscriptionsChapter) {
  CBaseWindow::SetDialogs({&RunCatalogueSync});
  for (const bool arrives : {true, false}) {
    g_arrivingCatalogue = arrives ? SourceFile("devserver/content/widgets.xml") : "";
    WriteCatalogue("<subscriptions/>");
    windowSync_.requested.clear();
    CAppSettings::SetWizardActive(true);
    // Whatever box is in front: the message is read and confirmed, the
    // first page of the wizard is left with Exit.
    std::u16string said;
    std::vector<std::vector<std::u16string>> pages;
    std::function<void()> answer = [&] {
      if (FrontBoxText() == LoadProductString(319)) {
        said = FrontBoxText();
        uitest::PressSoftKey(0);
        Then(answer);
        return;
      }
      pages.push_back(SoftKeyLabels());
      uitest::PressSoftKey(1);
    };
    Then(answer);
    ShowHome(0);
    EXPECT_EQ(windowSync_.requested, std::vector<DWORD>{MakeObjID(0, OBJKIND_WIDGET_CATALOGUE)})
        << arrives;
    EXPECT_EQ(pages, (std::vector<std::vector<std::u16string>>{{u"Continue", u"Exit"}})) << arrives;
    EXPECT_EQ(CStrandDefList::GetInstance()->GetCount(), arrives ? 5 : 0);
    EXPECT_EQ(said, arrives ? u"" : LoadProductString(319));
    WindowManager::Destroy();
    CStrandDefList::DestroyInstance();
  }
  CBaseWindow::SetDialogs({});
}

// The user hides the sync screen of the wizard's fetch: the wizard says the
// fetch goes on, and the catalogue comes later, while the wizard's first
// pages are read. Its subscriptions chapter lists what came, though the
// home page is not drawn yet.
TEST_F(HomeWindowTest, TheWizardsSubscriptionsListACatalogueThatCameAfterItsFetchWasHidden) {
  CBaseWindow::SetDialogs({&HideCatalogueSync});
  WriteCatalogue("<subscriptions/>");
  CAppSettings::SetWizardActive(true);
  int listed = -1;
  screens().subscriptions = [&](int, const CeString&, HWND, HWND, std::vector<CeString>&) {
    listed = CStrandDefList::GetInstance()->GetCount();
    return false;
  };
  auto next = [] { uitest::PressSoftKey(0); };
  auto exit = [] { uitest::PressSoftKey(1); };
  // The message that the fetch goes on, then the catalogue arrives.
  std::u16string said;
  AnswerBoxes({[&] {
                 said = FrontBoxText();
                 WriteCatalogue(SourceFile("devserver/content/widgets.xml"));
                 uitest::PressSoftKey(0);
               },
               next, next, next, next, next, exit},
              nullptr);
  ShowHome(0);
  EXPECT_EQ(said, LoadProductString(320));
  EXPECT_EQ(listed, 5);
  CBaseWindow::SetDialogs({});
}

// The wizard's fetch as its sync screen runs it: the window ticks while the
// service syncs, and then the service is ended from outside.
WindowSyncStandIn* g_endedService = nullptr;
void RunCatalogueSyncEndedFromOutside(CBaseWindow*) {
  g_endedService->syncing = true;
  uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
  uitest::PumpMessages();
  g_endedService->syncing = false;
  g_endedService->serviceRunning = false;
}

// The service ended during the wizard's fetch: the wizard's own message is
// all the user is told, not a sync report after it as well.
TEST_F(HomeWindowTest, AServiceEndedDuringTheWizardsFetchIsToldOnce) {
  g_endedService = &windowSync_;
  CBaseWindow::SetDialogs({&RunCatalogueSyncEndedFromOutside});
  g_arrivingCatalogue.clear();
  WriteCatalogue("<subscriptions/>");
  CAppSettings::SetWizardActive(true);
  AnswerBoxes({[] { uitest::PressSoftKey(0); }, [] { uitest::PressSoftKey(1); }}, nullptr);
  CStrandWnd* home = ShowHome(0);
  bool reported = false;
  Then([&] {
    reported = true;
    uitest::PressSoftKey(0);
  });
  SetForegroundWindow(home->GetHwnd());
  for (int tick = 0; tick < 8; ++tick) {
    uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
    uitest::PumpMessages();
  }
  EXPECT_FALSE(reported);
  uitest::ClearIdleSteps();
  CBaseWindow::SetDialogs({});
}

// The wizard's fetch brought no catalogue: its organize chapter shows the
// installation's empty one, and Done there leaves the account's order as the
// sign-in stored it, for the server as well.
TEST_F(HomeWindowTest, TheWizardsOrganizeChapterAfterAFailedFetchLeavesTheAccountsOrder) {
  CBaseWindow::SetDialogs({&RunCatalogueSync});
  g_arrivingCatalogue.clear();
  WriteCatalogue("<subscriptions/>");
  const std::u16string data = std::u16string(kProductFolder) + u"\\data\\";
  const std::string fromServer = "\"4\",\"-1\",\"12\",\"13\",\"14\"";
  WriteDeviceFile(data + u"mashupCatList", fromServer);
  ScreenDialogs real;
  FillScreenDialogs(real);
  screens().organize = real.organize;
  screens().subscriptions = [](int, const CeString&, HWND, HWND, std::vector<CeString>&) {
    return false;
  };
  CAppSettings::SetWizardActive(true);
  CAppSettings::SetWizardOrganizeDone(false);
  int organizeRows = -1;
  auto next = [] { uitest::PressSoftKey(0); };
  auto done = [&] {
    if (auto* organize = dynamic_cast<COrganizeDlg*>(
            reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)))) {
      organizeRows = organize->GetList()->GetRows()->GetCount();
    }
    uitest::PressSoftKey(0);
  };
  auto exit = [] { uitest::PressSoftKey(1); };
  std::vector<std::vector<std::u16string>> seen;
  // The message that nothing came, the subscriptions chapter's five pages,
  // the organize chapter's two, Done on the organize page, then Exit on the
  // schedule chapter's first page.
  AnswerBoxes({next, next, next, next, next, next, next, next, done, exit}, &seen);
  ShowHome(0);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[8], (std::vector<std::u16string>{u"Done", u"Drag"}));
  EXPECT_EQ(organizeRows, 1);
  EXPECT_TRUE(CAppSettings::IsWizardOrganizeDone());
  EXPECT_EQ(ReadDeviceFile(data + u"mashupCatList"), fromServer);
  EXPECT_FALSE(std::filesystem::exists(HostPath(data + u"Mashup_Changed")));
  CBaseWindow::SetDialogs({});
}

TEST_F(HomeWindowTest, SigningOutForgetsTheAccountAndQuitsForTheRestart) {
  InstallSampleContent({"101"});
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"EMAIL", u"someone@example.com");
  key.SetString(u"USERID", u"4711");
  // A registration of the account, still waiting to be sent.
  const std::u16string marker =
      std::u16string(kProductFolder) + u"\\data\\registration_Transaction";
  WriteDeviceFile(marker, "1");
  CStrandWnd* home = ShowHome(0);
  std::vector<std::vector<std::u16string>> boxes;
  AnswerBoxes({[] { uitest::PressSoftKey(0); }}, &boxes);  // OK
  SendMessageW(home->GetHwnd(), WM_COMMAND, ID_OPTIONS_SIGNINTOANOTHERACCOUNT, 0);
  EXPECT_EQ(boxes, (std::vector<std::vector<std::u16string>>{{u"OK", u"Cancel"}}));
  std::u16string value;
  EXPECT_FALSE(key.GetString(u"EMAIL", value) && !value.empty());
  EXPECT_FALSE(key.GetString(u"USERID", value) && !value.empty());
  key.GetString(u"FirstLaunch", value);
  EXPECT_EQ(value, u"Y");
  EXPECT_FALSE(std::filesystem::exists(HostPath(marker)));
  MSG quit;
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
