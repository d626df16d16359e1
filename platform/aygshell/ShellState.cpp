// What the shell shows follows the foreground window: its soft-key bar, and
// the taskbar and input-panel button unless that window asked to hide them
// (SHFullScreen). Full-screen dialogs, the Done button, the input panel and
// the Back key forwarder.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "aygshell/Shell.h"
#include "ce/aygshelltest.h"
#include "ce/lasterror.h"
#include "device/DeviceProfile.h"
#include "gdi/Screen.h"
#include "shell/Chrome.h"
#include "user/Window.h"

namespace ce::aygshell {
namespace {

using user::UiGuard;
using user::UiLock;

// Records what each window asks of the shell and applies the requests of the one in front. The SH
// calls store a request under UiLock; SyncNow then shows or hides the soft-key bars, the taskbar
// and the input-panel button to match. RequestSync has the same done later, by a message to a
// hidden worker window, and the foreground and top-level observers use it. Install sets up the
// observers and the worker, and without a worker RequestSync does nothing.
constexpr const WCHAR* kWorkerClass = u"AygShellWorker";
constexpr UINT kSync = WM_USER + 1;

// What a window asked of the shell while it is in front.
struct WindowRequests {
  bool hideTaskbar = false;
  bool hideInputButton = false;
  DWORD doneButton = 0;  // SHDB_* when the window set it
};

struct ShellState {
  std::map<HWND, WindowRequests> windows;
  HWND worker = nullptr;
  // True while a kSync message is waiting, so a burst of changes leads to one SyncNow.
  std::atomic<bool> syncPosted{false};
  // Set when Follow did the hiding, so that a taskbar the program hid itself is not brought back.
  bool taskbarHiddenByUs = false;
  bool buttonHiddenByUs = false;
  bool panelUp = false;
};

ShellState& State() {
  // Never freed, so calls made while the process shuts down still find it.
  static auto* state = new ShellState;
  return *state;
}

// Under UiLock: a window's requests, made on first use.
WindowRequests& RequestsOf(HWND hwnd) {
  auto& all = State().windows;
  // Records of windows that no longer exist are dropped on the way, which keeps the map from
  // growing. A later call may erase the entry, so use the returned reference only while the lock
  // is held.
  for (auto it = all.begin(); it != all.end();) {
    it = user::FindRaw(it->first) ? std::next(it) : all.erase(it);
  }
  return all[hwnd];
}

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSync) {
    // Cleared before the work, so a change that comes in during SyncNow posts a new message and is
    // not missed.
    State().syncPosted = false;
    SyncNow();
    return 0;
  }
  if (msg == WM_DESTROY) {
    // A request posted to it is lost with it.
    if (State().worker == hwnd) State().worker = nullptr;
    State().syncPosted = false;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A hidden window of the thread that first used the shell, which takes the
// requests to bring the shell in line.
void EnsureWorker() {
  if (IsWindow(State().worker)) return;
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WorkerProc;
    wc.lpszClassName = kWorkerClass;
    user::RegisterSystemClass(wc);
  });
  State().worker = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWorkerClass, u"", WS_POPUP,
                                   0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Shows or hides a shell window when the shell itself hid it, leaving alone
// what the program does with it.
void Follow(HWND window, bool hide, bool& hiddenByUs) {
  // With the window gone the mark is dropped too, or a new window in its place could be shown
  // without having been hidden here.
  if (!IsWindow(window)) {
    hiddenByUs = false;
    return;
  }
  // A window that is already hidden gets no mark, so it stays hidden when the request ends.
  if (hide && !hiddenByUs && IsWindowVisible(window)) {
    ShowWindow(window, SW_HIDE);
    hiddenByUs = true;
  } else if (!hide && hiddenByUs) {
    ShowWindow(window, SW_SHOWNA);
    hiddenByUs = false;
  }
}

}  // namespace

void Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterLibrary();
    RegisterMenuBarClass();
    user::AddForegroundObserver([](HWND) { RequestSync(); });
    user::AddTopLevelObserver([](HWND) { RequestSync(); });
  });
  // Outside the once block, because the worker can be destroyed with its thread and then has to be
  // made again, while the observers must be added only once.
  EnsureWorker();
}

