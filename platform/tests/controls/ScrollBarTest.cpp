// Scroll bars: the values SetScrollInfo keeps, what taps and keys on a
// SCROLLBAR report, and a window's own bar appearing on demand.
#include "ControlFixture.h"
#include "ce/sysinfo.h"
#include "user/Window.h"

namespace {

using ce::uitest::PumpMessages;

SCROLLINFO Info(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  // A failed call fails the test but does not stop it; the caller then gets the zeros set above.
  EXPECT_TRUE(GetScrollInfo(hwnd, bar, &si));
  return si;
}

class ScrollBars : public ControlTest {
 protected:
  // A range of 0 to 499 with a page of 100 makes 499 - 100 + 1 = 400 the highest position. The
  // position starts at 0.
  HWND Bar() {
    HWND b = Make(u"SCROLLBAR", SBS_VERT, 200, 10, 13, 200, 1135);
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 499, 100, 0, 0};
    SetScrollInfo(b, SB_CTL, &si, TRUE);
    PumpMessages();
    Forget();
    return b;
  }
};

TEST_F(ScrollBars, PositionsStayWithinTheRangeLessThePage) {
  HWND b = Bar();
  // The cases run in order on one bar, and what a mask leaves out keeps its value from the case
  // before. Moving a case therefore changes what the later ones expect. In the fourth, the range
  // 10 to 19 holds 10 units, so the page of 50 becomes 10 and the old position 450 becomes 10.
  struct Case {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int wantPos;
    UINT wantPage;
  };
  const Case cases[] = {
      {SIF_POS, 0, 0, 0, 450, 400, 100},              // max - page + 1
      {SIF_POS, 0, 0, 0, -3, 0, 100},                 // below the minimum
      {SIF_PAGE | SIF_POS, 0, 0, 0, 450, 450, 0},     // no page: up to max
      {SIF_RANGE | SIF_PAGE, 10, 19, 50, 0, 10, 10},  // page cut to the range
      {SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 20, 90, 80, 20},
  };
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof(SCROLLINFO), c.mask, c.min, c.max, c.page, c.pos, 0};
    // SetScrollInfo returns the position after it was limited, not the one asked for.
    EXPECT_EQ(SetScrollInfo(b, SB_CTL, &si, FALSE), c.wantPos);
    SCROLLINFO got = Info(b, SB_CTL);
    EXPECT_EQ(got.nPos, c.wantPos);
    EXPECT_EQ(got.nPage, c.wantPage);
  }
  // SetScrollPos, in contrast, returns the position before the call: 80, left by the last case.
  EXPECT_EQ(SetScrollPos(b, SB_CTL, 5, FALSE), 80);
  EXPECT_EQ(GetScrollPos(b, SB_CTL), 5);
}

TEST_F(ScrollBars, TapsReportLinePageAndThumbMovesWithoutMovingTheBar) {
  HWND b = Bar();
  ce::uitest::TapWindow(b, 6, 3);    // the up arrow
  ce::uitest::TapWindow(b, 6, 196);  // the down arrow
  ce::uitest::TapWindow(b, 6, 150);  // the track below the thumb
  PumpMessages();
  EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<int>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL,
                                                 SB_PAGEDOWN, SB_ENDSCROLL}));
  for (const Heard& h : Of(WM_VSCROLL)) EXPECT_EQ(h.from, b);
  EXPECT_EQ(Info(b, SB_CTL).nPos, 0);

  // Dragging the thumb reports the track position; the position itself
  // changes only when the program sets it.
  Forget();
  POINT down{6, 20}, at{6, 100};
  // Posted input carries screen coordinates, so both points are converted first.
  ClientToScreen(b, &down);
  ClientToScreen(b, &at);
  using ce::user::InputEvent;
  ce::user::PostInput(InputEvent{InputEvent::kMouseDown, 0, 0, down});
  ce::user::PostInput(InputEvent{InputEvent::kMouseMove, 0, 0, at});
  // The move is handled before the button goes up, since the track position has to be read while
  // the drag is still on.
  PumpMessages();
  SCROLLINFO during{sizeof(SCROLLINFO), SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(b, SB_CTL, &during);
  ce::user::PostInput(InputEvent{InputEvent::kMouseUp, 0, 0, at});
  PumpMessages();
  std::vector<Heard> moves = Of(WM_VSCROLL);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].code, SB_THUMBTRACK);
  // The thumb moves 80 pixels along a bar 200 high whose range is 500, so the track position goes
  // well past 100 while the position stays 0.
  EXPECT_GT(during.nTrackPos, 100);
  EXPECT_EQ(during.nPos, 0);
  EXPECT_EQ(moves[0].item, during.nTrackPos);
  EXPECT_EQ(moves[1].code, SB_THUMBPOSITION);
  EXPECT_EQ(moves[1].item, during.nTrackPos);
  EXPECT_EQ(moves[2].code, SB_ENDSCROLL);
}

