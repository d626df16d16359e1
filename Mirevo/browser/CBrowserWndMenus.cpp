// The browser's soft-key menus and commands: the menu adapted each time it
// opens (the Sync submenu, the page's own entries, the widget's
// preferences, Send to a Friend), and the commands behind it.
#include <string>
#include <vector>

#include "Mirevo/browser/CAboutDlg.h"
#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/ScreenDialogs.h"
#include "Mirevo/browser/SignOut.h"
#include "Mirevo/browser/WindowManager.h"
#include "Mirevo/resources/ResourceIds.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "model/MirevoData.h"
#include "model/Profile.h"
#include "model/Subscription.h"
#include "server/CSessionID.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncService.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitResourceIds.h"

namespace {

// String resource numbers, loaded from the application's module by ProductString; each has to
// match an entry in its string table.
constexpr UINT IDS_SEND_TO_FRIEND = 311;
constexpr UINT IDS_FOUND_WITH = 312;
constexpr UINT IDS_EMAIL_TEXT = 313;
constexpr UINT IDS_TEXT_MESSAGE_TEXT = 314;
constexpr UINT IDS_FOUND_WITH_TITLE = 316;
constexpr UINT IDS_SIGNED_IN_AS = 318;
constexpr UINT IDS_SIGN_OUT_QUESTION = 341;
constexpr UINT IDS_VIEW_SYNC_PROGRESS = 384;
constexpr UINT IDS_ALL_WIDGETS = 385;
constexpr UINT IDS_PREFERENCES = 390;
constexpr UINT IDS_THIS_CATEGORY_BLANK = 391;
constexpr UINT IDS_HOME_CHANGED = 392;
constexpr UINT IDS_NO_SUBSCRIPTION_CHANGE_WHILE_SYNCING = 396;
constexpr UINT IDS_WIDGETS_CHANGED = 397;
constexpr UINT IDS_NOT_SIGNED_IN = 398;
constexpr UINT IDS_ACCOUNT_ONLY = 406;
constexpr UINT IDS_SYNC = 407;
constexpr UINT IDS_SYNC_SCHEDULE = 443;
constexpr UINT IDS_UP = 444;
constexpr UINT IDS_BACK = 445;

CeString ProductString(UINT id) {
  CeString text;
  text.LoadString(id, GetAppInstance());
  return text;
}

// The resource text itself is the format string, so it has to take exactly one wide string
// argument.
CeString Formatted(UINT id, const WCHAR* argument) {
  CeString text;
  text.Format(ProductString(id), argument);
  return text;
}

// The Sync submenu as the windows build it, from the top.
HMENU MakeSyncMenu(bool viewSync, const WCHAR* widgetLabel, const WCHAR* categoryLabel) {
  HMENU sync = CreatePopupMenu();
  // Advances only when an entry is added, so positions have no gaps: the widget entry lands at 0,
  // or at 1 when the progress entry comes before it.
  UINT at = 0;
  auto add = [&](UINT id, const WCHAR* text) {
    InsertMenuW(sync, at++, MF_BYPOSITION | MF_STRING, id, text);
  };
  if (viewSync) add(ID_VIEW_SYNC_DLG, ProductString(IDS_VIEW_SYNC_PROGRESS));
  add(IDM_SYNC_THIS_WIDGET, widgetLabel);
  add(IDM_SYNC_THIS_CATEGORY, categoryLabel);
  add(IDM_SYNC_ALL, ProductString(IDS_ALL_WIDGETS));
  add(IDM_SYNC_ACCOUNT, ProductString(IDS_ACCOUNT_ONLY));
  add(ID_PREFS_ADV, ProductString(IDS_SYNC_SCHEDULE));
  // The caller has to hang this in a menu, which then destroys it along with itself; a popup that
  // is never attached would have to be destroyed by hand.
  return sync;
}

void ReplaceSyncMenu(HMENU menu, int position, HMENU sync) {
  // DeleteMenu also destroys the old popup, where RemoveMenu would leave its handle alive. The new
  // one goes in at the same position, its handle passed in place of an id.
  DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  InsertMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP,
              reinterpret_cast<UINT_PTR>(sync), ProductString(IDS_SYNC));
}