void RequestSync() {
  ShellState& s = State();
  HWND worker = s.worker;
  // exchange sets the flag and returns its old value in one step, so of several threads only one
  // posts.
  if (!worker || s.syncPosted.exchange(true)) return;
  // Without this reset a failed post would leave the flag set, and later requests would be
  // dropped.
  if (!PostMessageW(worker, kSync, 0, 0)) s.syncPosted = false;
}

// Works in two steps: it decides under UiLock what should be visible, then calls ShowWindow with
// the lock released, as that runs window procedures.
void SyncNow() {
  HWND front = user::LocalForeground();
  std::vector<std::pair<HWND, bool>> bars;  // bar, shown
  bool hideTaskbar = false, hideButton = false;
  {
    UiGuard lock(UiLock());
    HWND frontBar = BarOf(front);
    user::Window* f = user::FindRaw(front);
    bool frontVisible = f && (f->style & WS_VISIBLE);
    for (const auto& w : user::TopLevels()) {
      user::Window* win = user::FindRaw(w);
      if (!win || win->cls->name != u"menu_worker") continue;
      bool hiddenBar = (BarFlags(w) & SHCMBF_HIDDEN) != 0;
      // At most one bar is marked as shown, the newest of the window in front. The others are
      // listed with false and get hidden below.
      bars.push_back({w, w == frontBar && frontVisible && !hiddenBar});
    }
    auto it = State().windows.find(front);
    // Requests of a front window that is not visible do not count, so what was hidden for it comes
    // back.
    if (it != State().windows.end() && frontVisible) {
      hideTaskbar = it->second.hideTaskbar;
      hideButton = it->second.hideInputButton;
    }
    // The bar's own flag hides the button even if its window asked through SHFullScreen to show
    // it.
    if (frontBar && frontVisible && (BarFlags(frontBar) & SHCMBF_HIDESIPBUTTON)) hideButton = true;
  }
  for (const auto& [bar, shown] : bars) {
    bool visible = (GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown && !visible) ShowWindow(bar, SW_SHOWNA);
    if (!shown && visible) ShowWindow(bar, SW_HIDE);
  }
  ShellState& s = State();
  Follow(shell::Taskbar(), hideTaskbar, s.taskbarHiddenByUs);
  Follow(shell::InputPanelButton(), hideButton, s.buttonHiddenByUs);
}

bool DoneButtonHidden(HWND dialog) {
  UiGuard lock(UiLock());
  auto it = State().windows.find(dialog);
  return it != State().windows.end() && it->second.doneButton == SHDB_HIDE;
}

bool IsSmartphone() { return device::Platform().smartphone; }

}  // namespace ce::aygshell

using namespace ce::aygshell;
using ce::user::UiGuard;
using ce::user::UiLock;

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) {
    // A bad window handle is reported ahead of a missing SHIDIM_FLAGS when both apply.
    SetLastError(info && !IsWindow(info->hDlg) ? ERROR_INVALID_WINDOW_HANDLE
                                               : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Install();
  HWND dlg = info->hDlg;
  DWORD flags = info->dwFlags;
  // The three sizing flags are treated alike: the dialog loses its frame and fills the work area.
  if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE));
    SetWindowLongW(dlg, GWL_STYLE, style & ~(WS_CAPTION | WS_BORDER | WS_DLGFRAME | WS_THICKFRAME));
    RECT wa = ce::gdi::Geometry().WorkArea();
    SetWindowPos(dlg, nullptr, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // For a dialog that already has a bar. One made below for SHIDIF_EMPTYMENU does this itself in
    // SHCreateMenuBar.
    KeepAboveBar(dlg);
  }
  if (flags & SHIDIF_DONEBUTTON) SHDoneButton(dlg, SHDB_SHOW);
  if (flags & SHIDIF_SIPDOWN) SHSipPreference(dlg, SIP_DOWN);
  if (flags & SHIDIF_EMPTYMENU) {
    SHMENUBARINFO mb{};
    mb.cbSize = sizeof mb;
    mb.hwndParent = dlg;
    mb.dwFlags = SHCMBF_EMPTYBAR;
    SHCreateMenuBar(&mb);
  }
  return TRUE;
}

