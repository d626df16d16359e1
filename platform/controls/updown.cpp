// msctls_updown32: two arrows that step a position within a range and tell
// the parent (UDN_DELTAPOS, which may refuse, then WM_VSCROLL or WM_HSCROLL
// with SB_THUMBPOSITION). With a list box as its buddy it steps the list
// box's selection instead: the device's spin box.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/ControlState.h"
#include "controls/Controls.h"

namespace ce::controls {
namespace {

// Each window's own state, found through State() on each message. lower may be larger than upper,
// which turns the range round, so code that needs the true ends takes the min and max of the two.
// base is 10 or 16, since UDM_SETBASE refuses other values.
struct UpDownState : user::ControlState {
  int lower = 0;
  int upper = 100;
  int pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  int pressed = 0;  // +1 up/right, -1 down/left, while the stylus is down
  std::vector<UDACCEL> accel;
};

UpDownState* State(HWND hwnd) { return StateOf<UpDownState>(hwnd); }
bool Horizontal(HWND hwnd) { return (StyleOf(hwnd) & UDS_HORZ) != 0; }

// A null window gives false, so callers can pass a missing buddy without checking it first. A
// class name too long for the buffer is cut short at 15 units and then cannot match.
bool IsListBox(HWND hwnd) {
  WCHAR name[16];
  return hwnd && GetClassNameW(hwnd, name, 16) && SameText(name, u"LISTBOX");
}

// Orders the two ends first because std::clamp needs its low bound not to exceed its high one.
int Clamp(const UpDownState& s, int v) {
  return std::clamp(v, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
}

// Writes only when the style asks for it and the buddy is not a list box, whose selection carries
// the position instead.
void SetBuddyText(HWND hwnd, const UpDownState& s) {
  if (!s.buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT) || IsListBox(s.buddy)) return;
  std::string digits;
  if (s.base == 16) {
    char buf[16];
    // At least four hex digits, so 10 gives 0x000A. A negative position prints as its unsigned
    // 32-bit value: -1 gives 0xFFFFFFFF, ten characters, which fits the buffer.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(s.pos));
    digits = buf;
  } else {
    digits = std::to_string(s.pos);
  }
  std::u16string text(digits.begin(), digits.end());
  SetWindowTextW(s.buddy, text.c_str());
}

// Places the control beside its buddy when it is aligned to it; the buddy
// gives up that width.
void Align(HWND hwnd, const UpDownState& s) {
  DWORD style = StyleOf(hwnd);
  if (!s.buddy || !(style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT))) return;
  HWND parent = GetParent(hwnd);
  RECT b, me;
  GetWindowRect(s.buddy, &b);
  GetWindowRect(hwnd, &me);
  // MoveWindow wants a child's place in its parent's coordinates, while GetWindowRect gives screen
  // ones. The control's own rectangle stays unmapped because only its width is used.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
  int width = me.right - me.left;
  // With a buddy from 10 to 110 and a control 16 wide, the buddy shrinks to 84 and the control
  // lands at 94. On the left side the buddy moves to 26 and the control takes 10. Right wins if
  // both styles are set.
  if (style & UDS_ALIGNRIGHT) {
    MoveWindow(s.buddy, b.left, b.top, std::max<int>(0, b.right - b.left - width), b.bottom - b.top,
               TRUE);
    MoveWindow(hwnd, b.right - width, b.top, width, b.bottom - b.top, TRUE);
  } else {
    MoveWindow(s.buddy, b.left + width, b.top, std::max<int>(0, b.right - b.left - width),
               b.bottom - b.top, TRUE);
    MoveWindow(hwnd, b.left, b.top, width, b.bottom - b.top, TRUE);
  }
}

// Works out the target, asks the parent with UDN_DELTAPOS, and only then stores the position and
// sends the scroll messages. A refusal returns before anything has changed.
void Step(HWND hwnd, UpDownState& s, int direction) {
  bool wrap = (StyleOf(hwnd) & UDS_WRAP) != 0;
  // The up arrow moves towards the upper end of the range, whichever way
  // round the range was given.
  int delta = s.upper >= s.lower ? direction : -direction;
  if (IsListBox(s.buddy)) {
    int count = static_cast<int>(SendMessageW(s.buddy, LB_GETCOUNT, 0, 0));
    if (count <= 0) return;
    int cur = static_cast<int>(SendMessageW(s.buddy, LB_GETCURSEL, 0, 0));
    // With nothing selected, the first step in either direction picks item 0. Otherwise direction
    // is used as it is, since a list index has no reversed range.
    int next = cur < 0 ? 0 : cur + direction;
    if (next < 0 || next >= count) {
      if (!wrap) return;
      // Adding count first keeps the remainder from going negative: in a list of 5, -1 becomes 4
      // and 5 becomes 0.
      next = (next + count) % count;
    }
    NMUPDOWN n{};
    n.iPos = cur;
    n.iDelta = next - cur;
    if (NotifyParent(hwnd, UDN_DELTAPOS, &n.hdr)) return;
    SendMessageW(s.buddy, LB_SETCURSEL, static_cast<WPARAM>(next), 0);
    // LB_SETCURSEL does not itself raise LBN_SELCHANGE, so it is sent here for a list box that has
    // LBS_NOTIFY.
    if (StyleOf(s.buddy) & LBS_NOTIFY) Notify(s.buddy, LBN_SELCHANGE);
    s.pos = next;
  } else {
    int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
    int next = s.pos + delta;
    if (next < lo || next > hi) {
      if (!wrap) {
        // At an end the clamp gives back the current position and the step stops without telling
        // the parent. If the range was narrowed below the position, it pulls it back in: 150 in 0
        // to 100 goes to 100, with an iDelta of -50.
        next = std::clamp(next, lo, hi);
        if (next == s.pos) return;
      } else {
        next = next < lo ? hi : lo;
      }
    }
    NMUPDOWN n{};
    n.iPos = s.pos;
    n.iDelta = next - s.pos;
    if (NotifyParent(hwnd, UDN_DELTAPOS, &n.hdr)) return;
    s.pos = next;
    SetBuddyText(hwnd, s);
  }
  HWND parent = GetParent(hwnd);
  if (parent) {
    UINT msg = Horizontal(hwnd) ? WM_HSCROLL : WM_VSCROLL;
    // Only the low 16 bits of the position fit in the message, so 70000 arrives as 4464.
    SendMessageW(parent, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s.pos)),
                 reinterpret_cast<LPARAM>(hwnd));
    SendMessageW(parent, msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s.pos)),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

