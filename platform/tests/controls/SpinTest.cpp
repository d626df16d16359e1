// List boxes, up-down controls (alone and stepping a list box, the device's
// spin box) and progress bars.
#include "ControlFixture.h"

namespace {

using ce::uitest::PumpMessages;

// Drives real list box, up-down and progress bar windows with messages, taps and key presses, then
// checks the state they report and the notifications heard from them. MakeSpin builds a two-entry
// list box and the up-down that pairs with it, and keeps their handles for Tap and Sel, so it has
// to run before either. Input is followed by PumpMessages before results are read, and Forget
// drops what was recorded during set-up. Tests that need other controls make their own and leave
// the two handles null.
class Spin : public ControlTest {
 protected:
  // A list box with an up-down beside it that takes it as its buddy.
  void MakeSpin(DWORD upDownStyle) {
    // The list box has to exist before the up-down: UDS_AUTOBUDDY takes the window that precedes
    // it in z-order as the buddy.
    list = Make(u"LISTBOX", LBS_NOTIFY | WS_TABSTOP, 10, 40, 80, 20, 1158);
    for (const char16_t* e : {u"M", u"F"}) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    }
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    spin = Make(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | upDownStyle, 0, 0, 16, 20, 1155);
    PumpMessages();
    Forget();
  }
  // Taps the up (or down) arrow.
  void Tap(bool up) {
    RECT r;
    GetClientRect(spin, &r);
    // The client rectangle starts at 0, so r.right and r.bottom are the width and height. A tap at
    // y = 2 lands on the upper arrow, one at bottom - 2 on the lower.
    ce::uitest::TapWindow(spin, r.right / 2, up ? 2 : r.bottom - 2);
    PumpMessages();
  }
  LRESULT Sel() { return SendMessageW(list, LB_GETCURSEL, 0, 0); }
  HWND list = nullptr;
  HWND spin = nullptr;
};

TEST_F(Spin, TheArrowsStepTheBuddyListBoxAndStopAtItsEnds) {
  MakeSpin(0);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), list);
  // Aligned to the right of its buddy, which gives up that width.
  RECT l, s;
  GetWindowRect(list, &l);
  GetWindowRect(spin, &s);
  EXPECT_EQ(l.right, s.left);
  EXPECT_EQ(s.right - l.left, 80);

  Tap(true);
  EXPECT_EQ(Sel(), 1);
  // The selection is already on the last of two entries, so without UDS_WRAP this tap moves
  // nothing.
  Tap(true);
  EXPECT_EQ(Sel(), 1);
  Tap(false);
  EXPECT_EQ(Sel(), 0);
  std::vector<Heard> changes;
  for (const Heard& h : Of(WM_COMMAND)) {
    if (h.code == LBN_SELCHANGE) changes.push_back(h);
  }
  // Three taps but two notifications: the tap that met the end changed no selection and so sent no
  // LBN_SELCHANGE.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].id, 1158);
  EXPECT_EQ(changes[0].from, list);
}

TEST_F(Spin, WithWrapTheArrowsGoRound) {
  MakeSpin(UDS_WRAP);
  // Down from entry 0 goes to 1, the last entry, and up from there returns to 0.
  Tap(false);
  EXPECT_EQ(Sel(), 1);
  Tap(true);
  EXPECT_EQ(Sel(), 0);
}

