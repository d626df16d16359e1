// SCROLLBAR, the bars of a window, and the scroll calls over both.
//
// A bar reports what the user does (WM_VSCROLL or WM_HSCROLL to its parent,
// or to its window for a window's own bar) and never moves itself: the
// program sets the new position, as on the device.
#include <algorithm>
#include <map>

#include "ce/lasterror.h"
#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ScrollBars.h"
#include "gdi/Screen.h"

#ifndef ERROR_NO_SCROLLBARS
// GetScrollInfo sets this error for a window that has neither the bar's style bit nor stored
// values.
#define ERROR_NO_SCROLLBARS 1447L
#endif

namespace ce::controls {

// ---- Values and geometry -------------------------------------------------

void ScrollValues::Clamp() {
  // Restores the rules the geometry code relies on: max is not below min, the page fits the range,
  // and both positions lie between min and MaxPos(). The range is settled first because the page
  // and the positions are measured against it. Both ends count, so 0 to 99 spans 100 and a page of
  // 200 becomes 100.
  if (max < min) max = min;
  int span = max - min + 1;
  if (static_cast<int>(page) > span) page = static_cast<UINT>(span);
  // The inner max keeps the bounds in order for std::clamp, which is undefined when they are
  // reversed.
  pos = std::clamp(pos, min, std::max(min, MaxPos()));
  trackPos = std::clamp(trackPos, min, std::max(min, MaxPos()));
}

// Copies only the fields named in fMask, then clamps, so a new range or page can also move pos.
// The result is the position after clamping, which may differ from the one asked for.
int ScrollValues::Apply(const SCROLLINFO& info) {
  if (info.fMask & SIF_RANGE) {
    min = info.nMin;
    max = info.nMax;
  }
  if (info.fMask & SIF_PAGE) page = info.nPage;
  if (info.fMask & SIF_POS) pos = info.nPos;
  Clamp();
  // During a drag trackPos belongs to the stylus, so a program that updates the bar meanwhile does
  // not pull the thumb away.
  if (!tracking) trackPos = pos;
  return pos;
}

// Fields not named in fMask keep what the caller had in them. Outside a drag the track position
// reads as pos.
void ScrollValues::Read(SCROLLINFO* info) const {
  if (info->fMask & SIF_RANGE) {
    info->nMin = min;
    info->nMax = max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = page;
  if (info->fMask & SIF_POS) info->nPos = pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = tracking ? trackPos : pos;
}

// 13 pixels at 96 dpi, scaled and rounded down: 120 dpi gives 16 and 192 dpi gives 26.
int ScrollBarThickness() { return 13 * gdi::Geometry().dpi / 96; }

namespace {

int Length(const RECT& r, bool vertical) { return vertical ? r.bottom - r.top : r.right - r.left; }
int Breadth(const RECT& r, bool vertical) { return vertical ? r.right - r.left : r.bottom - r.top; }
// The arrow boxes are square, unless the bar is too short for two of them.
int ArrowSize(const RECT& r, bool vertical) {
  // A bar 13 wide and 126 long has arrows of 13 and a track of 100; one 13 wide and 20 long has
  // arrows of 10 and no track.
  return std::min(Breadth(r, vertical), Length(r, vertical) / 2);
}

}  // namespace

// Gives the thumb's start, measured from the bar's leading edge and so including the first arrow,
// and its length. Drawing, hit testing and dragging all use it, which keeps the thumb that is seen
// and the thumb that is hit the same.
void ThumbExtent(const RECT& bar, bool vertical, const ScrollValues& v, int* start, int* length) {
  int arrow = ArrowSize(bar, vertical);
  int track = Length(bar, vertical) - 2 * arrow;
  // Without a page the thumb is square.
  int thumb = Breadth(bar, vertical);
  if (v.page) {
    int span = v.max - v.min + 1;
    // The thumb takes the page's share of the track, but at least half the bar's breadth so that
    // it can still be grabbed. A track of 100, a page of 25 and a range of 0 to 99 give 25. The
    // product is taken in 64 bits because large ranges would overflow an int.
    thumb = std::max(thumb / 2, static_cast<int>(static_cast<long long>(track) * v.page / span));
  }
  thumb = std::min(thumb, track);
  int offset = 0;
  int range = v.MaxPos() - v.min;
  // While dragging, the thumb follows the stylus even though pos has not changed yet.
  int at = (v.tracking ? v.trackPos : v.pos) - v.min;
  // The thumb can travel only the track less its own length: with 100 and 25, halfway through the
  // range is 75 / 2 = 37 pixels. With no range it stays at the start.
  if (range > 0) offset = static_cast<int>(static_cast<long long>(track - thumb) * at / range);
  *start = arrow + offset;
  *length = std::max(0, thumb);
}

// The arrows are tested before the enabled check, so a disabled bar still returns them;
// ScrollBarProc checks disabled itself before reporting.
ScrollPart HitScrollBar(const RECT& bar, bool vertical, const ScrollValues& v, POINT pt) {
  if (!PtInRect(&bar, pt)) return ScrollPart::kNone;
  int along = vertical ? pt.y - bar.top : pt.x - bar.left;
  int arrow = ArrowSize(bar, vertical);
  if (along < arrow) return ScrollPart::kLineUp;
  if (along >= Length(bar, vertical) - arrow) return ScrollPart::kLineDown;
  // DrawScrollBar shows no thumb in this state, so the track has no parts to hit.
  if (!v.Scrollable() || v.disabled) return ScrollPart::kNone;
  int start, length;
  ThumbExtent(bar, vertical, v, &start, &length);
  if (along < start) return ScrollPart::kPageUp;
  if (along >= start + length) return ScrollPart::kPageDown;
  return ScrollPart::kThumb;
}

// The inverse of ThumbExtent: turns a thumb start, measured from the bar's leading edge, into a
// position. A start beyond either end of the track gives the first or last position.
int PositionForThumb(const RECT& bar, bool vertical, const ScrollValues& v, int thumbStart) {
  int arrow = ArrowSize(bar, vertical);
  int start, length;
  ThumbExtent(bar, vertical, v, &start, &length);
  int track = Length(bar, vertical) - 2 * arrow - length;
  int range = v.MaxPos() - v.min;
  // A thumb that fills its track cannot travel, and this also guards the division below.
  if (track <= 0 || range <= 0) return v.min;
  int offset = std::clamp(thumbStart - arrow, 0, track);
  // Adding half the divisor rounds to the nearest position: offset 4 of 75 over a range of 10 is
  // (40 + 37) / 75 = 1, where plain division would give 0.
  return v.min + static_cast<int>((static_cast<long long>(offset) * range + track / 2) / track);
}

// Paints the track first, then the arrow boxes, then the thumb on top. A null track brush selects
// the system scroll bar colour; a brush passed in stays the caller's.
void DrawScrollBar(HDC dc, const RECT& bar, bool vertical, const ScrollValues& v, HBRUSH track,
                   bool focused) {
  int arrow = ArrowSize(bar, vertical);
  RECT first = bar, last = bar;
  if (vertical) {
    first.bottom = bar.top + arrow;
    last.top = bar.bottom - arrow;
  } else {
    first.right = bar.left + arrow;
    last.left = bar.right - arrow;
  }
  RECT middle = bar;
  if (vertical) {
    middle.top = first.bottom;
    middle.bottom = last.top;
  } else {
    middle.left = first.right;
    middle.right = last.left;
  }
  FillRect(dc, &middle, track ? track : GetSysColorBrush(COLOR_SCROLLBAR));
  bool active = v.Scrollable() && !v.disabled;
  HBRUSH glyph = active ? StockBrush(BLACK_BRUSH) : GetSysColorBrush(COLOR_GRAYTEXT);
  for (int i = 0; i < 2; ++i) {
    RECT box = i == 0 ? first : last;
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, &box, StockBrush(BLACK_BRUSH));
    // A small triangle pointing away from the track.
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // The triangle is s + 1 lines deep, and line k is 2k + 1 pixels wide. A box of 13 gives s = 3
    // and widths 1, 3, 5 and 7.
    int s = std::max(1, std::min(box.right - box.left, box.bottom - box.top) / 4);
    for (int k = 0; k <= s; ++k) {
      RECT line;
      // The sign flips the triangle, so the one-pixel tip (k = 0) lies on the side away from the
      // track in both boxes.
      int away = i == 0 ? -1 : 1;
      if (vertical) {
        int y = cy + away * (s / 2 - k);
        line = {cx - k, y, cx + k + 1, y + 1};
      } else {
        int x = cx + away * (s / 2 - k);
        line = {x, cy - k, x + 1, cy + k + 1};
      }
      FillRect(dc, &line, glyph);
    }
  }
  // The same condition as in HitScrollBar, so a thumb is drawn only where one can be taken.
  if (active) {
    int start, length;
    ThumbExtent(bar, vertical, v, &start, &length);
    RECT thumb = bar;
    if (vertical) {
      thumb.top = bar.top + start;
      thumb.bottom = thumb.top + length;
    } else {
      thumb.left = bar.left + start;
      thumb.right = thumb.left + length;
    }
    FillRect(dc, &thumb, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    FrameRect(dc, &thumb, StockBrush(BLACK_BRUSH));
  }
}

// Works out where a scroll code leads without changing the bar; the caller supplies the line and
// page sizes and the thumb position. With pos 95, page 10 and a last position of 100, SB_PAGEDOWN
// gives 105, clamped to 100. Codes not listed, such as SB_ENDSCROLL, keep the current position.
int ScrollTarget(const ScrollValues& v, int code, int thumb, int line, int page) {
  int pos = v.pos;
  switch (code) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = thumb;
      break;
    case SB_TOP:
      pos = v.min;
      break;
    case SB_BOTTOM:
      pos = v.MaxPos();
      break;
  }
  return std::clamp(pos, v.min, std::max(v.min, v.MaxPos()));
}

// ---- The SCROLLBAR control -----------------------------------------------

namespace {

struct ScrollBarState : user::ControlState {
  ScrollValues values;
  // The part held from button down to button up; kNone means no press is in progress.
  ScrollPart pressed = ScrollPart::kNone;
  int grabOffset = 0;  // where along the thumb it was taken
};

bool IsVertical(HWND hwnd) { return (StyleOf(hwnd) & SBS_VERT) != 0; }

// Sends synchronously, so the parent usually sets the new position before this returns. The
// message has only 16 bits for pos: 70000 arrives as 4464, and a program with larger ranges reads
// SIF_TRACKPOS during SB_THUMBTRACK. The control's handle in lParam tells it apart from a window's
// own bar, which passes 0.
void Report(HWND hwnd, int code, int pos) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  UINT msg = IsVertical(hwnd) ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(parent, msg, MAKEWPARAM(code, static_cast<WORD>(pos)),
               reinterpret_cast<LPARAM>(hwnd));
}

// The thumb has no code here because its messages carry a position and are sent by the drag
// handling. The horizontal codes share these values, so one mapping serves both directions.
int CodeOf(ScrollPart part) {
  switch (part) {
    case ScrollPart::kLineUp:
      return SB_LINEUP;
    case ScrollPart::kLineDown:
      return SB_LINEDOWN;
    case ScrollPart::kPageUp:
      return SB_PAGEUP;
    case ScrollPart::kPageDown:
      return SB_PAGEDOWN;
    default:
      return -1;
  }
}

int Along(POINT pt, bool vertical) { return vertical ? pt.y : pt.x; }

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ScrollBarState* s = StateOf<ScrollBarState>(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  ScrollValues& v = s->values;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      // The parent may choose the track brush; if this is null, DrawScrollBar uses the system
      // colour.
      HBRUSH track = ParentColors(hwnd, dc, WM_CTLCOLORSCROLLBAR);
      DrawScrollBar(dc, r, IsVertical(hwnd), v, track, GetFocus() == hwnd);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!info) return v.pos;
      int pos = v.Apply(*info);
      if (wParam) InvalidateRect(hwnd, nullptr, FALSE);
      return pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!info) return FALSE;
      v.Read(info);
      return TRUE;
    }
    case SBM_SETPOS: {
      // Unlike SBM_SETSCROLLINFO, this message answers with the position before the change.
      int old = v.pos;
      v.pos = static_cast<int>(wParam);
      v.Clamp();
      if (!v.tracking) v.trackPos = v.pos;
      if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETPOS:
      return v.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = v.pos;
      v.min = static_cast<int>(wParam);
      v.max = static_cast<int>(lParam);
      v.Clamp();
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETRANGE:
      // Either pointer may be null when the caller wants only one end.
      if (wParam) *reinterpret_cast<int*>(wParam) = v.min;
      if (lParam) *reinterpret_cast<int*>(lParam) = v.max;
      return 0;
    case SBM_ENABLE_ARROWS:
      // Only ESB_DISABLE_BOTH disables the bar; every other value, including those for a single
      // arrow, leaves it enabled.
      v.disabled = wParam == ESB_DISABLE_BOTH;
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(hwnd, &r);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      bool vertical = IsVertical(hwnd);
      s->pressed = HitScrollBar(r, vertical, v, pt);
      if (s->pressed == ScrollPart::kThumb) {
        int start, length;
        ThumbExtent(r, vertical, v, &start, &length);
        // Remembers how far into the thumb the stylus landed, so the thumb does not jump to it.
        // Taken at 50 with the thumb starting at 43, the offset is 7, and a move to 60 puts the
        // start at 53.
        s->grabOffset = Along(pt, vertical) - (vertical ? r.top : r.left) - start;
        v.tracking = true;
        // Starting from pos means the first move reports only if the position really changes.
        v.trackPos = v.pos;
      } else if (int code = CodeOf(s->pressed); code >= 0 && !v.disabled) {
        Report(hwnd, code, 0);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->pressed == ScrollPart::kThumb && v.tracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        bool vertical = IsVertical(hwnd);
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int start = Along(pt, vertical) - (vertical ? r.top : r.left) - s->grabOffset;
        int pos = PositionForThumb(r, vertical, v, start);
        // Several pixels can map to one position, so the parent hears only of real changes.
        if (pos != v.trackPos) {
          // Stored before the report, so a parent that asks for SIF_TRACKPOS while handling it
          // gets the new value.
          v.trackPos = pos;
          InvalidateRect(hwnd, nullptr, FALSE);
          Report(hwnd, SB_THUMBTRACK, pos);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      ScrollPart was = s->pressed;
      // Cleared before anything is sent, because the parent's code runs inside Report and may send
      // messages back here.
      s->pressed = ScrollPart::kNone;
      if (was == ScrollPart::kNone) return 0;
      if (was == ScrollPart::kThumb) {
        int pos = v.trackPos;
        // Tracking ends before the report, so the thumb is drawn from pos again. If the parent
        // does not set a new position, the thumb returns to where the drag began.
        v.tracking = false;
        Report(hwnd, SB_THUMBPOSITION, pos);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      // Ends every press that hit a part, after SB_THUMBPOSITION when it was a drag.
      Report(hwnd, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      // Arrow keys of either direction work on both kinds of bar. The reported position is 0,
      // since the parent works out the target from the code.
      int code = -1;
      switch (wParam) {
        case VK_UP:
        case VK_LEFT:
          code = SB_LINEUP;
          break;
        case VK_DOWN:
        case VK_RIGHT:
          code = SB_LINEDOWN;
          break;
        case VK_PRIOR:
          code = SB_PAGEUP;
          break;
        case VK_NEXT:
          code = SB_PAGEDOWN;
          break;
        case VK_HOME:
          code = SB_TOP;
          break;
        case VK_END:
          code = SB_BOTTOM;
          break;
      }
      if (code >= 0) Report(hwnd, code, 0);
      return 0;
    }
    case WM_KEYUP:
      switch (wParam) {
        case VK_UP:
        case VK_LEFT:
        case VK_DOWN:
        case VK_RIGHT:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
          // Each release of a scrolling key closes the scroll that its key down began, like a
          // button up.
          Report(hwnd, SB_ENDSCROLL, 0);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focused bar has a highlighted thumb, so gaining or losing focus changes the picture.
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE:
      // Keeps the dialog manager from using the arrow keys to move between controls.
      return DLGC_WANTARROWS;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- The bars of a window ------------------------------------------------

struct WindowBars {
  // Indexed directly by SB_HORZ (0) and SB_VERT (1), so callers must rule out other bar values
  // first.
  ScrollValues bar[2];  // SB_HORZ, SB_VERT
  // -1 while no press is in progress on either bar.
  int pressedBar = -1;  // the bar the stylus went down on
  ScrollPart pressed = ScrollPart::kNone;
  int grabOffset = 0;
};

std::map<HWND, WindowBars>& AllBars() {
  static std::map<HWND, WindowBars> bars;
  return bars;
}

DWORD StyleBit(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// Under UiLock: the bars of a window, made on first use.
WindowBars* BarsOf(HWND hwnd, bool make) {
  // Entries of a std::map stay in place when others are added or erased, so a pointer returned
  // earlier remains good while its own window exists.
  auto& all = AllBars();
  auto it = all.find(hwnd);
  if (it != all.end()) return &it->second;
  if (!make) return nullptr;
  // Forget the bars of windows that are gone before adding more.
  for (auto i = all.begin(); i != all.end();) {
    // erase returns the next entry, which keeps the walk valid while it removes.
    i = user::FindRaw(i->first) ? std::next(i) : all.erase(i);
  }
  return &all[hwnd];
}

// Where a window's bar lies, in window coordinates.
RECT BarRect(const user::Window& w, int bar) {
  // The bars lie just outside the client area, to its right and below it. With the window at
  // (100,100), the client origin at (104,120), a client area of 200 by 150 and a thickness of 13,
  // the vertical bar is (204,20) to (217,170). Neither bar covers the corner where they meet.
  RECT window = user::ScreenRectOf(w);
  POINT origin = user::ClientOriginOf(w);
  RECT client = user::ClientRectOf(w);
  int left = origin.x - window.left, top = origin.y - window.top;
  int t = ScrollBarThickness();
  if (bar == SB_VERT)
    return {left + client.right, top, left + client.right + t, top + client.bottom};
  return {left, top + client.bottom, left + client.right, top + client.bottom + t};
}

// Shows or hides a window's bar by its style; the client area changes with it.
void ShowWindowBar(HWND hwnd, int bar, bool show) {
  DWORD style = StyleOf(hwnd);
  DWORD bit = StyleBit(bar);
  // Without a change no WM_SIZE is sent. This also ends the recursion when a WM_SIZE handler sets
  // the same scroll info again.
  if (((style & bit) != 0) == show) return;
  SetWindowLongW(hwnd, GWL_STYLE, show ? (style | bit) : (style & ~bit));
  {
    // The lock covers only the repaint request and is released before WM_SIZE runs the program's
    // code.
    user::UiGuard lock(user::UiLock());
    if (user::Window* w = user::FindRaw(hwnd)) {
      user::InvalidateScreenArea(user::VisibleRegion(*w, false, false));
    }
  }
  // Read after the style change, so WM_SIZE carries the client size with the bar shown or hidden.
  RECT c;
  GetClientRect(hwnd, &c);
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
}

void RedrawWindowBar(HWND hwnd, int bar) {
  user::UiGuard lock(user::UiLock());
  user::Window* w = user::FindRaw(hwnd);
  // A bar that is not shown has no area to repaint.
  if (!w || !(w->style & StyleBit(bar))) return;
  RECT r = BarRect(*w, bar);
  RECT s = user::ScreenRectOf(*w);
  // BarRect is relative to the window while the visible region is on the screen, so the bar is
  // moved there before the two are intersected.
  OffsetRect(&r, s.left, s.top);
  gdi::Region area = user::VisibleRegion(*w, false, false);
  area.Intersect(r);
  user::InvalidateScreenArea(area);
}

bool IsWindowBar(int bar) { return bar == SB_VERT || bar == SB_HORZ; }

// A client-area point of a window in its window coordinates.
POINT WindowPoint(const user::Window& w, LPARAM lParam) {
  // Adds the client area's offset within the window: with that offset at (4,20), client point
  // (200,10) becomes (204,30). Points on a bar lie beyond the client area's right or bottom edge.
  RECT window = user::ScreenRectOf(w);
  POINT origin = user::ClientOriginOf(w);
  return {GET_X_LPARAM(lParam) + origin.x - window.left,
          GET_Y_LPARAM(lParam) + origin.y - window.top};
}

void ReportWindowBar(HWND hwnd, int bar, int code, int pos) {
  SendMessageW(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
}

}  // namespace

// Handles the stylus on a window's own bars and returns true when the message was used up. What to
// report is decided under the lock and kept in locals, and the messages go out after the lock is
// released, because the program usually calls back into the scroll functions.
bool WindowBarInput(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_LBUTTONDOWN && msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP) return false;
  int bar = -1, code = -1, pos = 0;
  bool end = false;
  {
    user::UiGuard lock(user::UiLock());
    user::Window* w = user::FindRaw(hwnd);
    if (!w || !(w->style & (WS_VSCROLL | WS_HSCROLL))) return false;
    // Only a press may create the entry; a move or release without one cannot belong to a bar.
    WindowBars* bars = BarsOf(hwnd, msg == WM_LBUTTONDOWN);
    if (!bars) return false;
    POINT pt = WindowPoint(*w, lParam);
    if (msg == WM_LBUTTONDOWN) {
      for (int b : {SB_VERT, SB_HORZ}) {
        if (!(w->style & StyleBit(b))) continue;
        RECT r = BarRect(*w, b);
        ScrollValues& v = bars->bar[b];
        ScrollPart part = HitScrollBar(r, b == SB_VERT, v, pt);
        // A press on a track with nothing to scroll is still claimed, so it does not reach the
        // window as a click.
        if (part == ScrollPart::kNone && !PtInRect(&r, pt)) continue;
        bars->pressedBar = b;
        bars->pressed = part;
        bar = b;
        if (part == ScrollPart::kThumb) {
          int start, length;
          ThumbExtent(r, b == SB_VERT, v, &start, &length);
          bars->grabOffset = (b == SB_VERT ? pt.y - r.top : pt.x - r.left) - start;
          v.tracking = true;
          v.trackPos = v.pos;
        } else {
          code = CodeOf(part);
        }
        break;
      }
      if (bar < 0) return false;
    } else {
      // The press began elsewhere, so this move or release is left to the window.
      if (bars->pressedBar < 0) return false;
      bar = bars->pressedBar;
      ScrollValues& v = bars->bar[bar];
      RECT r = BarRect(*w, bar);
      if (bars->pressed == ScrollPart::kThumb && v.tracking) {
        int start = (bar == SB_VERT ? pt.y - r.top : pt.x - r.left) - bars->grabOffset;
        int at = PositionForThumb(r, bar == SB_VERT, v, start);
        if (msg == WM_MOUSEMOVE && at != v.trackPos) {
          v.trackPos = at;
          code = SB_THUMBTRACK;
          pos = at;
        }
        if (msg == WM_LBUTTONUP) {
          v.tracking = false;
          code = SB_THUMBPOSITION;
          // The release reports the last position tracked by a move, not one worked out from the
          // release point.
          pos = v.trackPos;
        }
      }
      if (msg == WM_LBUTTONUP) {
        end = true;
        bars->pressedBar = -1;
        bars->pressed = ScrollPart::kNone;
      }
    }
  }
  // The order matters to the program: first the action, then SB_ENDSCROLL. The redraw comes last
  // so that it shows the position the program has just set.
  if (code >= 0) ReportWindowBar(hwnd, bar, code, pos);
  if (end) ReportWindowBar(hwnd, bar, SB_ENDSCROLL, 0);
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) RedrawWindowBar(hwnd, bar);
  return true;
}

// Takes no lock itself, while BarsOf needs UiLock to be held.
void DrawWindowScrollBars(HWND hwnd, HDC dc) {
  user::Window* w = user::FindRaw(hwnd);
  if (!w) return;
  WindowBars* bars = BarsOf(hwnd, false);
  WindowBars none;
  // A window created with the style may have no stored values yet; it is drawn with defaults and
  // no entry is made for it.
  if (!bars) bars = &none;
  for (int bar : {SB_VERT, SB_HORZ}) {
    if (!(w->style & StyleBit(bar))) continue;
    DrawScrollBar(dc, BarRect(*w, bar), bar == SB_VERT, bars->bar[bar], nullptr, false);
  }
  if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL)) {
    RECT v = BarRect(*w, SB_VERT), h = BarRect(*w, SB_HORZ);
    // Fills the square that both bars leave open, as wide as the vertical bar and as high as the
    // horizontal one.
    RECT corner{v.left, h.top, v.right, h.bottom};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
}

void RegisterScrollBar() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ScrollBarProc;
  wc.lpszClassName = u"SCROLLBAR";
  user::RegisterSystemClass(wc);
  user::UiGuard lock(user::UiLock());
  // Each call adds both hooks again, so this must run once or the bars are painted and their input
  // handled twice.
  user::NonClientPainters().push_back(DrawWindowScrollBars);
  user::NonClientInputs().push_back(WindowBarInput);
}

}  // namespace ce::controls

using namespace ce::controls;
namespace user = ce::user;

// Stores the values, then decides whether the bar shows at all. The result is the clamped
// position, and 0 also stands for failure.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bar == SB_CTL) {
    return static_cast<int>(
        SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  }
  // The value is used as an index into two bars, so SB_BOTH must not get past this point.
  if (!IsWindowBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pos;
  bool show;
  {
    user::UiGuard lock(user::UiLock());
    if (!user::FindOrFail(hwnd)) return 0;
    ScrollValues& v = BarsOf(hwnd, true)->bar[bar];
    pos = v.Apply(*info);
    bool shown = (StyleOf(hwnd) & StyleBit(bar)) != 0;
    // A bar with nothing to scroll disappears unless it is already shown and the caller passed
    // SIF_DISABLENOSCROLL; then it stays and is drawn inactive.
    show = v.Scrollable() || (shown && (info->fMask & SIF_DISABLENOSCROLL));
  }
  // Runs after the lock is released because it can send WM_SIZE to the program.
  ShowWindowBar(hwnd, bar, show);
  if (redraw) RedrawWindowBar(hwnd, bar);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bar == SB_CTL) {
    return static_cast<BOOL>(
        SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
  }
  if (!IsWindowBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  user::UiGuard lock(user::UiLock());
  user::Window* w = user::FindOrFail(hwnd);
  if (!w) return FALSE;
  WindowBars* bars = BarsOf(hwnd, false);
  // A hidden bar keeps its values and can still be read. The call fails only when nothing is
  // stored and the style is absent too.
  if (!bars && !(w->style & StyleBit(bar))) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  // Stands in for a window with the style whose values were never set.
  ScrollValues none;
  (bars ? bars->bar[bar] : none).Read(info);
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, pos, redraw));
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // SetScrollInfo returns the new position, so the old one is read first; if that fails it stays
  // 0.
  GetScrollInfo(hwnd, bar, &old);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &info, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // A result of 0 can be a real position or a failure.
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
  if (bar == SB_CTL) {
    // The message returns the old position, which may be negative, so a negative answer counts as
    // failure only if the window does not exist.
    return SendMessageW(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, minPos, maxPos) >= 0 ||
           IsWindow(hwnd);
  }
  // SetScrollInfo returns a position rather than success, so the handle is checked beforehand.
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SetScrollInfo(hwnd, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
  if (minPos) *minPos = info.nMin;
  if (maxPos) *maxPos = info.nMax;
  return TRUE;
}

// Changes only the style, not the values, so the next SetScrollInfo may show or hide the bar
// again.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  if (bar == SB_BOTH || bar == SB_VERT) ShowWindowBar(hwnd, SB_VERT, show != FALSE);
  if (bar == SB_BOTH || bar == SB_HORZ) ShowWindowBar(hwnd, SB_HORZ, show != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  {
    user::UiGuard lock(user::UiLock());
    if (!user::FindOrFail(hwnd)) return FALSE;
    WindowBars* bars = BarsOf(hwnd, true);
    for (int b : {SB_HORZ, SB_VERT}) {
      if (bar == SB_BOTH || static_cast<int>(bar) == b) {
        // As in the control, only ESB_DISABLE_BOTH disables; any other value enables the bar
        // again.
        bars->bar[b].disabled = arrows == ESB_DISABLE_BOTH;
      }
    }
  }
  // Both are requested whichever was changed; RedrawWindowBar skips a bar that is not shown.
  RedrawWindowBar(hwnd, SB_VERT);
  RedrawWindowBar(hwnd, SB_HORZ);
  return TRUE;
}
