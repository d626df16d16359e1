/*
 * Runs the subscriptions screen around one list control that shows either the categories or the
 * widget rows of a category. Menu commands and keys become calls on the list, and the messages the
 * list sends back choose the matching menu bar and title. The list exists from OnInitDialog until
 * the destructor, and messages can arrive before that, which is why the handlers test it for null.
 * Done either steps back from the rows to the categories or writes the user's changes and closes
 * the dialog.
 */
#include "Mirevo/screens/CPrefsDlg.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/COrganizeDlg.h"
#include "Mirevo/screens/CSubscriptionListCtrl.h"
#include "Mirevo/screens/CSyncScheduleDlg.h"
#include "Mirevo/screens/CWidgetDetailDlg.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

namespace {

constexpr UINT IDS_SUBSCRIPTIONS = 301;
constexpr UINT IDS_MY_WIDGETS = 334;

}  // namespace

CPrefsDlg::CPrefsDlg(int mode, const WCHAR* categoryName, HWND owner)
    : CeDialog(IDD_SCREEN_LIST),
      m_widgetMenuId(IDM_PREFS_NOT_SUBSCRIBED),
      m_mode(mode),
      m_categoryName(categoryName),
      m_owner(owner) {
  m_title = m_categoryName.IsEmpty() ? LoadText(IDS_SUBSCRIPTIONS)
                                     : FormatText(IDS_MY_WIDGETS, m_categoryName);
}

// Both pointers belong to the dialog. They start as null, so a dialog that was never shown deletes
// nothing.
CPrefsDlg::~CPrefsDlg() {
  delete m_list;
  delete m_headerStrip;
}

SHORT CPrefsDlg::DoModal(HWND parent) {
  return static_cast<SHORT>(CeDialog::DoModal(IDD_SCREEN_LIST, parent));
}

// The ids are collected in Done, so before that the caller's vector is emptied and the answer is
// false.
bool CPrefsDlg::GetChangedWidgets(std::vector<CeString>& ids) const {
  ids = m_changedIds;
  return !ids.empty();
}

UINT CPrefsDlg::GetMenuBarId() const {
  // With no list yet the categories bar is chosen. The widget bar remembered in m_widgetMenuId
  // counts once the list has left category mode.
  if (m_list == nullptr || m_list->IsCategoryMode()) return IDM_PREFS_CATEGORIES;
  return m_widgetMenuId;
}

void CPrefsDlg::SetMenuForWidget(CStrandDef* widget) {
  // No widget is treated like one not subscribed. The id has to be set before RecreateMenuBar,
  // which reads it through GetMenuBarId.
  if (widget == nullptr || !widget->IsSubscribed()) {
    m_widgetMenuId = IDM_PREFS_NOT_SUBSCRIBED;
  } else {
    m_widgetMenuId = widget->HasPreferences() ? IDM_PREFS_WITH_SETTINGS : IDM_PREFS_SUBSCRIBED;
  }
  RecreateMenuBar();
}

void CPrefsDlg::RecreateMenuBar() {
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, GetMenuBarId(), false);
}

int CPrefsDlg::ShowWidgetDetail(CStrandDef* widget) {
  CWidgetDetailDlg detail;
  return detail.DoModal(widget, m_hWnd);
}

void CPrefsDlg::ShowTitle(const WCHAR* title) {
  // The title is kept even when there is no strip to show it, because OnInitDialog hands m_title
  // to the strip it attaches.
  m_title = title;
  if (m_headerStrip != nullptr) m_headerStrip->SetTitle(m_title);
}

void CPrefsDlg::ShowCategoryTitle() {
  if (m_list != nullptr) ShowTitle(FormatText(IDS_MY_WIDGETS, m_list->GetCategoryName()));
}

