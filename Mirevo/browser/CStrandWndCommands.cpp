// The home window's commands: its soft-key menus with the Sync submenu
// rebuilt at each opening, the subscriptions flow, the dialogs it runs,
// signing out, and the first-use wizard, a chain of message-box pages that
// walks a new user through subscribing, organizing the home page, setting
// a sync schedule and a first sync.
#include <vector>

#include "Mirevo/browser/CAboutDlg.h"
#include "Mirevo/browser/CStrandIconCtrl.h"
#include "Mirevo/browser/CStrandListCtrl.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/browser/ScreenDialogs.h"
#include "Mirevo/browser/SignOut.h"
#include "Mirevo/resources/ResourceIds.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"
#include "sync/SyncService.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitResourceIds.h"

namespace {

constexpr UINT IDS_WIZARD_SUBSCRIBE_1 = 323;
constexpr UINT IDS_WIZARD_ORGANIZE_1 = 324;
constexpr UINT IDS_WIZARD_SCHEDULE_1 = 325;
constexpr UINT IDS_SIGN_OUT_QUESTION = 341;
constexpr UINT IDS_VIEW_SYNC_PROGRESS = 384;
constexpr UINT IDS_ALL_WIDGETS = 385;
constexpr UINT IDS_THIS_CATEGORY = 386;
constexpr UINT IDS_THIS_WIDGET = 387;
constexpr UINT IDS_HOME_CHANGED = 392;
constexpr UINT IDS_NO_SUBSCRIPTION_CHANGE_WHILE_SYNCING = 396;
constexpr UINT IDS_WIDGETS_CHANGED = 397;
constexpr UINT IDS_WIZARD_SUBSCRIBE_2 = 399;
constexpr UINT IDS_WIZARD_SUBSCRIBE_3 = 400;
constexpr UINT IDS_WIZARD_SUBSCRIBE_4 = 401;
constexpr UINT IDS_WIZARD_SUBSCRIBE_5 = 402;
constexpr UINT IDS_WIZARD_ORGANIZE_2 = 403;
constexpr UINT IDS_WIZARD_SCHEDULE_2 = 404;
constexpr UINT IDS_WIZARD_FINAL = 405;
constexpr UINT IDS_ACCOUNT_ONLY = 406;
constexpr UINT IDS_SYNC = 407;
constexpr UINT IDS_SYNC_SCHEDULE = 443;

// Answers of the wizard's pages.
constexpr int kContinue = 1;
constexpr int kExit = 2;
constexpr int kBack = 11;
// Same number as kExit but for another box: this one answers the question GoToPrefs asks during a
// sync, while kExit belongs to the wizard's pages.
constexpr int kViewSync = 2;

CeString ProductString(UINT id) {
  CeString text;
  text.LoadString(id, GetAppInstance());
  return text;
}

}  // namespace

LRESULT CStrandWnd::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  Scoper scope("CStrandWnd::OnCommand()");
  // The base class gets each command first, and what it handles does not reach the switch. A
  // nonzero high word marks a control's notification or an accelerator, so only menu choices and
  // commands posted with a zero high word go on.
  CBaseWindow::OnCommand(wParam, lParam, handled);
  if (*handled) return 1;
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case IDM_MAIN_PAGE:
      if (m_mode == kWidgetMode) SwitchToCategoryMode();
      break;
    case IDM_BACK:
      if (IsWindowVisible() && m_mode == kWidgetMode) SwitchToCategoryMode();
      break;
    case IDM_SUBSCRIPTIONS:
      if (IsStorageOK()) GoToPrefs();
      break;
    case ID_SHOW_MASHUP:
      if (IsStorageOK()) {
        ShowMashupDlg();
        // ShowMashupDlg has just set the flag, so the question appears only after a real change to
        // the home page. Declining it keeps the change without a sync.
        if (m_organizeChanged && ShowMessageBox(ProductString(IDS_HOME_CHANGED), 3, -1) ==
                                     CMessageBoxDlg::kAnswerSyncNow) {
          DoSync(OBJKIND_USER, true);
        }
      }
      break;
    case ID_PREFS_ADV:
      RunSyncSchedule(true);
      break;
    case ID_OPTIONS_EDITMYACCOUNT:
      // The dialogs run from here are bracketed in this way: PrepareForSyncDialog saves the
      // selected row, and SetContentAreaFocus(false) selects it again without a reload.
      PrepareForSyncDialog();
      if (Screens().registration) Screens().registration(m_hWnd);
      SetContentAreaFocus(false);
      break;
    case ID_OPTIONS_SIGNINTOANOTHERACCOUNT: {
      PrepareForSyncDialog();
      CMessageBoxDlg box(CMessageBoxDlg::kTypeOkCancel);
      box.SetOkCommand(CMD_OK_BUTTON);
      const int answer = box.DoModal(ProductString(IDS_SIGN_OUT_QUESTION), m_hWnd);
      SetContentAreaFocus(false);
      if (answer == CMessageBoxDlg::kAnswerOk) SignOutAndRestart(true);
      break;
    }
    case IDM_SHOW_VERSION:
      if (IsStorageOK()) GoToAbout();
      break;
    case IDM_CHECK_FOR_UPDATES:
      if (Screens().checkForUpdates) Screens().checkForUpdates(m_hWnd);
      break;
    case ID_VIEW_SYNC_DLG:
      // Tested again because the sync may have ended between the opening of the menu and the
      // choice of this item.
      if (SyncClient().IsSyncing()) {
        PrepareForSyncDialog();
        ShowSyncProgress();
        SetContentAreaFocus(false);
      }
      break;
    // LoadWindow posts this at its end; it is the first point at which the focus can be set, as
    // m_notYetLoaded is false by then.
    case IDM_HOME_LOADED:
      SetContentAreaFocus(false);
      break;
    default:
      return 0;
  }
  return 0;
}

