// The shell's own windows on every program's screen: the taskbar with the
// foreground window's title (and an "ok" for a full-screen dialog), the
// input-panel button (not on a Smartphone), and the wait cursor.
#include "shell/Chrome.h"

#include <cstring>
#include <mutex>

#include "aygshell/Shell.h"
#include "gdi/Screen.h"
#include "user/Dialogs.h"
#include "user/Window.h"

namespace ce::shell {
namespace {

using user::UiGuard;
using user::UiLock;

// Draws the shell's windows inside each program's own process and keeps them in step with its
// foreground window. InstallChrome hooks two observers: the top-level one calls Build when an
// ordinary window becomes visible, and both invalidate the taskbar so that its next paint reads
// the title and dialog state afresh. The window procedures keep no state of their own; the handles
// and the building flag are shared globals. A tap on the taskbar's "ok" goes through PressTitleOk,
// which posts IDOK to the dialog.
constexpr const WCHAR* kTaskbarClass = u"HHTaskBar";
constexpr const WCHAR* kSipClass = u"MS_SIPBUTTON";
constexpr const WCHAR* kSipChildClass = u"SIPBUTTONCHILD";
constexpr const WCHAR* kCursorClass = u"WaitCursor";

HWND g_taskbar = nullptr;
HWND g_sip = nullptr;
HWND g_cursor = nullptr;
// Set while Build or the foreground observer creates a window, so an observer that runs during the
// creation cannot start a second one before the handle is stored.
bool g_building = false;

// Turns a length at 96 dpi into device pixels, dropping the fraction: 26 stays 26 at 96 dpi and
// becomes 52 at 192.
int Scale(int v) { return v * gdi::Geometry().dpi / 96; }

// Made once, at the first paint, and shared by later ones, so a caller must not delete it.
HFONT TitleFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    // Nine points in pixels, with 36 added to round: at 96 dpi 900 / 72 gives 12. The minus sign
    // asks for character height, not cell height.
    lf.lfHeight = -(9 * gdi::Geometry().dpi + 36) / 72;
    lf.lfWeight = FW_BOLD;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// The foreground window of this program, when it is a dialog that covers
// the width of the screen: the taskbar offers it an "ok". A Smartphone has
// none: there its dialogs end through their soft keys.
HWND FullScreenDialog() {
  if (aygshell::IsSmartphone()) return nullptr;
  HWND fg = user::LocalForeground();
  // Held while the window's fields are read, since the raw pointer is only looked up, not owned.
  UiGuard lock(UiLock());
  user::Window* w = user::FindRaw(fg);
  if (!w || !w->dialog || !(w->style & WS_VISIBLE)) return nullptr;
  RECT r = user::ScreenRectOf(*w);
  if (aygshell::DoneButtonHidden(fg)) return nullptr;
  // Only the width counts: on a 240-pixel screen a dialog from 0 to 240 qualifies at any height,
  // one from 10 to 230 does not.
  return (r.left <= 0 && r.right >= gdi::Geometry().width) ? fg : nullptr;
}

// Serves both painting and hit testing. Screen and client coordinates agree because the taskbar
// sits at 0,0. At 96 dpi on a 240-pixel screen it spans 212 to 238.
RECT OkRect() {
  const auto& g = gdi::Geometry();
  int w = Scale(26);
  return {g.width - w - Scale(2), Scale(2), g.width - Scale(2), g.taskbarHeight - Scale(2)};
}

LRESULT CALLBACK TaskbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH back = CreateSolidBrush(RGB(0, 32, 96));
      FillRect(dc, &r, back);
      DeleteObject(back);
      std::u16string title;
      HWND fg = user::LocalForeground();
      if (fg && fg != hwnd) title = TitleOf(fg);
      SelectObject(dc, TitleFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      RECT text = r;
      text.left += Scale(6);
      HWND dialog = FullScreenDialog();
      RECT ok = OkRect();
      // The title stops short of the button when there is one, so a long text ends in an ellipsis
      // and does not run under "ok".
      text.right = (dialog ? ok.left : r.right) - Scale(4);
      DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
      if (dialog) {
        FrameRect(dc, &ok, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawTextW(dc, u"ok", 2, &ok, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the erase as done, because WM_PAINT fills the whole client area itself.
      return 1;
    case WM_LBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT ok = OkRect();
      if (HWND dialog = FullScreenDialog(); dialog && PtInRect(&ok, pt)) PressTitleOk();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK SipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    // A small keyboard.
    RECT key{r.left + Scale(4), r.top + Scale(7), r.right - Scale(4), r.bottom - Scale(7)};
    FrameRect(dc, &key, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // At 96 dpi the frame of a 26-pixel button runs from 4 to 22, so keys start at 7, 11, 15 and
    // 19, each two pixels wide.
    for (int x = key.left + Scale(3); x < key.right - Scale(2); x += Scale(4)) {
      RECT k{x, key.top + Scale(3), x + Scale(2), key.top + Scale(5)};
      FillRect(dc, &k, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CursorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A ring of dots, the device's busy sign.
    HBRUSH dot = CreateSolidBrush(RGB(0, 64, 160));
    HGDIOBJ old = SelectObject(dc, dot);
    SelectObject(dc, GetStockObject(NULL_PEN));
    int c = r.right / 2, radius = r.right / 2 - Scale(5), d = Scale(5);
    // Offsets in tenths of the radius, clockwise from the top; 7 stands for the diagonal's 0.707.
    // In a 32-pixel window the centre is 16 and the radius 11, so the second dot lies at 23, 9.
    static const int kDx[8] = {0, 7, 10, 7, 0, -7, -10, -7};
    static const int kDy[8] = {-10, -7, 0, 7, 10, 7, 0, -7};
    for (int i = 0; i < 8; ++i) {
      int x = c + kDx[i] * radius / 10, y = c + kDy[i] * radius / 10;
      Ellipse(dc, x - d / 2, y - d / 2, x + d / 2 + 1, y + d / 2 + 1);
    }
    // The brush must leave the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(dot);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Called before either creation path; the flag lets whichever comes first register all four
// classes. One structure is reused, so a field keeps its value until it is set again.
void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TaskbarProc;
    wc.lpszClassName = kTaskbarClass;
    user::RegisterSystemClass(wc);
    wc.lpfnWndProc = SipProc;
    wc.lpszClassName = kSipClass;
    user::RegisterSystemClass(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kSipChildClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    user::RegisterSystemClass(wc);
    wc.lpfnWndProc = CursorProc;
    wc.lpszClassName = kCursorClass;
    // Clears the brush left from the class before; CursorProc fills its own background.
    wc.hbrBackground = nullptr;
    user::RegisterSystemClass(wc);
  });
}

// The tool-window style also keeps the top-level observer from calling Build for a chrome window
// whose handle is not stored yet, which IsChrome cannot recognise.
constexpr DWORD kChromeEx = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

void Build() {
  // A Smartphone has no stylus and so no input panel: its bar holds only the
  // soft keys.
  const bool wantSip = !aygshell::IsSmartphone();
  // Each window is checked by itself, so one that was destroyed is made again while the other
  // stays.
  if (g_building || (IsWindow(g_taskbar) && (IsWindow(g_sip) || !wantSip))) return;
  g_building = true;
  RegisterClasses();
  const auto& g = gdi::Geometry();
  if (!IsWindow(g_taskbar)) {
    g_taskbar = CreateWindowExW(kChromeEx, kTaskbarClass, u"", WS_POPUP | WS_VISIBLE, 0, 0, g.width,
                                g.taskbarHeight, nullptr, nullptr, nullptr, nullptr);
  }
  if (wantSip && !IsWindow(g_sip)) {
    int w = Scale(26), h = g.menubarHeight;
    g_sip =
        CreateWindowExW(kChromeEx, kSipClass, kSipClass, WS_POPUP | WS_VISIBLE, (g.width - w) / 2,
                        g.height - h, w, h, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, kSipChildClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, g_sip, nullptr,
                    nullptr, nullptr);
    // The child paints nothing of its own: the button's picture shows.
    ShowWindow(GetWindow(g_sip, GW_CHILD), SW_HIDE);
  }
  g_building = false;
}

bool IsChrome(HWND hwnd) {
  // The null test comes first because handles not yet created are null and would match.
  return hwnd && (hwnd == g_taskbar || hwnd == g_sip || hwnd == g_cursor);
}

}  // namespace

// Returns a copy made under the lock, so callers can draw it after the lock is released; an
// unknown window gives an empty text.
std::u16string TitleOf(HWND hwnd) {
  UiGuard lock(UiLock());
  user::Window* w = user::FindRaw(hwnd);
  return w ? w->text : std::u16string();
}

HWND Taskbar() { return g_taskbar; }
HWND InputPanelButton() { return g_sip; }

// Looks the dialog up anew, so it does nothing and returns false when none qualifies. The command
// is posted, not sent, so the dialog handles it from its message loop.
bool PressTitleOk() {
  HWND dialog = FullScreenDialog();
  if (!dialog) return false;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return true;
}

void InstallChrome() {
  static std::once_flag once;
  std::call_once(once, [] {
    user::AddTopLevelObserver([](HWND hwnd) {
      if (IsChrome(hwnd)) return;
      // The chrome comes with the program's first window on screen.
      if (IsWindowVisible(hwnd) && !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
        Build();
      }
      if (IsWindow(g_taskbar)) InvalidateRect(g_taskbar, nullptr, FALSE);
    });
    user::AddForegroundObserver([](HWND) {
      if (IsWindow(g_taskbar)) InvalidateRect(g_taskbar, nullptr, FALSE);
      // The wait cursor is a small window in the middle of the screen.
      bool wait = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
      if (wait && !IsWindow(g_cursor) && !g_building) {
        g_building = true;
        RegisterClasses();
        const auto& g = gdi::Geometry();
        int s = Scale(32);
        g_cursor = CreateWindowExW(kChromeEx, kCursorClass, u"", WS_POPUP, (g.width - s) / 2,
                                   (g.height - s) / 2, s, s, nullptr, nullptr, nullptr, nullptr);
        // Created hidden and shown without activation, so the foreground window keeps its place.
        ShowWindow(g_cursor, SW_SHOWNA);
        g_building = false;
      } else if (!wait && IsWindow(g_cursor)) {
        HWND gone = g_cursor;
        // Forgotten before it is destroyed, so an observer that runs meanwhile does not destroy it
        // twice.
        g_cursor = nullptr;
        DestroyWindow(gone);
      }
    });
  });
}

}  // namespace ce::shell
