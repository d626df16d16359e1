// BUTTON: push buttons, check boxes and radio buttons, enough for dialogs.
#include <algorithm>

#include "controls/ControlState.h"
#include "controls/Controls.h"

namespace ce::controls {
namespace {

// Draws the buttons and turns a tap, the space bar or BM_CLICK into BN_CLICKED for the parent.
// ButtonProc takes the messages and keeps the font, check and pressed flag in a ButtonState that
// the window owns. Every way of clicking ends in Click, which updates the check and then tells the
// parent. Paint reads that state together with the window's current style, so the type can change
// while the window lives.
struct ButtonState : user::ControlState {
  HFONT font = nullptr;
  UINT check = BST_UNCHECKED;
  bool pushed = false;
};

bool IsCheck(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE;
}
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// The automatic types change their check before the notification, so a parent that sends
// BM_GETCHECK from its BN_CLICKED handler reads the new value. The plain types leave the check to
// the program, through BM_SETCHECK.
void Click(HWND hwnd) {
  DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  if (ButtonState* s = StateOf<ButtonState>(hwnd)) {
    if (type == BS_AUTOCHECKBOX) s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
    if (type == BS_AUTO3STATE) s->check = (s->check + 1) % 3;
    if (type == BS_AUTORADIOBUTTON) s->check = BST_CHECKED;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, BN_CLICKED);
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  ButtonState* s = StateOf<ButtonState>(hwnd);
  DWORD style = StyleOf(hwnd), type = style & BS_TYPEMASK;
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH brush = ParentColors(hwnd, dc, WM_CTLCOLORBTN);
  if (brush) FillRect(dc, &r, brush);
  HGDIOBJ old = s && s->font ? SelectObject(dc, s->font) : nullptr;
  WCHAR text[256];
  int n = GetWindowTextW(hwnd, text, 256);
  SetBkMode(dc, TRANSPARENT);
  if (IsCheck(type) || IsRadio(type)) {
    // At most 13 pixels, centred: in a height of 20 the box starts (20 - 13) / 2 = 3 pixels down,
    // and the mark, inset by 3, is 7 by 7.
    int box = std::min<int>(r.bottom - r.top, 13);
    RECT b{r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box, 0};
    b.bottom = b.top + box;
    FillRect(dc, &b, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FrameRect(dc, &b, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (s && s->check) {
      RECT mark = b;
      InflateRect(&mark, -3, -3);
      FillRect(dc, &mark, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    RECT t = r;
    t.left += box + 4;
    DrawTextW(dc, text, n, &t, DT_SINGLELINE | DT_VCENTER);
  } else if (type == BS_GROUPBOX) {
    RECT f = r;
    // The frame starts 6 pixels down so that the caption crosses its top edge; the opaque
    // background set below hides the line behind the letters.
    f.top += 6;
    FrameRect(dc, &f, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT t = r;
    t.left += 6;
    SetBkMode(dc, OPAQUE);
    DrawTextW(dc, text, n, &t, DT_SINGLELINE);
  } else {
    FillRect(dc, &r, GetSysColorBrush(s && s->pushed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    FrameRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (type == BS_DEFPUSHBUTTON) {
      RECT inner = r;
      InflateRect(&inner, -1, -1);
      FrameRect(dc, &inner, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, text, n, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  if (old) SelectObject(dc, old);
  if (GetFocus() == hwnd) {
    RECT f = r;
    InflateRect(&f, -2, -2);
    DrawFocusRect(dc, &f);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done, because Paint lays its own background; erasing separately would
      // flicker.
      return 1;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      if (ButtonState* s = StateOf<ButtonState>(hwnd)) s->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: {
      ButtonState* s = StateOf<ButtonState>(hwnd);
      return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    }
    case WM_LBUTTONDOWN:
      if (ButtonState* s = StateOf<ButtonState>(hwnd)) s->pushed = true;
      SetFocus(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      ButtonState* s = StateOf<ButtonState>(hwnd);
      bool was = s && s->pushed;
      // Cleared before Click, so the parent's handler finds the button released in BM_GETSTATE. A
      // release outside the client area, or without a press here, gives no click.
      if (s) s->pushed = false;
      RECT r;
      GetClientRect(hwnd, &r);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (was && PtInRect(&r, pt)) Click(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_KEYUP:
      if (wParam == VK_SPACE) Click(hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case BM_CLICK:
      Click(hwnd);
      return 0;
    case BM_GETCHECK: {
      ButtonState* s = StateOf<ButtonState>(hwnd);
      return s ? s->check : 0;
    }
    case BM_SETCHECK:
      if (ButtonState* s = StateOf<ButtonState>(hwnd)) s->check = static_cast<UINT>(wParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case BM_GETSTATE: {
      ButtonState* s = StateOf<ButtonState>(hwnd);
      if (!s) return 0;
      // The check (0 to 2) takes the low two bits, BST_PUSHED is 4 and BST_FOCUS 8, so the parts
      // never overlap: checked with the focus gives 9.
      return s->check | (s->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    }
    case BM_SETSTYLE:
      // Replaces the low word, which holds the BS_ bits, and keeps the WS_ bits above it, such as
      // WS_VISIBLE.
      SetWindowLongW(hwnd, GWL_STYLE, (StyleOf(hwnd) & ~0xFFFF) | (wParam & 0xFFFF));
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE: {
      DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
      // These codes let the dialog manager find the default button and move that role along with
      // the focus.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterButton() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ButtonProc;
  wc.lpszClassName = u"BUTTON";
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
