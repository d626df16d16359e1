// Scroll bars: the values both kinds keep, their picture and their parts.
// The SCROLLBAR control and the bars of a window (WS_VSCROLL, WS_HSCROLL)
// share them.
#pragma once

#include <algorithm>

#include "ce/commctrl.h"

namespace ce::controls {

struct ScrollValues {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool tracking = false;
  bool disabled = false;

  // The highest position the thumb can take.
  int MaxPos() const { return max - std::max(static_cast<int>(page) - 1, 0); }
  // Whether there is anything to scroll.
  bool Scrollable() const { return page ? max - min + 1 > static_cast<int>(page) : max > min; }
  void Clamp();
  // Applies what SetScrollInfo asks for; the position afterwards.
  int Apply(const SCROLLINFO& info);
  void Read(SCROLLINFO* info) const;
};

enum class ScrollPart { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

// The thickness of a bar, from the device's dpi.
int ScrollBarThickness();
// The thumb's extent along the bar, from its start.
void ThumbExtent(const RECT& bar, bool vertical, const ScrollValues& v, int* start, int* length);
ScrollPart HitScrollBar(const RECT& bar, bool vertical, const ScrollValues& v, POINT pt);
// The position for a thumb whose start lies at `thumbStart` along the bar.
int PositionForThumb(const RECT& bar, bool vertical, const ScrollValues& v, int thumbStart);
void DrawScrollBar(HDC dc, const RECT& bar, bool vertical, const ScrollValues& v, HBRUSH track,
                   bool focused);

// Paints a window's own bars into its frame (a DC in window coordinates).
void DrawWindowScrollBars(HWND hwnd, HDC windowDc);
// Takes the stylus on a window's own bars: a mouse message whose point lies
// on one (or that follows a tap on one) becomes WM_VSCROLL or WM_HSCROLL to
// the window; false for any other. Controls with bars call it first.
bool WindowBarInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The new position for a WM_VSCROLL/WM_HSCROLL code, given the line and
// page steps, for controls that scroll themselves.
int ScrollTarget(const ScrollValues& v, int code, int thumb, int line, int page);

}  // namespace ce::controls