void Paint(HWND hwnd, UpDownState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  bool horizontal = Horizontal(hwnd);
  RECT first = r, second = r;
  if (horizontal) {
    first.right = second.left = (r.left + r.right) / 2;
  } else {
    first.bottom = second.top = (r.top + r.bottom) / 2;
  }
  // first: up (or left); second: down (or right)
  for (int i = 0; i < 2; ++i) {
    RECT box = i == 0 ? first : second;
    // +1 means up but also right, so the half drawn first is pressed at +1 when vertical and at -1
    // when horizontal.
    bool pressed = (i == 0 && s.pressed == (horizontal ? -1 : 1)) ||
                   (i == 1 && s.pressed == (horizontal ? 1 : -1));
    FillRect(dc, &box, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    FrameRect(dc, &box, StockBrush(BLACK_BRUSH));
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (int k = 0; k < 3; ++k) {
      RECT line;
      int away = i == 0 ? -1 : 1;
      if (horizontal) {
        // Three bars 1, 3 and 5 pixels long form the arrow. The shortest lies one pixel from the
        // centre on the side the arrow points to, and the longest one pixel on the other side.
        int x = cx + away * (1 - k);
        line = {x, cy - k, x + 1, cy + k + 1};
      } else {
        int y = cy + away * (1 - k);
        line = {cx - k, y, cx + k + 1, y + 1};
      }
      FillRect(dc, &line, StockBrush(BLACK_BRUSH));
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  UpDownState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs->style & UDS_AUTOBUDDY) {
        // The buddy is the window just before this one in Z order, so it must exist before the
        // control is created.
        s->buddy = GetWindow(hwnd, GW_HWNDPREV);
        Align(hwnd, *s);
      }
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(hwnd, &r);
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      int direction = Horizontal(hwnd) ? (x < r.right / 2 ? -1 : 1) : (y < r.bottom / 2 ? 1 : -1);
      s->pressed = direction;
      InvalidateRect(hwnd, nullptr, FALSE);
      Step(hwnd, *s, direction);
      return 0;
    }
    case WM_LBUTTONUP:
      s->pressed = 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case UDM_SETRANGE:
      // The upper end is in the low word and the lower in the high word. The signed casts keep
      // negative ends, so 0xFFFF is read as -1.
      s->upper = static_cast<SHORT>(LOWORD(lParam));
      s->lower = static_cast<SHORT>(HIWORD(lParam));
      return 0;
    case UDM_GETRANGE:
      return MAKELRESULT(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_SETRANGE32:
      s->lower = static_cast<int>(static_cast<LONG>(wParam));
      s->upper = static_cast<int>(static_cast<LONG>(lParam));
      return 0;
    case UDM_GETRANGE32:
      if (wParam) *reinterpret_cast<int*>(wParam) = s->lower;
      if (lParam) *reinterpret_cast<int*>(lParam) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lParam))
                                : static_cast<int>(static_cast<LONG>(lParam));
      s->pos = Clamp(*s, v);
      SetBuddyText(hwnd, *s);
      return old;
    }
    case UDM_GETPOS:
      return MAKELRESULT(static_cast<WORD>(s->pos), 0);
    case UDM_GETPOS32:
      // The BOOL is an error flag; FALSE says that the returned position is valid.
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = FALSE;
      return s->pos;
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      s->buddy = reinterpret_cast<HWND>(wParam);
      Align(hwnd, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETBASE: {
      int old = s->base;
      if (wParam != 10 && wParam != 16) return 0;
      s->base = static_cast<int>(wParam);
      SetBuddyText(hwnd, *s);
      return old;
    }
    case UDM_GETBASE:
      return s->base;
    case UDM_SETACCEL: {
      auto* table = reinterpret_cast<const UDACCEL*>(lParam);
      if (!table) return FALSE;
      s->accel.assign(table, table + wParam);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* out = reinterpret_cast<UDACCEL*>(lParam);
      // Copies no more than the caller has room for but returns the full count: with 3 entries
      // stored and room for 2, it copies 2 and returns 3.
      size_t n = std::min<size_t>(wParam, s->accel.size());
      if (out) std::copy(s->accel.begin(), s->accel.begin() + n, out);
      return static_cast<LRESULT>(s->accel.size());
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterUpDown() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = UpDownProc;
  wc.lpszClassName = UPDOWN_CLASSW;
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