TEST_F(ScrollBars, KeysOnAFocusedBar) {
  HWND b = Bar();
  SetFocus(b);
  for (UINT vk : {VK_DOWN, VK_UP, VK_NEXT, VK_PRIOR, VK_HOME, VK_END}) ce::uitest::PressKey(vk);
  PumpMessages();
  std::vector<int> codes;
  for (int c : Codes(WM_VSCROLL)) {
    // Leaves out the end codes, so the rest is one code for each key, in the order pressed.
    if (c != SB_ENDSCROLL) codes.push_back(c);
  }
  EXPECT_EQ(codes,
            (std::vector<int>{SB_LINEDOWN, SB_LINEUP, SB_PAGEDOWN, SB_PAGEUP, SB_TOP, SB_BOTTOM}));
  EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(ScrollBars, AWindowsOwnBarAppearsWhenTheRangeExceedsThePage) {
  RECT before, after;
  GetClientRect(parent, &before);
  int sizes = 0;
  answer = [&](UINT msg, WPARAM, LPARAM, bool*) -> LRESULT {
    // Counts the size messages without setting handled, so the window still gets its default
    // processing.
    sizes += msg == WM_SIZE;
    return 0;
  };
  SCROLLINFO si{sizeof(SCROLLINFO),
                SIF_RANGE | SIF_PAGE | SIF_POS,
                0,
                999,
                static_cast<UINT>(before.bottom),
                0,
                0};
  SetScrollInfo(parent, SB_VERT, &si, TRUE);
  PumpMessages();
  GetClientRect(parent, &after);
  EXPECT_TRUE(GetWindowLongW(parent, GWL_STYLE) & WS_VSCROLL);
  // The bar takes its width from the client area, which the window learns through exactly one
  // WM_SIZE.
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(sizes, 1);
  // The bar is drawn beside the client area.
  RECT w;
  GetWindowRect(parent, &w);
  EXPECT_EQ(ce::uitest::ScreenPixel(w.right - 6, w.top + 40), GetSysColor(COLOR_BTNFACE));

  si.fMask = SIF_POS | SIF_TRACKPOS;
  si.nPos = 5000;
  SetScrollInfo(parent, SB_VERT, &si, TRUE);
  // The position 5000 is limited to the maximum less the page: 999 - page + 1, which is 1000 -
  // page.
  EXPECT_EQ(Info(parent, SB_VERT).nPos, 1000 - static_cast<int>(before.bottom));

  // A range that fits hides it again.
  si.fMask = SIF_RANGE;
  si.nMax = 10;
  SetScrollInfo(parent, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongW(parent, GWL_STYLE) & WS_VSCROLL);
  GetClientRect(parent, &after);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(sizes, 2);

  // No bar on a window that never had one.
  HWND child = Make(u"STATIC", 0, 0, 0, 10, 10);
  SCROLLINFO none{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(child, SB_VERT, &none));
}

TEST_F(ScrollBars, TheStylusOnAWindowsOwnBarScrollsIt) {
  RECT client;
  GetClientRect(parent, &client);
  SCROLLINFO si{
      sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 999, static_cast<UINT>(client.bottom), 0, 0};
  SetScrollInfo(parent, SB_VERT, &si, TRUE);
  PumpMessages();
  Forget();
  RECT w;
  GetWindowRect(parent, &w);
  // A window's own bar lies outside its client area, so the tap is placed from the window
  // rectangle.
  ce::uitest::Tap(w.right - 6, w.bottom - 3);  // the down arrow
  PumpMessages();
  EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
  // A window's own bar sends a null lParam, where a scroll bar control sends its handle; this is
  // how a parent tells them apart.
  for (const Heard& h : Of(WM_VSCROLL)) EXPECT_EQ(h.from, nullptr);

  // A list view scrolls itself from its bar.
  HWND lv = Make(WC_LISTVIEWW, LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0, 150, 100);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 150;
  SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  // Thirty rows are more than a height of 100 can show, so the list has to put up its bar.
  for (int i = 0; i < 30; ++i) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    WCHAR text[] = u"row";
    it.pszText = text;
    SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  PumpMessages();
  ASSERT_TRUE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL);
  int perPage = static_cast<int>(SendMessageW(lv, LVM_GETCOUNTPERPAGE, 0, 0));
  GetWindowRect(lv, &w);
  // Twenty pixels up from the bottom clears the arrow, so the tap means one page down.
  ce::uitest::Tap(w.right - 6, w.bottom - 20);  // the track below the thumb
  PumpMessages();
  // The list started at row 0, so one page down puts row perPage at the top.
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), perPage);
}

}  // namespace
