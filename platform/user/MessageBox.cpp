// MessageBoxW: a modal box with its own loop, usable from anywhere (with or
// without an owner, inside painting, inside other modal loops).
#include "user/MessageBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crt/Utf16.h"
#include "gdi/Screen.h"
#include "user/Window.h"

namespace ce::user {
namespace {

// Shows a modal box and runs its own message loop until the box is answered. MessageBoxW builds
// the state, measures it, creates the window, hands the state over to it and then dispatches
// messages. Keys, taps and close requests reach the window procedure, which calls Finish; that
// stores the answer and wakes the loop. Painting and hit testing both measure with the client
// width, so a tap lands on the button that was drawn. The list of open boxes is shared between
// threads and is read and changed under UiLock.
struct Button {
  int id;
  const WCHAR* label;
};

struct BoxState : ControlState {
  std::u16string text, caption;
  UINT type = 0;
  std::vector<Button> buttons;
  int focus = 0;  // index into buttons
  int result = 0;
  bool done = false;
  int pressed = -1;
};

std::vector<HWND>& OpenBoxes() {
  static std::vector<HWND> boxes;
  return boxes;
}

// The order is both the order on screen and the one the default button is counted in. An unknown
// type gets a lone OK, so the list is never empty; the focus arithmetic, which divides by its
// size, depends on that.
std::vector<Button> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
      return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
  }
  return {{IDOK, u"OK"}};
}

int Scale(int v) { return v * gdi::Geometry().dpi / 96; }

HFONT BoxFont(bool bold) {
  static HFONT fonts[2] = {};
  HFONT& f = fonts[bold ? 1 : 0];
  if (!f) {
    LOGFONTW lf{};
    // Nine points in pixels, with 36 as half of 72 to round to the nearest; a negative height asks
    // for character height, not cell height. At 96 dpi: -(864 + 36) / 72 = -12.
    lf.lfHeight = -(9 * gdi::Geometry().dpi + 36) / 72;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    f = CreateFontIndirectW(&lf);
  }
  return f;
}

// The cast is unchecked, so the handle must be a message box's. Null for a window that is gone,
// and while CreateWindowExW still runs, as the state is attached after it; hence the null tests in
// the handlers.
BoxState* StateOf(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  return w ? static_cast<BoxState*>(w->control.get()) : nullptr;
}

struct Layout {
  RECT band, icon, text;
  std::vector<RECT> buttons;
  int height;
};

// Needs no window, so the box can be sized before it is created. The rectangles are in client
// coordinates, and the buttons have the same indexes as in the state.
Layout Measure(const BoxState& s, int width) {
  Layout l{};
  int margin = Scale(8);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, BoxFont(true));
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  l.band = {0, 0, width, tm.tmHeight + Scale(6)};
  bool icon = (s.type & MB_ICONMASK) != 0;
  int iconSize = Scale(32);
  int top = l.band.bottom + margin;
  l.icon = icon ? RECT{margin, top, margin + iconSize, top + iconSize} : RECT{0, top, 0, top};
  int textLeft = icon ? l.icon.right + margin : margin;
  SelectObject(dc, BoxFont(false));
  RECT t{textLeft, top, width - margin, top};
  // DT_CALCRECT draws nothing: it sets the bottom and may also change the right edge, which is why
  // the full width is put back afterwards.
  DrawTextW(dc, s.text.c_str(), static_cast<int>(s.text.size()), &t,
            DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  t.right = width - margin;
  l.text = t;
  DeleteDC(dc);
  int contentBottom = std::max(l.text.bottom, l.icon.bottom);
  int bw = Scale(56), bh = Scale(22), gap = Scale(8);
  int n = static_cast<int>(s.buttons.size());
  int total = n * bw + (n - 1) * gap;
  // Centres the row. At 96 dpi three buttons take 3 * 56 + 2 * 8 = 184; in a width of 224 they
  // start at 20, 84 and 148.
  int x = (width - total) / 2, y = contentBottom + margin;
  for (int i = 0; i < n; ++i)
    l.buttons.push_back({x + i * (bw + gap), y, x + i * (bw + gap) + bw, y + bh});
  l.height = y + bh + margin + 2;
  return l;
}