BOOL SHDoneButton(HWND hwnd, DWORD state) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    UiGuard lock(UiLock());
    // The latest state is kept as given. DoneButtonHidden looks only for SHDB_HIDE, so a dialog
    // that never called this counts as showing its button.
    RequestsOf(hwnd).doneButton = state;
  }
  // The taskbar draws its "ok" again.
  ce::user::NotifyForegroundChanged(ce::user::LocalForeground());
  return TRUE;
}

BOOL SHFullScreen(HWND hwnd, DWORD state) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Install();
  {
    UiGuard lock(UiLock());
    WindowRequests& r = RequestsOf(hwnd);
    // Bits that are absent leave earlier requests as they were. If both the hide and the show bit
    // of a pair are given, show wins because it is tested last.
    if (state & SHFS_HIDETASKBAR) r.hideTaskbar = true;
    if (state & SHFS_SHOWTASKBAR) r.hideTaskbar = false;
    if (state & SHFS_HIDESIPBUTTON) r.hideInputButton = true;
    if (state & SHFS_SHOWSIPBUTTON) r.hideInputButton = false;
  }
  SyncNow();
  return TRUE;
}

BOOL SHSipPreference(HWND hwnd, SIPSTATE state) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only these four states do something; others leave the panel as it is and still return TRUE.
  if (state == SIP_UP || state == SIP_INPUTDIALOG) SipShowIM(SIPF_ON);
  if (state == SIP_DOWN || state == SIP_FORCEDOWN) SipShowIM(SIPF_OFF);
  return TRUE;
}

BOOL SipShowIM(DWORD flags) {
  UiGuard lock(UiLock());
  // Only the flag changes here; SipGetInfo and InputPanelUp report from it.
  State().panelUp = (flags & SIPF_ON) != 0;
  return TRUE;
}

DWORD SipStatus() { return SIP_STATUS_AVAILABLE; }

BOOL SipGetInfo(SIPINFO* info) {
  if (!info || info->cbSize < sizeof(SIPINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& g = ce::gdi::Geometry();
  bool up;
  {
    UiGuard lock(UiLock());
    up = State().panelUp;
  }
  // The panel, when up, takes the 80 pixels (at 96 dpi) above the soft keys.
  int panel = 80 * g.dpi / 96;
  info->fdwFlags = (up ? SIPF_ON : SIPF_OFF) | SIPF_DOCKED;
  // Filled in even while the panel is down. With a 320 high screen at 96 dpi and a 26 high bar,
  // the panel covers 214 to 294, and the visible desktop ends at 214 when it is up or 294 when it
  // is down.
  info->rcSipRect = {0, g.height - g.menubarHeight - panel, g.width, g.height - g.menubarHeight};
  info->rcVisibleDesktop = {0, g.taskbarHeight, g.width,
                            up ? info->rcSipRect.top : g.height - g.menubarHeight};
  info->dwImDataSize = 0;
  info->pvImData = nullptr;
  return TRUE;
}

void SHSendBackToFocusWindow(UINT msg, WPARAM, LPARAM lParam) {
  // Takes the WM_HOTKEY that BackKey posts to a bar's owner; other messages are ignored.
  if (msg != WM_HOTKEY || HIWORD(lParam) != VK_TBACK) return;
  HWND focus = GetFocus();
  if (!focus) return;
  // Posted, so that the loop turns the key into the character the field
  // takes.
  bool up = (LOWORD(lParam) & MOD_KEYUP) != 0;
  // VK_TBACK becomes VK_BACK. Both lParam values carry a repeat count of 1; the release also sets
  // the two top bits, which mark a key that was down and is now going up.
  PostMessageW(focus, up ? WM_KEYUP : WM_KEYDOWN, VK_BACK, up ? 0xC0000001 : 1);
}

namespace ce::uitest {

bool InputPanelUp() {
  UiGuard lock(UiLock());
  return aygshell::State().panelUp;
}

bool DoneButtonShown(HWND dialog) { return !aygshell::DoneButtonHidden(dialog); }

}  // namespace ce::uitest
