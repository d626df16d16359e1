// The browser window: creation, loading and unloading, the widget's locks,
// the sync-lock indicator, focus, keys and timers.
#include "Mirevo/browser/CBrowserWnd.h"

#include <string>

#include "Mirevo/browser/WindowManager.h"
#include "ce/htmlview.h"
#include "core/CFileMgr.h"
#include "core/DeviceInfo.h"
#include "core/MVException.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "sync/CAdRecord.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncService.h"
#include "ui/CeModule.h"
#include "ui/NavBar.h"

namespace {

constexpr const WCHAR* kContentClass = u"PIEHTML";
constexpr const WCHAR* kWebviewClass = u"Webview";
constexpr const WCHAR* kFieldClass = u"ATL:EDIT";
constexpr UINT IDS_WILL_CLOSE = 498;
constexpr UINT IDS_REGISTRATION_CHANGED = 441;

CeString ProductString(UINT id) {
  CeString text;
  text.LoadString(id, GetAppInstance());
  return text;
}

// Yields an empty string for a null window or a failed call, so callers can compare the result
// with a class name without checking the handle first.
std::u16string ClassOf(HWND hwnd) {
  WCHAR name[64] = {};
  if (hwnd == nullptr || GetClassNameW(hwnd, name, 63) == 0) return std::u16string();
  return name;
}

// The user data slot doubles as the hook mark: it holds the browser while a window is hooked and
// is zeroed by Unhook.
CBrowserWnd* BrowserOf(HWND hwnd) {
  return reinterpret_cast<CBrowserWnd*>(GetWindowLongW(hwnd, GWL_USERDATA));
}

WNDPROC FieldClassProc() {
  WNDCLASSW info{};
  return GetClassInfoW(nullptr, kFieldClass, &info) ? info.lpfnWndProc : nullptr;
}

// Hands a hooked window back to its own procedure and forgets the browser.
void Unhook(HWND hwnd, WNDPROC hook, WNDPROC own) {
  // The procedure is put back only while the browser's hook is still the outermost one. If someone
  // has hooked the window after it, overwriting the slot would cut that later hook out.
  if (own != nullptr && reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC)) == hook) {
    ::SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(own));
  }
  ::SetWindowLongW(hwnd, GWL_USERDATA, 0);
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

}  // namespace

CeString& CBrowserWnd::WidgetStartAddress() {
  static CeString address;
  return address;
}

CBrowserWnd::CBrowserWnd() {
  try {
    // The browser can run without the sync flag: a failure here leaves the pointer null, and the
    // later uses in this class test it first.
    m_syncFlag = CSyncFlag::GetInstance();
    if (m_syncFlag != nullptr) m_syncFlag->AddListener(this);
  } catch (const MVException&) {
    m_syncFlag = nullptr;
  }
}

CBrowserWnd::~CBrowserWnd() {
  // The lock's reader thread must not call a window that has gone.
  if (m_syncFlag != nullptr) m_syncFlag->RemoveListener(this);
  // Nor may the page's windows, which are destroyed after this one.
  UnsubclassHTML();
}

CStrandDef* CBrowserWnd::CurrentWidget() const {
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  return catalogue != nullptr ? catalogue->GetCurrentSource() : nullptr;
}

// Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
// present count of 0x10 give 32 ms.
DWORD CBrowserWnd::ElapsedSinceNavStart() const { return GetTickCount() - m_navStart; }

void CBrowserWnd::Navigate(const CeString& target, WPARAM flags) {
  ::SendMessageW(m_htmlControl, DTM_NAVIGATE, flags,
                 reinterpret_cast<LPARAM>(static_cast<const WCHAR*>(target)));
}

