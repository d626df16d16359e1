// msctls_progress32: a bar filled in proportion to its position in its
// range (0 to 100 unless set), left to right or bottom to top.
#include <algorithm>

#include "controls/ControlState.h"
#include "controls/Controls.h"

namespace ce::controls {
namespace {

// Messages change this per-window state and Paint turns it into the picture. Position messages go
// through Set, which keeps pos inside the range and asks for a repaint; range messages clamp pos
// themselves. PBM_SETPOS and PBM_DELTAPOS clamp before calling Set, so only PBM_STEPIT can wrap.
struct ProgressState : user::ControlState {
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF back = CLR_DEFAULT;
};

ProgressState* State(HWND hwnd) { return StateOf<ProgressState>(hwnd); }

// With range 0 to 100, stepping from 95 by 10 gives 105 and wraps to 0 + 5 % 100 = 5. A result
// below low stops at low.
void Set(HWND hwnd, ProgressState& s, int pos) {
  // A step past the end starts again from the low end, as on the device.
  if (pos > s.high) pos = s.low + (pos - s.high) % std::max(1, s.high - s.low);
  // std::clamp needs ordered bounds, so a range with high below low pins pos to low.
  s.pos = std::clamp(pos, s.low, std::max(s.low, s.high));
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Paint(HWND hwnd, ProgressState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH back = s.back == CLR_DEFAULT ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(s.back);
  FillRect(dc, &r, back);
  // Only a brush created here is deleted; system colour brushes belong to the system.
  if (s.back != CLR_DEFAULT) DeleteObject(back);
  RECT inner = r;
  InflateRect(&inner, -1, -1);
  // An empty range would otherwise divide by zero below.
  int span = std::max(1, s.high - s.low);
  RECT fill = inner;
  if (StyleOf(hwnd) & PBS_VERTICAL) {
    // The fill grows up from the bottom: range 0 to 100, pos 25 and 40 pixels inside put the top
    // 10 pixels above the bottom.
    fill.top = inner.bottom - (inner.bottom - inner.top) * (s.pos - s.low) / span;
  } else {
    fill.right = inner.left + (inner.right - inner.left) * (s.pos - s.low) / span;
  }
  HBRUSH bar = s.bar == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(s.bar);
  FillRect(dc, &fill, bar);
  if (s.bar != CLR_DEFAULT) DeleteObject(bar);
  FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ProgressState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so a separate erase would only flicker.
      return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // The old range is packed as two 16-bit words, low end first, so wider limits are cut.
      LRESULT old = MAKELRESULT(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
      if (msg == PBM_SETRANGE) {
        s->low = LOWORD(lParam);
        s->high = HIWORD(lParam);
      } else {
        s->low = static_cast<int>(static_cast<LONG>(wParam));
        s->high = static_cast<int>(static_cast<LONG>(lParam));
      }
      // The old position may lie outside the new range.
      s->pos = std::clamp(s->pos, s->low, std::max(s->low, s->high));
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE: {
      if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = {s->low, s->high};
      return wParam ? s->low : s->high;
    }
    case PBM_SETPOS: {
      int old = s->pos;
      Set(hwnd, *s, std::clamp(static_cast<int>(wParam), s->low, std::max(s->low, s->high)));
      return old;
    }
    case PBM_DELTAPOS: {
      int old = s->pos;
      // Clamping first makes 95 plus 10 stop at 100 instead of wrapping to 5.
      Set(hwnd, *s,
          std::clamp(s->pos + static_cast<int>(wParam), s->low, std::max(s->low, s->high)));
      return old;
    }
    case PBM_GETPOS:
      return s->pos;
    case PBM_SETSTEP: {
      int old = s->step;
      // The step does not show in the picture, so nothing is repainted.
      s->step = static_cast<int>(wParam);
      return old;
    }
    case PBM_STEPIT: {
      int old = s->pos;
      Set(hwnd, *s, s->pos + s->step);
      return old;
    }
    case PBM_SETBARCOLOR: {
      COLORREF old = s->bar;
      s->bar = static_cast<COLORREF>(lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case PBM_SETBKCOLOR: {
      COLORREF old = s->back;
      s->back = static_cast<COLORREF>(lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterProgress() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ProgressProc;
  wc.lpszClassName = PROGRESS_CLASSW;
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
