// What a window does with the messages its procedure leaves alone.
#include <algorithm>

#include "ce/lasterror.h"
#include "user/Menus.h"
#include "user/Window.h"

using namespace ce::user;

namespace {

// Gives messages a window procedure leaves unhandled their default result, and holds the rectangle
// arithmetic and the device cursor. DefWindowProcW first offers mouse messages to the handlers in
// NonClientInputs, then a switch answers the rest, with 0 for a message it has no case for. Window
// text and the cursor handle are shared state, touched under UiLock. Notifications about a change
// go out after that lock is released. The rectangle functions share no state and return FALSE when
// a pointer they need is null.
HBRUSH ClassBrush(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  if (!w) return nullptr;
  HBRUSH b = w->cls->wc.hbrBackground;
  auto value = reinterpret_cast<uintptr_t>(b);
  // (HBRUSH)(COLOR_x + 1) names a system colour.
  if (value > 0 && value <= 40) return GetSysColorBrush(static_cast<int>(value - 1));
  return b;
}

}  // namespace

// The list is a function-local static, so it exists from the first call, even one made while
// another file's statics are being set up. Callers get a reference and can add handlers through
// it.
std::vector<NonClientInput>& ce::user::NonClientInputs() {
  static std::vector<NonClientInput> inputs;
  return inputs;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
    for (auto& input : NonClientInputs()) {
      // The first handler that returns true consumes the message, and later handlers don't see it.
      if (input(hwnd, msg, wParam, lParam)) return 0;
    }
  }
  switch (msg) {
    case WM_ERASEBKGND: {
      HBRUSH brush = ClassBrush(hwnd);
      // Returning 0 tells the sender that the background was not erased.
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_PAINT: {
      // BeginPaint validates the update region. Without this pair the window would stay invalid
      // and WM_PAINT would keep coming.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_CANCELMODE:
      EndMenuMode();
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SETTEXT: {
      UiGuard lock(UiLock());
      Window* w = FindOrFail(hwnd);
      if (!w) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      w->text.clear();
      if (text) {
        while (*text) w->text.push_back(*text++);
      }
      bool top = !w->parent;
      // `top` is read while the lock still protects the window; the notification then runs without
      // the lock.
      lock.unlock();
      if (top) NotifyTopLevelChanged(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      UiGuard lock(UiLock());
      Window* w = FindOrFail(hwnd);
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buffer || wParam == 0) return 0;
      // One place is kept for the terminator: with the text "Hello" and wParam 4, n is 3, the
      // buffer gets "Hel" and a zero, and 3 is returned. The test for wParam 0 above keeps wParam
      // - 1 from wrapping round.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy(w->text.begin(), w->text.begin() + n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      UiGuard lock(UiLock());
      Window* w = FindOrFail(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus already on this window or inside it is left where it is.
        if (!focus || (focus != hwnd && !IsChild(hwnd, focus))) SetFocus(hwnd);
      }
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      int back =
          edit ? COLOR_WINDOW : (msg == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : COLOR_STATIC);
      if (msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORMSGBOX) back = COLOR_STATIC;
      SetTextColor(dc, GetSysColor(edit ? COLOR_WINDOWTEXT : COLOR_STATICTEXT));
      SetBkColor(dc, GetSysColor(back));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
    }
    case WM_GETFONT:
    case WM_GETDLGCODE:
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_SETFONT:
      return 0;
  }
  return 0;
}

// Rectangles

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that just touch don't intersect: 0..10 and 10..20 give left 10 and right 10, which
  // is empty, so dst becomes all zeros.
  if (IsRectEmpty(&r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle adds nothing, whatever its coordinates. If both are empty, dst receives b
  // and the result is FALSE.
  if (IsRectEmpty(a)) return CopyRect(dst, b) && !IsRectEmpty(b);
  if (IsRectEmpty(b)) return CopyRect(dst, a);
  *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
          std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Working on copies lets dst be the same rectangle as a or b.
  RECT r = *a, i;
  if (IntersectRect(&i, a, b)) {
    // A cut is made just where the rest is still one rectangle, so the overlap must span the full
    // height or the full width. Taking 6..10 off 0..10 at full height leaves 0..6; a hole in the
    // middle or a bitten corner leaves a unchanged. If b covers a, left moves to right and the
    // result is empty.
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left)
        r.left = i.right;
      else if (i.right == r.right)
        r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top)
        r.top = i.bottom;
      else if (i.bottom == r.bottom)
        r.bottom = i.top;
    }
  }
  *dst = r;
  return !IsRectEmpty(&r);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
BOOL PtInRect(const RECT* r, POINT pt) {
  // Right and bottom are outside: a rectangle from 0 to 10 holds 9 but not 10.
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

// The cursor: one state for the device, none or wait, drawn by the shell.
namespace ce::user {
HCURSOR g_cursor = nullptr;
}

// The name or ordinal pointer itself serves as the handle. Nothing is loaded, and the same ordinal
// gives the same handle each time, which SetCursor's comparison relies on.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    UiGuard lock(UiLock());
    old = ce::user::g_cursor;
    ce::user::g_cursor = cursor;
  }
  // Setting the cursor that is already set sends no notification.
  if (old != cursor) NotifyForegroundChanged(LocalForeground());
  return old;
}

HCURSOR GetCursor() {
  UiGuard lock(UiLock());
  return ce::user::g_cursor;
}

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  UiGuard lock(UiLock());
  *pt = CurrentThread().last.pt;
  return TRUE;
}

BOOL MessageBeep(UINT) { return TRUE; }