// Returns an empty string for an ad, a missing widget, an empty id or a failed folder lookup.
// IsWidgetPath depends on that, because it refuses every path when the folder is empty.
std::u16string CBrowserWnd::WidgetFolder() const {
  if (m_launchType != MVBROWSER_LAUNCHTYPE_STRAND) return std::u16string();
  CStrandDef* widget = CurrentWidget();
  if (widget == nullptr || widget->GetId().IsEmpty()) return std::u16string();
  std::u16string folder;
  try {
    mvpath().GetWidgetsDir(folder);
  } catch (const MVException&) {
    return std::u16string();
  }
  JoinPath(folder, widget->GetId());
  folder += u"\\";
  return folder;
}

namespace {

// A device path with "/" and "\" alike, A to Z in lower case and its "." and
// ".." steps resolved; empty when ".." would climb above the root.
std::u16string CanonicalPath(const WCHAR* path) {
  // For example "\Widgets/12\.\a\..\Index.html" collects "widgets" and "12", skips ".", adds "a"
  // and drops it again at "..", then adds "index.html", giving "\widgets\12\index.html".
  std::vector<std::u16string> parts;
  std::u16string part;
  auto flush = [&]() -> bool {
    if (part == u"..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      // Empty parts never get here, so doubled, leading and trailing separators leave no trace in
      // the result.
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (const WCHAR* c = path; c != nullptr && *c != 0; ++c) {
    WCHAR ch = *c;
    if (ch == u'/' || ch == u'\\') {
      if (!flush()) return std::u16string();
      continue;
    }
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<WCHAR>(ch - u'A' + u'a');
    part.push_back(ch);
  }
  // The last part has no separator after it to trigger the flush, so it is taken here; a final
  // ".." is resolved in the same way.
  if (!flush()) return std::u16string();
  std::u16string canonical;
  for (const std::u16string& p : parts) canonical += u"\\" + p;
  return canonical;
}

}  // namespace

// Both paths go through CanonicalPath first, so mixed separators, ASCII letter case or ".." steps
// can't make an outside path look like an inside one. The comparison is on text alone; the file
// need not exist.
bool CBrowserWnd::IsWidgetPath(const WCHAR* path) const {
  const std::u16string folder = CanonicalPath(WidgetFolder().c_str());
  const std::u16string canonical = CanonicalPath(path);
  if (folder.empty() || canonical.size() <= folder.size()) return false;
  // The separator test keeps a sibling with the same beginning out: "\widgets\123\index.html"
  // starts with "\widgets\12", but the next character is "3". The size check above makes this
  // index valid and also rules out the folder itself.
  return canonical.compare(0, folder.size(), folder) == 0 && canonical[folder.size()] == u'\\';
}

bool CBrowserWnd::Init() {
  if (m_hWnd != nullptr) return true;
  return CBaseWindow::Init();
}

LRESULT CBrowserWnd::OnCreate(CREATESTRUCTW* create, bool* handled) {
  Scoper scope("CBrowserWnd::OnCreate()");
  CBaseWindow::OnCreate(create, handled);
  ModifyStyle(0, WS_TABSTOP, 0);

  RECT client{};
  GetClientRect(&client);
  RECT strip = client;
  strip.bottom = strip.top + kHeaderHeight;
  auto* header = new NavBar(kHeaderImage, u"Mirevo", true);
  header->Create(GetAppInstance(), m_hWnd, strip);
  SetNavBar(header);

  // The control gets what the header strip and the menu bar leave: a client height of 268 with a
  // menu bar of 26 gives 268 - (26 + 20) = 222.
  const int height = client.bottom - client.top - (GetMenuBarHeight() + kHeaderHeight);
  m_htmlControl = CreateWindowExW(0, DISPLAYCLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, kHeaderHeight,
                                  client.right - client.left, height, m_hWnd, nullptr,
                                  GetAppInstance(), nullptr);
  m_focusChild = m_htmlControl;

  HWND content = ::GetWindow(m_htmlControl, GW_CHILD);
  if (content != nullptr) {
    // The original procedure and the user data must both be in place before the hook goes in,
    // since HtmlPieProc throws when it finds either one missing.
    m_childProc = reinterpret_cast<WNDPROC>(GetWindowLongW(content, GWL_WNDPROC));
    ::SetWindowLongW(content, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongW(content, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CBrowserWnd::HtmlPieProc));
  }
  return 1;
}

// Starts a show from a clean state, because the same window object serves one launch after
// another. It clears what the last page left, reads the launch record, then branches by launch
// type. Without a record the type is 0 and neither branch navigates, but the focus and the menu
// bar are still set up.
void CBrowserWnd::LoadWindow() {
  Scoper scope("CBrowserWnd::LoadWindow()");
  SetTimer(kWaitCursorTimer, kWaitCursorMs);
  m_rootPage.Empty();
  m_navState = kIdle;
  m_backPending = false;
  m_lastWidgetItem = m_currWidgetItem = nullptr;
  m_pageTree.Clear();
  // A lock still held would keep the widget from its next sync.
  if (GetReadLock() != nullptr) MirevoUserObject::ReadUnlock(GetReadLock());
  SetReadLock(nullptr);
  m_history.clear();
  m_bRenderPending = FALSE;
  m_bAddToHistory = TRUE;
  m_bExited = FALSE;
  m_leaving = FALSE;
  m_adCategoryTitle.Empty();
  m_live = FALSE;
  m_ad = nullptr;

  const BrowserLaunchInfo* record = m_launchRecord;
  m_launchType = record != nullptr ? record->launchType : 0;
  m_returnMode = record != nullptr ? record->returnMode : 0;
  std::u16string line;
  TraceLog::Log(FormatString(line, u"CBrowserWnd::LoadWindow() type %d", m_launchType), 3);
  SetCurrentWidget(0);
  SetCurrentCategory(0);
  NavBar* header = GetNavBar();

  if (m_launchType == MVBROWSER_LAUNCHTYPE_STRAND) {
    std::u16string start;
    NarrowToWide(start, record->startAddress);
    WidgetStartAddress() = start.c_str();
    if (header != nullptr) header->PopToRoot();
    if (CStrandDef* widget = CurrentWidget()) {
      m_live = widget->IsLive();
      if (header != nullptr) header->PushCategory(widget->GetCategoryName(), widget->GetName());
      SetCurrentWidget(MakeObjID(static_cast<DWORD>(widget->GetId().ToLong()), OBJKIND_WIDGET));
      SetCurrentCategory(
          MakeObjID(static_cast<DWORD>(widget->GetCategoryId().ToLong()), OBJKIND_CATEGORY));
      // The lock is taken before the control is told to load the page. Failing to get it does not
      // stop the show: the handle stays null, and SetContentAreaFocus tries again later.
      HANDLE lock = nullptr;
      try {
        lock = MirevoUserObject::ReadLock(GetCurrentWidget());
      } catch (const MVException&) {
        lock = nullptr;
      }
      SetReadLock(lock);
      if (lock == nullptr) TraceLog::Log(u"Failed to lock widget for viewing", 1);
      UserActivityLog(Narrow(widget->GetId()).c_str(), "enter", "", "", "");
    }
    if (m_live && header != nullptr) header->StartAnimation(NavBar::kSecondAnimation);
    Navigate(WidgetStartAddress(), kNavigateFlags);
  } else if (m_launchType == MVBROWSER_LAUNCHTYPE_AD && record->ad != nullptr) {
    m_ad = record->ad;
    // An empty title means the ad came from the category list; the header is then reset with a
    // null category below.
    if (record->title[0] != 0) m_adCategoryTitle = record->title;
    TraceLog::Log(u"Ad launch: history 0", 2);
    Navigate(m_ad->GetLandingUrl(), 0);
    if (m_ad->IsWebLanding()) {
      m_live = TRUE;
      if (header != nullptr) header->StartAnimation(NavBar::kSecondAnimation);
    }
    if (header != nullptr) {
      const CeString text = m_ad->GetText();
      header->Reset(
          m_adCategoryTitle.IsEmpty() ? nullptr : static_cast<const WCHAR*>(m_adCategoryTitle),
          text);
    }
  }

  ::SetFocus(m_htmlControl);
  if (m_syncFlag != nullptr) m_syncFlag->NotifyLockStatus();
  RecreateMenuBar();
}

// Counterpart of LoadWindow. It leaves m_bExited set until the next load, which keeps
// ReloadContent from navigating and WM_RESTORE_FOCUS from moving the focus while the browser is
// not on show.
void CBrowserWnd::UnloadWindow() {
  Scoper scope("CBrowserWnd::UnloadWindow()");
  SetCursor(nullptr);
  m_navState = kIdle;
  m_backPending = false;
  m_lastWidgetItem = m_currWidgetItem = nullptr;
  m_pageTree.Clear();

  if (m_launchType == MVBROWSER_LAUNCHTYPE_STRAND && m_syncFlag != nullptr) {
    if (CStrandDef* widget = CurrentWidget()) {
      CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
      CStrandDef* syncing = catalogue != nullptr ? catalogue->GetSyncingSource() : nullptr;
      // The program's own sync of this widget holds the source lock now.
      const bool heldBySync = m_syncFlag->IsSyncLocked() != CSyncFlag::kFree &&
                              syncing != nullptr && syncing->GetId() == widget->GetId();
      if (!heldBySync) m_syncFlag->UnlockSource(widget->GetId());
    }
  }
  if (m_live && GetNavBar() != nullptr) GetNavBar()->StopAnimation();
  ::SendMessageW(m_htmlControl, DTM_CLEAR, 0, 0);
  m_history.clear();
  m_bExited = TRUE;
  // Given up only after the control has been told to clear the page, so the widget stays locked
  // for as long as it is displayed.
  if (GetReadLock() != nullptr) {
    MirevoUserObject::ReadUnlock(GetReadLock());
    SetReadLock(nullptr);
  }
}

void CBrowserWnd::ReloadContent() {
  Scoper scope("CBrowserWnd::ReloadContent()");
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  // Subscription states are refreshed even when an ad is showing or the browser has been left;
  // only the steps after the next test concern the widget on screen.
  catalogue->LoadSubStatus();
  if (m_launchType != MVBROWSER_LAUNCHTYPE_STRAND || m_bExited) return;
  m_history.clear();
  CStrandDef* widget = catalogue->GetCurrentSource();
  if (widget == nullptr) return;
  if (!widget->IsSubscribed()) {
    // Posted rather than sent, so this method and its caller finish before the browser is left.
    PostMessage(WM_GO_HOME, 2, 0);
    return;
  }
  if (!widget->HasContentFolder()) {
    widget->PrepareContentFolder();
    // Preparing the folder may not have worked, so it is checked again; without a folder the page
    // on screen stays as it is.
    if (!widget->HasContentFolder()) return;
  }

  CeString address;
  CeString script;
  // A result of 0 means the widget has a page script, and the address comes from that script.
  // Otherwise the widget's index page is used.
  if (widget->GetPageScript(script) == 0) {
    CStrandDef::ExtractOpenUrl(script, address);
  } else {
    std::u16string path;
    try {
      mvpath().GetWidgetsDir(path);
    } catch (const MVException&) {
      return;
    }
    JoinPath(path, widget->GetId());
    JoinPath(path, CStrandDef::kIndexPage);
    CFileMgr page;
    // The file is opened only to learn whether it can be read. If it can't, a placeholder page is
    // requested, and the same address is used in both cases.
    if (page.Open(path.c_str(), CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) {
      widget->CreatePlaceholderPage();
    } else {
      page.Close();
    }
    address = u"file://";
    address += path.c_str();
  }
  WidgetStartAddress() = address;
  Navigate(address, kNavigateFlags);
}

void CBrowserWnd::OnPaint(bool* handled) {
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue != nullptr && catalogue->IsSourceRemoved()) {
    // Cleared before the message goes out: SendMessage runs the handler at once, and a repaint
    // during it would otherwise start the trip home a second time.
    catalogue->ClearSourceRemoved();
    SendMessage(WM_GO_HOME, 0, 0);
  }
}

void CBrowserWnd::OnClose(bool* handled) {
  ShowMessageBox(ProductString(IDS_WILL_CLOSE), 1, -1);
  // Ends the thread's message loop instead of destroying the window here, so the shutdown goes on
  // from wherever that loop returns.
  PostQuitMessage(0);
  *handled = true;
}

// Keeps the focus window across a dialog; the WM_RESTORE_FOCUS handler prefers this saved window
// over the current m_focusChild.
void CBrowserWnd::PrepareForSyncDialog() { m_savedFocus = m_focusChild; }

void CBrowserWnd::SetContentAreaFocus(bool reload) {
  bool newContent = false;
  // The pending flag is consulted only when the caller has not already asked for a reload, so the
  // content is reloaded at most once per call.
  if (!reload) newContent = SyncService::GetInstance().TakePendingFlag();
  if (reload || newContent) ReloadContent();
  // Makes up for a lock that could not be had earlier. An ad has no current widget, so nothing is
  // locked for it.
  if (GetReadLock() == nullptr && GetCurrentWidget() != 0) {
    try {
      SetReadLock(MirevoUserObject::ReadLock(GetCurrentWidget()));
    } catch (const MVException&) {
      SetReadLock(nullptr);
    }
  }
  PostMessage(WM_RESTORE_FOCUS, 0, 0);
}

// May run on the lock's reader thread, so it touches no browser state and posts the news to the
// window's own thread, where OnMessage passes it to ProcessLockStatus. News that arrives while
// another window type is current is dropped.
void CBrowserWnd::LockStatus(LONG state, SHORT reason) {
  if (WindowManager::CurrentType() != WindowManager::kBrowser) return;
  ::PostMessageW(m_hWnd, WM_LOCK_STATUS, static_cast<WPARAM>(state),
                 static_cast<LPARAM>(static_cast<SHORT>(reason)));
}

void CBrowserWnd::ProcessLockStatus(LONG state) {
  NavBar* header = GetNavBar();
  // Only changes count: busy, busy, free starts the sync animation once and stops it once. As
  // stopping it would also leave a live page without its animation, that one is started again
  // afterwards.
  if (state == CSyncFlag::kFree) {
    if (!m_syncIndicator) return;
    m_syncIndicator = false;
    if (header != nullptr) {
      header->StopAnimation();
      if (m_live) header->StartAnimation(NavBar::kSecondAnimation);
    }
  } else if (!m_syncIndicator) {
    if (header != nullptr) header->StartAnimation(NavBar::kSyncAnimation);
    m_syncIndicator = true;
  }
}

void CBrowserWnd::OnTimer(UINT_PTR id, bool* handled) {
  if (id == kWaitCursorTimer) {
    // Windows timers repeat until killed, and this one is meant to fire once per load. The wait
    // cursor appears only if the navigation is still not idle after 500 ms and the browser is in
    // the foreground.
    KillTimer(kWaitCursorTimer);
    if (m_navState != kIdle && GetForegroundWindow() == m_hWnd) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    *handled = true;
    return;
  }
  if (id == kIgnoredTimer) return;
  CBaseWindow::OnTimer(id, handled);
}

LRESULT CBrowserWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (msg) {
    case WM_GO_HOME:
      GoToMainCategories(static_cast<DWORD>(wParam));
      *handled = true;
      return 0;
    case WM_LOCK_STATUS:
      ProcessLockStatus(static_cast<LONG>(wParam));
      *handled = true;
      return 0;
    case WM_PAGE_TURN:
      NavigateTo(static_cast<int>(wParam));
      *handled = true;
      return 0;
    case WM_RESTORE_FOCUS:
      // The message is posted, so it can arrive after UnloadWindow; the focus must not be pulled
      // back into a browser that has been left.
      if (!m_bExited) {
        HWND target = m_savedFocus != nullptr   ? m_savedFocus
                      : m_focusChild != nullptr ? m_focusChild
                                                : m_htmlControl;
        ::SetFocus(target);
      }
      *handled = true;
      return 0;
    case NavBar::MM_NAV_SELECTED:
      switch (wParam) {
        case NavBar::kZoneRoot:
          WindowManager::Instance()->Show(WindowManager::kHome, 0);
          break;
        case NavBar::kZoneCategory:
          WindowManager::Instance()->Show(WindowManager::kHome, 1);
          break;
        case NavBar::kZoneTitle:
          NavigateTo(kStartPage);
          break;
        case NavBar::kZoneAnimation:
          ShowSyncProgress();
          break;
        default:
          break;
      }
      *handled = true;
      return 0;
    case kCardRemovedMessage:
      OnCardRemoval();
      *handled = true;
      return 0;
    case WM_ACTIVATE: {
      if (m_settings != nullptr && m_settings->IsNewRegistration()) {
        // Reset before the question is shown, because the message box itself causes activation
        // changes that bring control back here; with the flag still set the question would be
        // asked again.
        m_settings->SetNewRegistration(false);
        if (!CAppSettings::IsWizardActive() &&
            ShowMessageBox(ProductString(IDS_REGISTRATION_CHANGED), 3, -1) == 4) {
          DoSync(OBJKIND_USER, true);
        }
      }
      if (LOWORD(wParam) != 0) {
        ::SetFocus(m_htmlControl);
        *handled = true;
      }
      return 0;
    }
    case WM_SETFOCUS:
      m_focusChild = m_htmlControl;
      return 0;
    case WM_HOTKEY: {
      const bool keyUp = (LOWORD(lParam) & 0x1000) != 0;
      if (keyUp || !IsSmartphone() || !IsWindowVisible() || HIWORD(lParam) != VK_ESCAPE) return 0;
      HWND content = ::GetWindow(m_htmlControl, GW_CHILD);
      // The Back key has two meanings: inside a text field it deletes a character, anywhere else
      // it goes back a page. The loop finds out whether the focused window is one of the page's
      // edit fields.
      bool fieldFocused = false;
      if (ClassOf(m_htmlControl) == DISPLAYCLASS && ClassOf(content) == kContentClass) {
        HWND focus = GetFocus();
        for (HWND child = ::GetWindow(content, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
          if (child == focus && ClassOf(child) == kFieldClass) fieldFocused = true;
        }
      }
      if (fieldFocused) {
        // Passed on as a press and release of Backspace, which the system delivers to the focused
        // field like real typing.
        keybd_event(VK_BACK, 0, 0, 0);
        keybd_event(VK_BACK, 0, KEYEVENTF_KEYUP, 0);
      } else {
        ProcessBack();
      }
      *handled = true;
      return 0;
    }
    case WM_INITMENUPOPUP:
      ProcessMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    default:
      return 0;
  }
}

// Rebuilds both lists from the fields present and visible now, so fields of an earlier page drop
// out. The lists run in parallel: entry i of m_editProcs is the original procedure of entry i of
// m_editFields, and they must be filled and replaced together.
void CBrowserWnd::SubclassHTML() {
  std::vector<HWND> fields;
  std::vector<WNDPROC> procs;
  HWND content = ::GetWindow(m_htmlControl, GW_CHILD);
  const std::u16string contentClass = ClassOf(content);
  if (ClassOf(m_htmlControl) == DISPLAYCLASS &&
      (contentClass == kContentClass || contentClass == kWebviewClass)) {
    for (HWND child = ::GetWindow(content, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (ClassOf(child) != kFieldClass || !::IsWindowVisible(child)) continue;
      // Reading the procedure of a hooked field would return EditWndProc itself, and forwarding
      // messages to that would recurse without end. The entry is therefore carried over from the
      // old lists.
      if (BrowserOf(child) == this) {
        // Hooked before: its own procedure is still the one kept then.
        for (size_t i = 0; i < m_editFields.size(); ++i) {
          if (m_editFields[i] == child) {
            fields.push_back(child);
            procs.push_back(m_editProcs[i]);
          }
        }
        continue;
      }
      fields.push_back(child);
      procs.push_back(reinterpret_cast<WNDPROC>(GetWindowLongW(child, GWL_WNDPROC)));
      ::SetWindowLongW(child, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
      ::SetWindowLongW(child, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CBrowserWnd::EditWndProc));
    }
  }
  m_editFields = std::move(fields);
  m_editProcs = std::move(procs);
}

void CBrowserWnd::UnsubclassHTML() {
  // The control may never have been created or may already be destroyed; either way there is
  // nothing left to unhook.
  if (m_htmlControl == nullptr || !::IsWindow(m_htmlControl)) return;
  HWND content = ::GetWindow(m_htmlControl, GW_CHILD);
  if (content == nullptr) return;
  // Every field hooked on any pass, also one the lists dropped since.
  for (HWND child = ::GetWindow(content, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (BrowserOf(child) != this) continue;
    WNDPROC own = nullptr;
    for (size_t i = 0; i < m_editFields.size(); ++i) {
      if (m_editFields[i] == child) own = m_editProcs[i];
    }
    // A field that has dropped out of the lists has no saved procedure any more, so it gets the
    // one registered for its window class.
    Unhook(child, &CBrowserWnd::EditWndProc, own != nullptr ? own : FieldClassProc());
  }
  m_editFields.clear();
  m_editProcs.clear();
  if (BrowserOf(content) == this) Unhook(content, &CBrowserWnd::HtmlPieProc, m_childProc);
}

LRESULT CALLBACK CBrowserWnd::HtmlPieProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CBrowserWnd* browser = BrowserOf(hwnd);
  if (browser == nullptr || browser->m_childProc == nullptr) {
    TraceLog::Log(u"CBrowserWnd::HtmlPieProc() couldn't get 'me' or orig proc from user data", 1);
    throw MVException(MVERR_HTMLVIEW_SUBCLASS, 0);
  }
  if (msg == WM_SETFOCUS) browser->m_focusChild = browser->m_htmlControl;
  // The page sees the key first. Left and right turn the page only when its procedure returns 0,
  // and the turn is posted so that the control has finished with the key before a new navigation
  // begins.
  const LRESULT result = CallWindowProcW(browser->m_childProc, hwnd, msg, wParam, lParam);
  if (msg == WM_KEYDOWN && result == 0 && (wParam == VK_RIGHT || wParam == VK_LEFT)) {
    ::PostMessageW(browser->m_hWnd, WM_PAGE_TURN, wParam == VK_RIGHT ? kNextPage : kPreviousPage,
                   0);
  }
  return result;
}

LRESULT CALLBACK CBrowserWnd::EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CBrowserWnd* browser = BrowserOf(hwnd);
  WNDPROC saved = nullptr;
  if (browser != nullptr) {
    for (size_t i = 0; i < browser->m_editFields.size(); ++i) {
      if (browser->m_editFields[i] == hwnd) saved = browser->m_editProcs[i];
    }
    // Remembers the field itself, not the control, so that restoring the focus after a dialog puts
    // the user back into the same field.
    if (msg == WM_SETFOCUS) browser->m_focusChild = hwnd;
    // Runs before the field's own procedure, so a key that ProcessKeyEvent claims never reaches
    // the field.
    if (msg == WM_KEYDOWN && browser->ProcessKeyEvent(hwnd, wParam)) return 0;
  }
  // A field of an earlier page that the lists no longer hold: its class's
  // own procedure serves it.
  if (saved == nullptr) saved = FieldClassProc();
  return saved != nullptr ? CallWindowProcW(saved, hwnd, msg, wParam, lParam)
                          : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Up, Down and Enter take the focus out of the field and back to the HTML control, and the key
// press is used up by that. Every other key returns false and goes on to the field as normal
// input.
bool CBrowserWnd::ProcessKeyEvent(HWND field, WPARAM key) {
  if (key != VK_DOWN && key != VK_UP && key != VK_RETURN) return false;
  ::SetFocus(m_htmlControl);
  return true;
}