void DrawIcon(HDC dc, const RECT& r, UINT type) {
  COLORREF fill;
  const WCHAR* mark;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      fill = RGB(200, 0, 0);
      mark = u"X";
      break;
    case MB_ICONQUESTION:
      fill = RGB(0, 0, 160);
      mark = u"?";
      break;
    case MB_ICONEXCLAMATION:
      fill = RGB(230, 180, 0);
      mark = u"!";
      break;
    default:
      fill = RGB(0, 0, 160);
      mark = u"i";
      break;
  }
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  SelectObject(dc, BoxFont(true));
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  RECT t = r;
  DrawTextW(dc, mark, 1, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

// BeginPaint and EndPaint run even without a state: BeginPaint empties the update region, and
// without that the window would be asked to paint for ever.
void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  BoxState* s = StateOf(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  if (s) {
    Layout l = Measure(*s, client.right);
    FillRect(dc, &l.band, GetSysColorBrush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, BoxFont(true));
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT cap = l.band;
    cap.left += Scale(6);
    DrawTextW(dc, s->caption.c_str(), static_cast<int>(s->caption.size()), &cap,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (s->type & MB_ICONMASK) DrawIcon(dc, l.icon, s->type);
    // DrawIcon leaves its own font and text colour in the DC, so both are set again for the text.
    SelectObject(dc, BoxFont(false));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, s->text.c_str(), static_cast<int>(s->text.size()), &l.text,
              DT_WORDBREAK | DT_NOPREFIX);
    for (size_t i = 0; i < s->buttons.size(); ++i) {
      RECT b = l.buttons[i];
      bool pressed = static_cast<int>(i) == s->pressed;
      FillRect(dc, &b, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
      FrameRect(dc, &b, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      if (static_cast<int>(i) == s->focus) {
        RECT inner = b;
        InflateRect(&inner, -1, -1);
        FrameRect(dc, &inner, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      }
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(dc, s->buttons[i].label, -1, &b, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
  }
  EndPaint(hwnd, &ps);
}

// Does not close the box itself. The loop in MessageBoxW looks at done only between messages, so
// an empty one is posted to make GetMessageW return, even when the answer comes from another
// thread.
void Finish(HWND hwnd, int result) {
  if (BoxState* s = StateOf(hwnd)) {
    s->result = result;
    s->done = true;
  }
  PostMessageW(hwnd, WM_NULL, 0, 0);
}

// Escape answers Cancel, or OK in a box with only OK; No when there is no
// Cancel cannot be chosen this way, as on the device.
int EscapeAnswer(const BoxState& s) {
  for (const Button& b : s.buttons) {
    if (b.id == IDCANCEL) return IDCANCEL;
  }
  if (s.buttons.size() == 1) return s.buttons[0].id;
  // Zero is no button's id; callers take it as no answer. Abort/Retry/Ignore and Yes/No end here,
  // so Escape and a close request leave them open.
  return 0;
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN: {
      BoxState* s = StateOf(hwnd);
      if (!s) return 0;
      int n = static_cast<int>(s->buttons.size());
      if (wParam == VK_RETURN || wParam == VK_SPACE) {
        Finish(hwnd, s->buttons[s->focus].id);
      } else if (wParam == VK_ESCAPE) {
        if (int id = EscapeAnswer(*s)) Finish(hwnd, id);
      } else if (wParam == VK_LEFT || wParam == VK_UP) {
        // Adding n - 1 steps back without going below zero: with three buttons, focus 0 becomes (0
        // + 2) % 3 = 2.
        s->focus = (s->focus + n - 1) % n;
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (wParam == VK_RIGHT || wParam == VK_DOWN || wParam == VK_TAB) {
        s->focus = (s->focus + 1) % n;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      BoxState* s = StateOf(hwnd);
      if (!s) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      Layout l = Measure(*s, client.right);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int hit = -1;
      for (size_t i = 0; i < l.buttons.size(); ++i) {
        if (PtInRect(&l.buttons[i], pt)) hit = static_cast<int>(i);
      }
      if (msg == WM_LBUTTONDOWN) {
        s->pressed = hit;
      } else {
        // A pen that slid off and was lifted elsewhere gives another index or -1, and the press is
        // dropped.
        if (hit >= 0 && hit == s->pressed) Finish(hwnd, s->buttons[hit].id);
        s->pressed = -1;
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_CLOSE: {
      BoxState* s = StateOf(hwnd);
      if (s) {
        if (int id = EscapeAnswer(*s)) Finish(hwnd, id);
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterMessageBoxClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BoxProc;
  wc.lpszClassName = kMessageBoxClass;
  RegisterSystemClass(wc);
}

std::vector<HWND> MessageBoxWindows() {
  UiGuard lock(UiLock());
  return OpenBoxes();
}

bool MessageBoxContents(HWND box, std::u16string* caption, std::u16string* text, UINT* type) {
  BoxState* s = StateOf(box);
  if (!s) return false;
  if (caption) *caption = s->caption;
  if (text) *text = s->text;
  if (type) *type = s->type;
  return true;
}

bool AnswerMessageBox(HWND box, int id) {
  BoxState* s = StateOf(box);
  if (!s) return false;
  for (const Button& b : s->buttons) {
    if (b.id == id) {
      Finish(box, id);
      return true;
    }
  }
  return false;
}

}  // namespace ce::user

using namespace ce::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  EnsureSystemClasses();
  auto state = std::make_unique<BoxState>();
  state->text = text ? std::u16string(text, ce::crt::Length(text)) : u"";
  state->caption = caption ? std::u16string(caption, ce::crt::Length(caption)) : u"Error";
  state->type = type;
  state->buttons = ButtonsFor(type);
  // The default button's number sits in bits 8 to 11: MB_DEFBUTTON3 gives 2, which a box with two
  // buttons cuts to 1, its last button.
  int def = static_cast<int>((type & MB_DEFMASK) >> 8);
  state->focus = std::min<int>(def, static_cast<int>(state->buttons.size()) - 1);
  const auto& g = ce::gdi::Geometry();
  int width = g.width - 2 * Scale(8);
  Layout layout = Measure(*state, width);
  RECT wa = g.WorkArea();
  int height = std::min<int>(layout.height, wa.bottom - wa.top);
  int x = (g.width - width) / 2, y = wa.top + (wa.bottom - wa.top - height) / 2;
  // An owner from another program, or a gone one, counts as none.
  HWND ownerTop = IsWindow(owner) ? TopLevelOf(owner) : nullptr;
  DWORD ex = (type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0;
  // Created hidden, so that nothing is painted before the state is attached below.
  HWND box = CreateWindowExW(ex, kMessageBoxClass, state->caption.c_str(), WS_POPUP | WS_BORDER, x,
                             y, width, height, ownerTop, nullptr, nullptr, nullptr);
  if (!box) return 0;
  BoxState* s;
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(box);
    w->control = std::move(state);
    s = static_cast<BoxState*>(w->control.get());
    OpenBoxes().push_back(box);
  }
  bool disabled = false;
  // Only an owner that was enabled is disabled here and enabled again later. With a box inside
  // another modal loop, the owner stays as that loop left it.
  if (ownerTop && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, FALSE);
    disabled = true;
  }
  ShowWindow(box, SW_SHOW);
  SetFocus(box);
  MSG msg;
  bool quit = false;
  while (!s->done && IsWindow(box)) {
    // No window filter: the thread's other windows go on painting and getting their timers while
    // the box is up.
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      quit = true;
      break;
    }
    // Keys belong to the box while it is up.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) &&
        msg.hwnd != box && GetActiveWindow() == box) {
      // Done before TranslateMessage, which copies the window into the WM_CHAR it makes, so the
      // character follows its key.
      msg.hwnd = box;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  int result = s->done ? s->result : (quit ? IDCANCEL : 0);
  if (quit && result == 0) result = s->buttons.front().id;
  if (disabled && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
  {
    UiGuard lock(UiLock());
    auto& v = OpenBoxes();
    v.erase(std::remove(v.begin(), v.end(), box), v.end());
  }
  DestroyWindow(box);
  // GetMessageW has already used up the quit request, so it is made again with its exit code for
  // the loop outside.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}