void CStrandWnd::RunSyncSchedule(bool checkStorage) {
  if (checkStorage && !IsStorageOK()) return;
  PrepareForSyncDialog();
  if (Screens().syncSchedule) Screens().syncSchedule(m_hWnd);
  SetContentAreaFocus(false);
}

void CStrandWnd::ProcessMenuPopup(HMENU menu) {
  // The Sync submenu is recognized by the "all widgets" command inside it, so every rebuilt
  // submenu must contain that item to be found at the next opening. Other popups give a negative
  // position and are left as they are.
  const int position = FindSubMenuPos(menu, IDM_SYNC_ALL);
  if (position < 0) return;
  // DeleteMenu also destroys the submenu behind the item, so the old one does not pile up with
  // each opening. The new one goes in at the same position and belongs to the menu from then on.
  DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  // Inserted at the top one after another, so the first one inserted ends
  // up at the bottom.
  HMENU sync = CreatePopupMenu();
  auto top = [&](UINT flags, UINT id, const WCHAR* text) {
    InsertMenuW(sync, 0, MF_BYPOSITION | MF_STRING | flags, id, text);
  };
  top(0, ID_PREFS_ADV, ProductString(IDS_SYNC_SCHEDULE));
  top(0, IDM_SYNC_ACCOUNT, ProductString(IDS_ACCOUNT_ONLY));
  top(0, IDM_SYNC_ALL, ProductString(IDS_ALL_WIDGETS));
  if (m_mode == kCategoryMode) {
    top(MF_GRAYED, IDM_SYNC_THIS_CATEGORY, ProductString(IDS_THIS_CATEGORY));
  } else {
    top(0, IDM_SYNC_THIS_CATEGORY, m_currentCategory);
  }
  top(MF_GRAYED, IDM_SYNC_THIS_WIDGET, ProductString(IDS_THIS_WIDGET));
  // Inserted last and so shown first. From top to bottom the menu then reads: progress, this
  // widget, this category, all widgets, account only, schedule.
  if (SyncClient().IsSyncing()) {
    top(0, ID_VIEW_SYNC_DLG, ProductString(IDS_VIEW_SYNC_PROGRESS));
  }
  InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
              reinterpret_cast<UINT_PTR>(sync), ProductString(IDS_SYNC));
}

void CStrandWnd::GoToPrefs() {
  Scoper scope("CStrandWnd::GoToPrefs()");
  // The screen builds its rows from the catalogue: one the sync service
  // has replaced or changed since it was read is brought up to date first.
  RefreshCatalogue();
  if (SyncClient().IsSyncing()) {
    // Subscriptions cannot be changed during a sync. The user may watch its progress instead, and
    // if the sync is over when that screen closes, the method goes on to the subscriptions; if it
    // was only hidden, it stops.
    if (ShowMessageBox(ProductString(IDS_NO_SUBSCRIPTION_CHANGE_WHILE_SYNCING), 4, -1) !=
        kViewSync) {
      if (m_mode == kWidgetMode) m_list->ResetSelectionToFirstStrand();
      return;
    }
    ShowSyncProgress();
    if (SyncClient().IsSyncing()) return;
  }
  std::vector<CeString> changed;
  bool anyChanged = false;
  // From the widget list the screen is opened for the current category; from the home page it gets
  // 0 and an empty name.
  if (Screens().subscriptions) {
    anyChanged = Screens().subscriptions(m_mode == kWidgetMode ? 1 : 0,
                                         m_mode == kWidgetMode ? m_currentCategory : CeString(),
                                         m_hWnd, m_hWnd, changed);
  }
  bool synced = false;
  // Within the wizard the question is left out, since its final page starts a sync of everything
  // anyway.
  if (anyChanged && !CAppSettings::IsWizardActive() &&
      ShowMessageBox(ProductString(IDS_WIDGETS_CHANGED), 3, -1) == CMessageBoxDlg::kAnswerSyncNow) {
    SyncSubscriptionChanges(changed);
    synced = true;
  }
  // With an ad as first row, row 0 is the ad, so row 1 is the first widget and the one to select
  // on return.
  if (m_mode == kWidgetMode && m_settings != nullptr && m_settings->GetShowAdAsFirstRow()) {
    m_savedRow = 1;
  }
  // In the wizard this call opens the organize chapter, so it must stay the last step here.
  if (!synced) ReloadContent();
}