// Inserts an item right after the "Main Page" item, when the menu has one.
void InsertAfterMainPage(HMENU menu, UINT id, const WCHAR* text) {
  const int mainPage = FindMenuItemPos(menu, IDM_MAIN_PAGE);
  if (mainPage < 0) return;
  // Each insertion goes directly below "Main Page", so of two items added this way the later one
  // stands on top.
  InsertMenuW(menu, static_cast<UINT>(mainPage + 1), MF_BYPOSITION | MF_STRING, id, text);
}

}  // namespace

UINT CBrowserWnd::GetMenuBarID() {
  return m_launchType == MVBROWSER_LAUNCHTYPE_AD ? IDM_BROWSER_AD : IDM_BROWSER_WIDGET;
}

// "Up" only on a page of the widget's page tree; on any other page (an ad's
// landing page, a page out on the web) the key goes back to where the user
// came from.
void CBrowserWnd::UpdateMenuForNav() {
  // OnCommand makes the same test for IDM_BACK to choose between the parent page and ProcessBack.
  // The label and the action agree only while both tests stay alike.
  const bool canUp = m_currWidgetItem != nullptr;
  std::u16string line;
  TraceLog::Log(FormatString(line, u"CBrowserWnd::UpdateMenuForNav(): canUp == %d", canUp ? 1 : 0),
                3);
  if (GetMenuBar() == nullptr) return;
  // Caught here because the page events call this method too, and a key that cannot be relabelled
  // should not stop the handling of a page.
  try {
    SetMenuBarButtonText(GetMenuBar(), ProductString(canUp ? IDS_UP : IDS_BACK), IDM_BACK);
  } catch (const MVException& e) {
    TraceLog::LogException(u"CBrowserWnd::UpdateMenuForNav(): no Back key",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

// Adapts the menu step by step on each opening. The menu may still hold what the last opening put
// there, so each step replaces, relabels or deletes before it adds. Positions shift with each
// change and are looked up again rather than carried over.
void CBrowserWnd::ProcessMenuPopup(HMENU menu) {
  if (m_launchType != MVBROWSER_LAUNCHTYPE_STRAND || menu == nullptr) return;
  const bool viewSyncMenu = FindMenuItemPos(menu, ID_VIEW_SYNC_DLG) >= 0;

  CeString widgetLabel;
  CeString categoryLabel = ProductString(IDS_THIS_CATEGORY_BLANK);
  CeString settingsLabel;
  if (CStrandDef* widget = CurrentWidget()) {
    const CeString name = widget->GetName();
    if (name.GetLength() > kMaxMenuName) {
      // The three dots count towards the limit: if kMaxMenuName were 20, a name of 25 characters
      // would keep 17 and come out 20 long.
      std::u16string cut(static_cast<const WCHAR*>(name), kMaxMenuName - 3);
      widgetLabel = (cut + u"...").c_str();
    } else {
      widgetLabel = name;
    }
    categoryLabel.Empty();
    CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
    const int index =
        catalogue != nullptr ? catalogue->FindCategory(widget->GetCategoryName()) : -1;
    if (index >= 0) categoryLabel = catalogue->GetCategoryAt(index)->GetName();
    // Takes the full name, not the shortened one. Left empty, the label also serves below as the
    // sign that the widget has no preferences.
    if (widget->HasPreferences()) settingsLabel = name;
  }

  // With no sync running, the submenu is rebuilt without the progress entry, which also takes away
  // one left from an opening during a sync.
  if (!SyncClient().IsSyncing()) {
    const int position = FindSubMenuPos(menu, IDM_SYNC_ALL);
    if (position >= 0)
      ReplaceSyncMenu(menu, position, MakeSyncMenu(false, widgetLabel, categoryLabel));
  } else if (!viewSyncMenu) {
    EnableMenuItem(menu, ID_BROWSER_WIDGET_SETTINGS, MF_BYCOMMAND | MF_GRAYED);
    const int position = FindSubMenuPos(menu, IDM_SYNC_ALL);
    if (position >= 0)
      ReplaceSyncMenu(menu, position, MakeSyncMenu(true, widgetLabel, categoryLabel));
  }

  // Looked up after the submenu has been replaced; the page's own entries are built relative to
  // the place just above it.
  const int syncPosition = FindSubMenuPos(menu, IDM_SYNC_ALL);
  if (syncPosition >= 0) m_pageController.BuildMenu(menu, syncPosition - 1);

  // Has to follow BuildMenu, since entries added there can move this item.
  const int settingsPosition = FindMenuItemPos(menu, ID_BROWSER_WIDGET_SETTINGS);
  if (!settingsLabel.IsEmpty()) {
    settingsLabel += u" ";
    settingsLabel += ProductString(IDS_PREFERENCES);
    if (settingsPosition >= 0) {
      ReplaceMenuItem(menu, settingsLabel, static_cast<UINT>(settingsPosition),
                      ID_BROWSER_WIDGET_SETTINGS);
      EnableMenuItem(menu, ID_BROWSER_WIDGET_SETTINGS, MF_BYCOMMAND | MF_ENABLED);
    } else {
      InsertAfterMainPage(menu, ID_BROWSER_WIDGET_SETTINGS, settingsLabel);
    }
  } else if (settingsPosition >= 0) {
    // A widget without preferences offers none, whatever the menu held.
    DeleteMenu(menu, static_cast<UINT>(settingsPosition), MF_BYPOSITION);
  }

  // Removed on each opening and added again if it applies, so it does not appear twice and does
  // not outlast a page with a title. Deleting an item that is absent just fails without effect.
  DeleteMenu(menu, ID_BROWSER_SENDTOFRIEND, MF_BYCOMMAND);
  if (!m_pageTitle.IsEmpty() && FindMenuItemPos(menu, IDM_MAIN_PAGE) >= 0) {
    InsertAfterMainPage(menu, ID_BROWSER_SENDTOFRIEND, ProductString(IDS_SEND_TO_FRIEND));
    // A page with a title but no permalink shows the entry greyed, since SendToFriend has nothing
    // to send without the link.
    if (m_permalink.IsEmpty()) {
      EnableMenuItem(menu, ID_BROWSER_SENDTOFRIEND, MF_BYCOMMAND | MF_GRAYED);
    }
  }
}

// Fills in the title even when it returns null for a missing permalink. The pointer refers to
// m_permalink itself, which OnBeforeNavigate empties, so use or copy it before the next
// navigation.
const WCHAR* CBrowserWnd::CetCurrentPermalnk(CeString* title) {
  if (title != nullptr) *title = m_pageTitle;
  return m_permalink.IsEmpty() ? nullptr : static_cast<const WCHAR*>(m_permalink);
}

// Runs body, normally a modal screen, between the preparation for a dialog and the return of focus
// to the page. Results come back through variables the lambda captures by reference, so follow-up
// questions and restarts are handled after focus has been given back.
template <typename Body>
void CBrowserWnd::AroundDialog(Body body) {
  SetCursor(nullptr);
  PrepareForSyncDialog();
  body();
  SetContentAreaFocus(false);
}

// Offers a command to the base class first, then to the entries the page added, and last to the
// window's own switch; the first to take it ends the search. A case that finds nothing to do, such
// as settings without a current widget, still counts as handled.
LRESULT CBrowserWnd::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  Scoper scope("CBrowserWnd::OnCommand()");
  CBaseWindow::OnCommand(wParam, lParam, handled);
  if (*handled) return 0;
  const UINT id = LOWORD(wParam);
  if (m_pageController.OnCommand(id, this)) {
    *handled = true;
    return 0;
  }
  // A menu choice arrives with a high word of 0. Accelerators, which carry 1, and control
  // notifications with a nonzero code stop here.
  if (HIWORD(wParam) != 0) return 0;

  switch (id) {
    case IDM_EXIT:
      if (m_launchType == MVBROWSER_LAUNCHTYPE_STRAND && m_syncFlag != nullptr) {
        // Done before the quit message is posted, while the current widget can still be looked up.
        if (CStrandDef* widget = CurrentWidget()) m_syncFlag->UnlockSource(widget->GetId());
      }
      PostQuitMessage(0);
      break;
    case IDM_MAIN_PAGE:
      GoToMainCategories(0);
      break;
    case IDM_SUBSCRIPTIONS:
      GoToPrefs();
      break;
    case IDM_REGISTRATION:
      GoToRegistration();
      break;
    case IDM_BACK:
      if (IsWindowVisible() && !m_bExited) {
        if (m_currWidgetItem != nullptr) {
          NavigateTo(kParentPage);
        } else {
          ProcessBack();
        }
      }
      break;
    case ID_PREFS_ADV:
      AroundDialog([&] {
        if (Screens().syncSchedule) Screens().syncSchedule(m_focusChild);
      });
      break;
    case IDM_CHECK_FOR_UPDATES:
      if (Screens().checkForUpdates) Screens().checkForUpdates(m_hWnd);
      break;
    case IDM_SHOW_VERSION:
      GoToAbout();
      break;
    case ID_BROWSER_WIDGET_SETTINGS: {
      CStrandDef* widget = CurrentWidget();
      if (widget == nullptr) break;
      int result = 0;
      AroundDialog([&] {
        if (Screens().widgetItems) result = Screens().widgetItems(widget, m_focusChild);
      });
      if (result == kWidgetItemsUnsubscribed) {
        UnsubscribeCurrentWidget();
      } else if (result == kWidgetItemsSettingsChanged) {
        MarkWidgetSettingsChanged();
      }
      break;
    }
    case ID_VIEW_SYNC_DLG:
      // The sync may have ended between the opening of the menu and the choice; then nothing is
      // shown.
      if (SyncClient().IsSyncing()) {
        PrepareForSyncDialog();
        ShowSyncProgress();
        SetContentAreaFocus(false);
      }
      break;
    case ID_SHOW_MASHUP: {
      // Stays false when no such screen is set, and then the question below is not asked.
      bool changed = false;
      AroundDialog([&] {
        if (Screens().organize) changed = Screens().organize(m_focusChild);
      });
      if (changed && ShowMessageBox(ProductString(IDS_HOME_CHANGED), 3, -1) ==
                         CMessageBoxDlg::kAnswerSyncNow) {
        DoSync(OBJKIND_USER, true);
      }
      break;
    }
    case ID_OPTIONS_EDITMYACCOUNT:
      AroundDialog([&] {
        if (Screens().registration) Screens().registration(m_focusChild);
      });
      break;
    case ID_OPTIONS_SIGNINTOANOTHERACCOUNT: {
      int answer = 0;
      AroundDialog([&] {
        CMessageBoxDlg box(CMessageBoxDlg::kTypeOkCancel);
        box.SetOkCommand(CMD_OK_BUTTON);
        answer = box.DoModal(ProductString(IDS_SIGN_OUT_QUESTION), m_focusChild);
      });
      if (answer == CMessageBoxDlg::kAnswerOk) SignOutAndRestart(true);
      break;
    }
    case ID_BROWSER_SENDTOFRIEND:
      SendToFriend();
      break;
    default:
      // Returns with *handled still false, so an unknown command is not claimed.
      return 0;
  }
  *handled = true;
  return 0;
}

// Lets the user change subscriptions, then brings the window in line with the result: it goes home
// if the open widget was dropped, otherwise focus returns to the page. If something changed, it
// offers to sync just those changes. Nothing is opened while a sync runs.
void CBrowserWnd::GoToPrefs() {
  Scoper scope("CBrowserWnd::GoToPrefs()");
  if (SyncClient().IsSyncing()) {
    constexpr int kViewSync = 2;
    if (ShowMessageBox(ProductString(IDS_NO_SUBSCRIPTION_CHANGE_WHILE_SYNCING), 4, -1) !=
        kViewSync) {
      return;
    }
    ShowSyncProgress();
    // Asked again because the progress display can return while the sync is still going, and
    // subscriptions are not to change during one.
    if (SyncClient().IsSyncing()) return;
  }
  CStrandDef* widget = CurrentWidget();
  // With a widget open the screen gets mode 1 and the widget's category; without one, mode 0 and
  // an empty category.
  const int mode = widget != nullptr ? 1 : 0;
  const CeString category = widget != nullptr ? widget->GetCategoryName() : CeString();
  std::vector<CeString> changed;
  bool anyChanged = false;
  // The first half of AroundDialog is written out here because the second half depends on the
  // outcome: focus goes back to the page only if its widget is still subscribed.
  SetCursor(nullptr);
  PrepareForSyncDialog();
  if (Screens().subscriptions) {
    anyChanged = Screens().subscriptions(mode, category, m_hWnd, m_focusChild, changed);
  }

  bool stillSubscribed = true;
  // An id of 0 means no widget is open, and nothing needs looking up. Otherwise the subscription
  // is read again from the data, as the screen may just have removed it.
  if (GetCurrentWidget() != 0) {
    try {
      MirevoData data;
      Profile profile;
      data.GetProfileWithID(0, profile);
      Subscription subscription;
      stillSubscribed =
          data.GetSubscriptionWithWidgetID(GetCurrentWidget(), profile.GetId(), subscription);
    } catch (const MVException&) {
      // A failed lookup counts as still subscribed, so a data error does not send the user away
      // from the page.
      stillSubscribed = true;
    }
  }
  if (!stillSubscribed) {
    WindowManager::Instance()->Show(WindowManager::kHome, 1);
  } else {
    SetContentAreaFocus(false);
  }
  if (anyChanged &&
      ShowMessageBox(ProductString(IDS_WIDGETS_CHANGED), 3, -1) == CMessageBoxDlg::kAnswerSyncNow) {
    SyncSubscriptionChanges(changed);
  }
}

void CBrowserWnd::GoToRegistration() {
  int answer = 0;
  AroundDialog([&] {
    // A session alone says nothing: the device that never signed in holds
    // the fallback account's.
    CeString text;
    CeString email;
    if (CSessionID::IsUserSignedIn(&email)) {
      text = Formatted(IDS_SIGNED_IN_AS, email);
    } else {
      text = ProductString(IDS_NOT_SIGNED_IN);
    }
    CMessageBoxDlg box(CMessageBoxDlg::kTypeDoneOptions);
    answer = box.DoModal(text, m_focusChild);
    if (answer == CMessageBoxDlg::kAnswerEditAccount) {
      if (Screens().registration) Screens().registration(m_focusChild);
    } else if (answer == CMessageBoxDlg::kAnswerSignOut) {
      CMessageBoxDlg confirm(CMessageBoxDlg::kTypeOkCancel);
      // Reuses answer for the outcome: it remains kAnswerSignOut only if the user confirms and
      // turns to 0 otherwise. The sign-out itself waits until the dialogs are closed and
      // AroundDialog has returned.
      answer = confirm.DoModal(ProductString(IDS_SIGN_OUT_QUESTION), m_focusChild) ==
                       CMessageBoxDlg::kAnswerOk
                   ? CMessageBoxDlg::kAnswerSignOut
                   : 0;
    }
  });
  if (answer == CMessageBoxDlg::kAnswerSignOut) SignOutAndRestart(false);
}

void CBrowserWnd::GoToAbout() {
  AroundDialog([&] {
    CAboutDlg about;
    about.DoModal(m_focusChild);
  });
}

void CBrowserWnd::UnsubscribeCurrentWidget() {
  CStrandDef* widget = CurrentWidget();
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (widget == nullptr || catalogue == nullptr) return;
  // The flag is changed before SaveSubStatus, which would otherwise store the widget as still
  // subscribed. Its preference values are cleared as well, and the home window replaces the page
  // of a widget the user has just left.
  widget->SetSubscribed(false);
  if (CWidgetPrefs* prefs = widget->GetWidgetPrefs()) prefs->ClearPrefValues();
  TraceLog::Log(u"CBrowserWnd::OnCommand Call save sub status", 3);
  catalogue->SaveSubStatus();
  WindowManager::Instance()->Show(WindowManager::kHome, 2);
}

void CBrowserWnd::SendToFriend() {
  CeString title;
  const WCHAR* permalink = CetCurrentPermalnk(&title);
  // The menu greys the entry when there is no permalink; this check covers a command that arrives
  // all the same.
  if (permalink == nullptr) {
    TraceLog::Log(u"No permalink found on ID_BROWSER_SENDTOFRIEND command", 1);
    return;
  }
  SendToFriendRequest request;
  request.caption = ProductString(IDS_SEND_TO_FRIEND);
  // Formatting an empty title would leave a gap in the subject, so a page without one gets the
  // fixed text.
  request.subject =
      title.IsEmpty() ? ProductString(IDS_FOUND_WITH) : Formatted(IDS_FOUND_WITH_TITLE, title);
  // Both message bodies are built from the permalink before the dialog opens, so the request does
  // not depend on the pointer afterwards.
  request.emailBody = Formatted(IDS_EMAIL_TEXT, permalink);
  request.textMessageBody = Formatted(IDS_TEXT_MESSAGE_TEXT, permalink);
  request.attachmentPath = m_strCachedPage;
  AroundDialog([&] {
    if (Screens().sendToFriend) Screens().sendToFriend(request, m_hWnd);
  });
}
