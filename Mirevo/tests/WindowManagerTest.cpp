// The switch between the top-level windows: which window each type makes,
// what is kept and what goes; and the About dialog the windows open.
#include <cstdlib>

#include "Mirevo/browser/CAboutDlg.h"
#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ResourceIds.h"
#include "ProgramFixture.h"
#include "core/RegistryKey.h"

namespace {

// Drives the one WindowManager through Show and checks three things side by side: the window it
// returns, the type GetCurrentType reports, and what the window handles say about existence and
// visibility. The fixture gives each case an empty device, so a case builds its own sequence of
// shows from nothing. The last case goes through the home window's own command to open the modal
// About dialog, then reads the result from the usage log.
class WindowManagerTest : public ProgramTest {};

TEST_F(WindowManagerTest, NoTypeBeforeTheFirstShowAndNoWindowForUnknownTypes) {
  WindowManager* manager = WindowManager::Instance();
  EXPECT_EQ(manager->GetCurrentType(), 0);
  EXPECT_EQ(manager->Show(3, 0), nullptr);
  EXPECT_EQ(manager->GetCurrentType(), 0);

  CBaseWindow* home = manager->Show(WindowManager::kHome, 0);
  ASSERT_NE(home, nullptr);
  // A refused type must leave everything as it was: the home window stays visible and current. 0
  // is refused as well, being what GetCurrentType reports before the first show.
  for (USHORT type : {0, 3, 4, 6}) {
    EXPECT_EQ(manager->Show(type, 0), nullptr) << type;
    EXPECT_EQ(manager->GetCurrentType(), WindowManager::kHome);
    EXPECT_TRUE(IsWindowVisible(home->GetHwnd()));
  }
}

TEST_F(WindowManagerTest, TheHomeAndBrowserAreKeptWhileEachSplashGoes) {
  WindowManager* manager = WindowManager::Instance();
  HWND first = manager->Show(WindowManager::kSplash, 0)->GetHwnd();
  HWND second = manager->Show(WindowManager::kSplash, 0)->GetHwnd();
  uitest::PumpMessages();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindowVisible(second));

  CBaseWindow* home = manager->Show(WindowManager::kHome, 0);
  EXPECT_FALSE(IsWindow(second));
  auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
  record->launchType = MVBROWSER_LAUNCHTYPE_STRAND;
  CBaseWindow* browser =
      manager->Show(WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(manager->GetCurrentType(), WindowManager::kBrowser);
  EXPECT_TRUE(IsWindow(home->GetHwnd()));
  EXPECT_FALSE(IsWindowVisible(home->GetHwnd()));
  // The same pointer comes back, so the home window was only hidden and not made again.
  // FindWindowW must then find it although the hidden browser window still exists.
  EXPECT_EQ(manager->Show(WindowManager::kHome, 0), home);
  EXPECT_FALSE(IsWindowVisible(browser->GetHwnd()));
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"Mirevo"), home->GetHwnd());
}

TEST_F(WindowManagerTest, TheAboutDialogShowsTheVersionAndTheUsersId) {
  EXPECT_EQ(std::u16string(CAboutDlg::VersionLine()), u"Version: .95.19.09 rev(4975)");
  EXPECT_EQ(std::u16string(CAboutDlg::LastUpdatedLine()), u"Last Updated: Apr 16 2009");
  EXPECT_EQ(std::u16string(CAboutDlg::UserIdLine()), u"User ID: ");
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(u"USERID", u"4711");
  EXPECT_EQ(std::u16string(CAboutDlg::UserIdLine()), u"User ID: 4711");

  // "Show Version" opens it over the home window; "Done" ends it.
  CBaseWindow* home = WindowManager::Instance()->Show(WindowManager::kHome, 0);
  uitest::PumpMessages();
  std::vector<std::u16string> keys;
  // Queued before the command is sent, because SendMessageW does not return while the dialog is
  // up. The labels are read before the key press, which ends the dialog.
  Then([&] {
    keys = SoftKeyLabels();
    uitest::PressSoftKey(0);
  });
  SendMessageW(home->GetHwnd(), WM_COMMAND, IDM_SHOW_VERSION, 0);
  EXPECT_EQ(keys, std::vector<std::u16string>{u"Done"});
  const std::vector<std::string> usage = UsageLines();
  EXPECT_NE(std::find(usage.begin(), usage.end(), ";about;;;;"), usage.end());
}

}  // namespace