BOOL CPrefsDlg::OnInitDialog() {
  Scoper scope("CPrefsDlg::OnInitDialog()");
  LogUsage("subscriptions");
  TraceLog::Log(u"CPrefsDlg::Init", 1);
  ModifyStyle(0, kScreenStyleBit, 1);
  InitFullScreenDialog(m_hWnd);
  // The list is still null here, so this puts up the categories bar. The end of this method
  // replaces it when the list opens on widget rows.
  RecreateMenuBar();

  RECT client{};
  GetClientRect(&client);
  m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_HEADER_PLACEHOLDER, m_title, client.right);

  const RECT listRect =
      ScreenListRect(m_hWnd, client.top + kHeaderHeight, client.bottom - kHeaderHeight);
  // An empty name makes the list start with the categories. A single category gets its rows built
  // before the window is created and loaded.
  m_list = new CSubscriptionListCtrl(m_mode == kModeAllCategories ? u"" : m_categoryName);
  if (m_mode == kModeOneCategory) m_list->BuildWidgetRows();
  m_list->Create(m_hWnd, GetAppInstance(), listRect);
  // Subclassing needs the list's window handle, so it has to follow Create.
  m_keyForwarder.SubclassWindow(m_list->GetWindow());
  m_list->Move(listRect);
  m_list->Load(this);
  if (m_list->ShowsWidgetRows()) SetMenuForWidget(m_list->GetRow(m_list->GetSelection()));
  return TRUE;
}

void CPrefsDlg::OnOK() {
  // The list acts in both modes because its call stands first in the condition. The title changes
  // only in the all-categories mode, since a screen opened on one category already carries that
  // category's name.
  if (m_list != nullptr && m_list->ToggleSubscription(false, true, false) &&
      m_mode == kModeAllCategories) {
    ShowCategoryTitle();
  }
}

// Cancel takes the same way as the Done command, so it steps back from widget rows or saves and
// closes. It does not discard changes.
void CPrefsDlg::OnCancel() { PostMessage(WM_COMMAND, MAKEWPARAM(ID_PREFS_DONE, 0), 0); }

void CPrefsDlg::Done() {
  // In the all-categories mode the first Done on widget rows returns to the categories without
  // saving, and the next one saves and closes. In the one-category mode Done closes straight from
  // the rows.
  if (m_mode == kModeAllCategories && m_list != nullptr && m_list->ShowsWidgetRows()) {
    m_list->ShowCategories();
    ShowTitle(LoadText(IDS_SUBSCRIPTIONS));
    return;
  }
  TraceLog::Log(u"CPrefsDlg::Done Started", 1);
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  CStrandDefList* catalogue = nullptr;
  // A catalogue that cannot be loaded skips the writing below, but the screen still closes and the
  // changed ids are still collected.
  try {
    catalogue = CStrandDefList::GetInstance();
  } catch (const MVException&) {
    catalogue = nullptr;
  }
  // Only what the user changed here is written: a screen left without a
  // change writes nothing, whatever catalogue it was built from.
  if (catalogue != nullptr && m_list != nullptr && !m_list->GetUserChanges().empty()) {
    // A status another program stored while the screen was open stays,
    // with the user's changes over it.
    if (!catalogue->IsCurrent()) catalogue->ApplyStoredStatus(m_list->GetUserChanges());
    TraceLog::Log(u"CPrefsDlg::OnCommand Call save sub status", 1);
    catalogue->SaveSubStatus();
    m_list->Save();
  }
  // This stands outside the block that writes, so the caller gets the ids even when nothing could
  // be stored.
  if (m_list != nullptr) m_list->GetChangedIds(m_changedIds);
  EndDialog(IDOK);
  SetCursor(previous);
  TraceLog::Log(u"CPrefsDlg::Done Finished", 1);
}

void CPrefsDlg::Organize() {
  // The selection is an index taken before the organize page opens, because reloading the
  // categories rebuilds what it refers to.
  const SHORT selection = m_list != nullptr ? m_list->GetSelection() : 0;
  COrganizeDlg organize;
  organize.DoModal(m_hWnd);
  if (m_list == nullptr) return;
  m_list->ReloadCategories();
  m_list->SelectItem(selection);
}