TEST_F(Spin, ANumberStepsWithinItsRangeAndTheParentMayRefuse) {
  HWND edit = Make(u"EDIT", WS_BORDER, 10, 10, 60, 20, 7);
  HWND ud = Make(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 16, 20, 8);
  // The low end travels in wParam and the high end in lParam, giving 0..3.
  SendMessageW(ud, UDM_SETRANGE32, 0, 3);
  SendMessageW(ud, UDM_SETPOS32, 0, 2);
  EXPECT_EQ(ce::uitest::TextOf(edit), u"2");
  Forget();
  RECT r;
  GetClientRect(ud, &r);
  // The first tap goes from 2 to 3. The second finds no room, and the single WM_NOTIFY expected
  // below shows that the parent is not even asked about it.
  ce::uitest::TapWindow(ud, r.right / 2, 2);
  ce::uitest::TapWindow(ud, r.right / 2, 2);
  PumpMessages();
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 3);
  EXPECT_EQ(ce::uitest::TextOf(edit), u"3");
  // One step reached the top: a delta of +1, then a scroll report.
  std::vector<Heard> notes = Of(WM_NOTIFY);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, static_cast<int>(UDN_DELTAPOS));
  EXPECT_EQ(notes[0].item, 1);
  std::vector<Heard> scrolls = Of(WM_VSCROLL);
  ASSERT_FALSE(scrolls.empty());
  EXPECT_EQ(scrolls[0].code, SB_THUMBPOSITION);
  EXPECT_EQ(scrolls[0].item, 3);

  // The reply claims only WM_NOTIFY as handled. A non-zero answer to UDN_DELTAPOS refuses the
  // step, so the down tap that would give 2 leaves the position at 3.
  answer = [](UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
    *handled = msg == WM_NOTIFY;
    return 1;
  };
  ce::uitest::TapWindow(ud, r.right / 2, r.bottom - 2);
  PumpMessages();
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 3);
}

TEST_F(Spin, ListBoxEntriesAndKeys) {
  HWND lb = Make(u"LISTBOX", LBS_NOTIFY | LBS_SORT, 10, 10, 100, 60, 9);
  for (const char16_t* e : {u"N", u"Y", u"Maybe"}) {
    SendMessageW(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  }
  WCHAR buf[16];
  // LBS_SORT orders the entries Maybe, N, Y, so index 0 holds the one added last.
  SendMessageW(lb, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Maybe");
  // Index 7 is past the three entries: the call fails and there is still no selection.
  EXPECT_EQ(SendMessageW(lb, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  SetFocus(lb);
  Forget();
  // With nothing selected, the first Down picks entry 0 and the second entry 1, each with its own
  // LBN_SELCHANGE.
  ce::uitest::PressKey(VK_DOWN);
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Codes(WM_COMMAND), (std::vector<int>{LBN_SELCHANGE, LBN_SELCHANGE}));
  int h = static_cast<int>(SendMessageW(lb, LB_GETITEMHEIGHT, 0, 0));
  // Rows are h high, so y = 2 * h + 1 falls just inside the third row, index 2.
  ce::uitest::TapWindow(lb, 5, 2 * h + 1);
  PumpMessages();
  EXPECT_EQ(SendMessageW(lb, LB_GETCURSEL, 0, 0), 2);
}

TEST_F(Spin, ProgressBarsKeepTheirPositionWithinTheRange) {
  HWND bar = Make(PROGRESS_CLASSW, 0, 10, 10, 200, 12, 1147);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, 100);
  struct Case {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    int pos;
  };
  // The rows run in order on one bar, so each starts from the position and range left by the one
  // before. 40 + 70 is held at 100 and -5 at 0; the new range 10..20 lifts 0 to 10; setting the
  // step to 4 moves nothing until PBM_STEPIT gives 14; 25 is held at 20.
  const Case cases[] = {
      {PBM_SETPOS, 40, 0, 40},
      {PBM_DELTAPOS, 70, 0, 100},
      {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 0},
      {PBM_SETRANGE32, 10, 20, 10},
      {PBM_SETSTEP, 4, 0, 10},
      {PBM_STEPIT, 0, 0, 14},
      {PBM_SETPOS, 25, 0, 20},
  };
  for (const Case& c : cases) {
    SendMessageW(bar, c.msg, c.wParam, c.lParam);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.pos) << c.msg;
  }
  // The filled part shows the position: the bar is half full at 15 of 10..20.
  SendMessageW(bar, PBM_SETPOS, 15, 0);
  PumpMessages();
  RECT r;
  GetWindowRect(bar, &r);
  // The bar is 200 wide, so half full ends near x = 100: 50 lies well inside the filled part and
  // 150 well outside it.
  COLORREF filled = ce::uitest::ScreenPixel(r.left + 50, r.top + 6);
  COLORREF empty = ce::uitest::ScreenPixel(r.left + 150, r.top + 6);
  EXPECT_EQ(filled, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_NE(empty, filled);
}

}  // namespace