void CStrandWnd::GoToAbout() {
  PrepareForSyncDialog();
  CAboutDlg about;
  about.DoModal(m_hWnd);
  SetContentAreaFocus(false);
}

void CStrandWnd::ShowMashupDlg() {
  // Without an organize screen installed the answer is "unchanged", which also clears the result
  // of an earlier visit.
  m_organizeChanged = Screens().organize ? Screens().organize(m_hWnd) : false;
  ReloadContent();
}

void CStrandWnd::ProcessSubscriptionWizardInstructions() { RunWizard(WizardPage::kSubscription1); }
void CStrandWnd::ProcessMashupWizardInsrtructions() { RunWizard(WizardPage::kOrganize1); }
void CStrandWnd::ProcessUpdateWizardInsrtructions() { RunWizard(WizardPage::kSchedule1); }
void CStrandWnd::ProcessFinalWizardInsrtructions() { RunWizard(WizardPage::kFinal); }

// Shows message-box pages until one chapter ends. Continue on a chapter's last page opens the real
// screen, and the next chapter is started from ReloadContent, not from this loop. An answer that
// is neither Exit, a usable Back nor Continue leaves without switching the wizard off.
void CStrandWnd::RunWizard(WizardPage page) {
  struct Page {
    WizardPage page;
    UINT type;
    UINT text;
    WizardPage back;  // the page itself when it offers no Back
  };
  static const Page kPages[] = {
      {WizardPage::kSubscription1, 12, IDS_WIZARD_SUBSCRIBE_1, WizardPage::kSubscription1},
      {WizardPage::kSubscription2, 13, IDS_WIZARD_SUBSCRIBE_2, WizardPage::kSubscription1},
      {WizardPage::kSubscription3, 13, IDS_WIZARD_SUBSCRIBE_3, WizardPage::kSubscription2},
      {WizardPage::kSubscription4, 13, IDS_WIZARD_SUBSCRIBE_4, WizardPage::kSubscription3},
      {WizardPage::kSubscription5, 13, IDS_WIZARD_SUBSCRIBE_5, WizardPage::kSubscription4},
      {WizardPage::kOrganize1, 12, IDS_WIZARD_ORGANIZE_1, WizardPage::kOrganize1},
      {WizardPage::kOrganize2, 13, IDS_WIZARD_ORGANIZE_2, WizardPage::kOrganize1},
      {WizardPage::kSchedule1, 12, IDS_WIZARD_SCHEDULE_1, WizardPage::kSchedule1},
      {WizardPage::kSchedule2, 13, IDS_WIZARD_SCHEDULE_2, WizardPage::kSchedule1},
      {WizardPage::kFinal, 14, IDS_WIZARD_FINAL, WizardPage::kFinal},
  };

  for (;;) {
    // The page's enum value is the table index, so the rows must stay in the order of WizardPage.
    // kOrganize1 is value 5 and has to be the sixth row.
    const Page& current = kPages[static_cast<int>(page)];
    CMessageBoxDlg box(current.type);
    box.SetOkCommand(0);
    box.SetFramed(true);
    const int answer = box.DoModal(ProductString(current.text), m_hWnd);
    if (page == WizardPage::kFinal) {
      // Cleared as the final page closes, whatever the answer.
      if (m_settings != nullptr) m_settings->SetNewRegistration(false);
    }

    if (answer == kExit) {
      if (page == WizardPage::kSubscription1 || page == WizardPage::kSubscription2) {
        // LoadWindow, which runs the subscriptions chapter, takes the wait cursor away again when
        // it ends.
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      }
      LoadList();
      if (page != WizardPage::kSchedule1) SetContentAreaFocus(false);
      // SetContentAreaFocus also switches the wizard off, but it returns early during the first
      // load and is skipped for kSchedule1. Clearing the flag here covers both cases.
      CAppSettings::SetWizardActive(false);
      return;
    }
    // Back on kSubscription3 leads to kSubscription2. A chapter's first page names itself, so Back
    // cannot lead into the chapter before.
    if (answer == kBack && current.back != page) {
      page = current.back;
      continue;
    }
    if (answer != kContinue) return;

    switch (page) {
      case WizardPage::kSubscription5:
        GoToPrefs();
        return;
      case WizardPage::kOrganize2:
        ShowMashupDlg();
        return;
      case WizardPage::kSchedule2:
        // A missing card skips the schedule screen but not the rest: the wizard is still active on
        // return, so ReloadContent goes on to the final page.
        if (IsStorageOK()) {
          if (Screens().syncSchedule) Screens().syncSchedule(m_hWnd);
        }
        return;
      case WizardPage::kFinal:
        // The wizard is over once its sync starts: the home page the sync
        // screen returns to shows the content, not the schedule chapter again.
        CAppSettings::SetWizardActive(false);
        DoSync(OBJID_EVERYTHING, true);
        return;
      default:
        // Stepping by one stays inside a chapter and inside the table, because each chapter's last
        // page has its own case above. From kSchedule1, value 7, it goes to kSchedule2, value 8.
        page = static_cast<WizardPage>(static_cast<int>(page) + 1);
        break;
    }
  }
}