LRESULT CPrefsDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  // A nonzero high word marks a control notification or an accelerator. These are left unhandled.
  if (HIWORD(wParam) != 0) return 0;
  *handled = true;
  switch (LOWORD(wParam)) {
    case ID_PREFS_DONE:
      Done();
      break;
    case ID_MANAGE_ALL_WIDGETS:
      if (m_list != nullptr && m_list->ShowsWidgetRows()) {
        // Changing the mode makes a later Done on widget rows return to the categories instead of
        // closing the screen.
        m_mode = kModeAllCategories;
        m_list->ShowCategories();
        ShowTitle(LoadText(IDS_SUBSCRIPTIONS));
      }
      break;
    case ID_SYNC_SCHEDULE: {
      CSyncScheduleDlg schedule;
      schedule.DoModal(m_hWnd);
      break;
    }
    case ID_ORGANIZE:
      Organize();
      break;
    // The three flags tell the list what is asked: all false subscribes, the first unsubscribes,
    // the second opens the detail and the third edits the settings. OnOK passes the same flags as
    // the detail command.
    case ID_SUBSCRIBE:
      if (m_list != nullptr) m_list->ToggleSubscription(false, false, false);
      break;
    case ID_UNSUBSCRIBE:
      if (m_list != nullptr) m_list->ToggleSubscription(true, false, false);
      break;
    case ID_EDIT_SETTINGS:
      if (m_list != nullptr) m_list->ToggleSubscription(false, false, true);
      break;
    case ID_WIDGET_DETAIL:
      if (m_list != nullptr) m_list->ToggleSubscription(false, true, false);
      break;
    // Takes back the true set before the switch, so that an unknown command is reported as not
    // handled.
    default:
      *handled = false;
      break;
  }
  return 0;
}

void CPrefsDlg::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  switch (vk) {
    case VK_RETURN:
      *handled = true;
      OnOK();
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      *handled = true;
      if (m_list != nullptr) m_list->OnKeyDown(static_cast<UINT>(vk), false, false);
      break;
    default:
      break;
  }
}

void CPrefsDlg::OnInitMenuPopup(HMENU menu) {
  // The wizard leads to these itself.
  if (!CAppSettings::IsWizardActive()) return;
  // Finding the items by command id also reaches into submenus, and a menu without them is left as
  // it is, so this can run for whichever popup opens.
  EnableMenuItem(menu, ID_SYNC_SCHEDULE, MF_BYCOMMAND | MF_GRAYED);
  EnableMenuItem(menu, ID_ORGANIZE, MF_BYCOMMAND | MF_GRAYED);
}

LRESULT CPrefsDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == WM_INITMENUPOPUP) {
    OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
    *handled = true;
  }
  return 0;
}

LRESULT CPrefsDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  LRESULT result = CeDialog::ProcessMessage(msg, wParam, lParam, handled);
  // The base class goes first and the list gets what it left unhandled. The switch below runs in
  // either case.
  if (!*handled && m_list != nullptr) {
    // The list's drawing, measuring and notifications.
    if (msg == WM_MEASUREITEM || msg == WM_DRAWITEM || msg == WM_NOTIFY) {
      result = m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
      *handled = true;
    } else if (msg == WM_DESTROY) {
      // The list hears of the destruction, but the message is not marked as handled, so its normal
      // processing goes on.
      m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
    }
  }
  switch (msg) {
    case WM_ACTIVATE:
      // A zero low word means the window is losing activation. Otherwise the focus goes to the
      // list, so that keys reach it.
      if (LOWORD(wParam) != 0 && m_list != nullptr) {
        m_list->SetFocus();
        *handled = true;
      }
      break;
    case WM_LIST_CTRL_SEL_CHANGED:
      if (m_list != nullptr && m_list->ShowsWidgetRows()) {
        // lParam carries the index of the newly selected row, and the menu bar follows that row's
        // widget.
        SetMenuForWidget(m_list->GetRow(static_cast<int>(lParam)));
      }
      *handled = true;
      break;
    case WM_SUBSCRIPTION_TOGGLED:
      if (m_mode == kModeAllCategories) ShowCategoryTitle();
      *handled = true;
      break;
    default:
      break;
  }
  return result;
}
