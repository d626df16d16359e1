// The home window: window type 2 of the window manager, the header strip
// over one of two lists:
// - category mode: the home page, a grid of 50 x 50 icons, one per home-page
//   row (the user's categories in their order, and an optional sponsor);
// - widget mode: the subscribed widgets of one category in 50-pixel rows,
//   with optional ad rows and a row that opens the subscriptions screen.
// A tap on a category opens its widgets, a tap on a widget opens it in the
// browser, a tap on the sponsor or an ad row opens the ad's landing page.
// The window also runs its menus' commands and the first-use wizard.
#pragma once

#include <string>
#include <vector>

#include "core/CeString.h"
#include "sync/SyncLockListener.h"
#include "ui/CBaseWindow.h"

class CAdRecord;
class CStrandIconCtrl;
class CStrandListCtrl;
class CSyncFlag;

class CStrandWnd : public CBaseWindow, public SyncLockListener {
 public:
  static constexpr UINT WM_PROCESS_LOCK_STATUS = WM_USER + 57;  // 1081
  static constexpr UINT kCardRemovedMessage = 0x8042;
  static constexpr UINT_PTR kIgnoredTimer = 3;
  static constexpr DWORD kTapGuardMs = 2500;
  static constexpr DWORD kBackGuardMs = 1200;
  static constexpr int kHeaderHeight = 20;
  static constexpr WORD kHeaderImage = 132;
  static constexpr LPARAM kSponsorIcon = -1;
  // Modes.
  static constexpr int kCategoryMode = 0;
  static constexpr int kWidgetMode = 1;
  static constexpr const WCHAR* kWriteTestFile = u"MVWriteTest.txt";

  CStrandWnd();
  // Leaves the sync lock's listeners; deletes both lists.
  ~CStrandWnd() override;

  // Main-window slots.
  bool Init() override;
  void LoadWindow() override;
  void UnloadWindow() override;
  void ReloadContent() override;
  UINT GetMenuBarID() override;
  bool OverridesBackKey() override { return true; }
  void PrepareForSyncDialog() override { CaptureCurrentRow(); }
  void SetContentAreaFocus(bool reload) override;
  void SyncComplete(LONG result) override;
  // Shows what a finished sync session brought: the catalogue is brought up
  // to its files and the list on screen is filled again.
  void SyncEnded() override;

  bool IsCategoryMode() const { return m_mode == kCategoryMode; }
  bool IsStrandMode() const { return m_mode == kWidgetMode; }
  void SwitchToCategoryMode();
  void SwitchToStrandMode();
  void LoadList();
  void AddItems();
  void LaunchBrowser(int widgetIndex);
  void LaunchBrowserAd(CAdRecord* ad);
  bool IsStorageOK();
  bool IsCardWritable();
  void CaptureCurrentRow();
  // A tap on an icon or a row (WM_LIST_CTRL_NODE_SEL).
  void OnNodeSelected(LPARAM row);

  // Commands, menus and the first-use wizard.
  void ProcessMenuPopup(HMENU menu);
  void GoToPrefs();
  void GoToAbout();
  void ShowMashupDlg();
  void ProcessSubscriptionWizardInstructions();
  void ProcessMashupWizardInsrtructions();
  void ProcessUpdateWizardInsrtructions();
  void ProcessFinalWizardInsrtructions();

  // The sync lock's listener (any thread) and its answer on this thread.
  void LockStatus(LONG state, SHORT reason) override;
  void ProcessLockStatus(LONG state);

  // Message handlers.
  void OnClose(bool* handled) override;
  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  LRESULT OnNotify(int id, NMHDR* header, bool* handled) override;
  void OnDestroy(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  // What the tests look at.
  CStrandIconCtrl* GetIconView() const { return m_iconView; }
  CStrandListCtrl* GetList() const { return m_list; }
  const CeString& GetCurrentCategoryName() const { return m_currentCategory; }
  void SetCurrentCategoryName(const WCHAR* name) { m_currentCategory = name; }
  int GetSavedRow() const { return m_savedRow; }
  bool IsSyncIndicatorOn() const { return m_syncIndicator; }
  bool WasOrganizeChanged() const { return m_organizeChanged; }

 private:
  // The wizard's pages.
  enum class WizardPage {
    kSubscription1,
    kSubscription2,
    kSubscription3,
    kSubscription4,
    kSubscription5,
    kOrganize1,
    kOrganize2,
    kSchedule1,
    kSchedule2,
    kFinal,
  };
  void RunWizard(WizardPage page);
  // Brings the catalogue up to its files; when it was reloaded, the list on
  // screen, which points into the old one, is filled again.
  void RefreshCatalogue();
  // Fetches the catalogue through the sync service, with the sync screen,
  // when the device has none for the wizard's subscriptions chapter.
  void FetchCatalogueForWizard();
  void RunSyncSchedule(bool checkStorage);
  CeString CategoryNameOf(LPARAM data) const;

  bool m_organizeChanged = false;
  CStrandIconCtrl* m_iconView = nullptr;
  CStrandListCtrl* m_list = nullptr;
  int m_mode = kCategoryMode;
  CeString m_currentCategory;
  CSyncFlag* m_syncFlag = nullptr;
  int m_selectedCategory = -1;
  bool m_notYetLoaded = true;
  bool m_storageWarningShown = false;
  int m_savedRow = 0;
  DWORD m_lastTapTime = 0;
  DWORD m_lastBackTime = 0;
  HCURSOR m_savedCursor = nullptr;
  // The sync-lock indicator of the header strip.
  bool m_syncIndicator = false;
  // The category names behind the grid's icons; an icon's item data is its
  // index here (the sponsor icon's is -1), so no icon holds on to a
  // catalogue record that a reload may replace.
  std::vector<CeString> m_iconCategories;
};
