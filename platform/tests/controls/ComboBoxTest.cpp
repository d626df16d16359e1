// COMBOBOX drop-down lists: entries and selection, keys while closed and
// open, taps on the open list and the notifications of each.
#include "ControlFixture.h"

namespace {

using ce::uitest::PumpMessages;

class Combo : public ControlTest {
 protected:
  // Makes a focused box with the given entries. The height of 100 covers the open list as well.
  // Forget comes last and drops the notifications caused by the setup, so a test sees only its
  // own.
  HWND Box(std::initializer_list<const char16_t*> entries, DWORD style = 0) {
    HWND c = Make(u"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | style, 10, 40, 120, 100,
                  1134);
    for (const char16_t* e : entries) SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    SetFocus(c);
    PumpMessages();
    Forget();
    return c;
  }
  static void Key(UINT vk) {
    ce::uitest::PressKey(vk);
    PumpMessages();
  }
  // Focus codes are left out because they come from moving the focus and not from using the list.
  // The others keep their order, which the tests compare.
  std::vector<int> Notes() {
    std::vector<int> out;
    for (int c : Codes(WM_COMMAND)) {
      if (c != CBN_SETFOCUS && c != CBN_KILLFOCUS) out.push_back(c);
    }
    return out;
  }
  static LRESULT Sel(HWND c) { return SendMessageW(c, CB_GETCURSEL, 0, 0); }
};

TEST_F(Combo, SelectionByMessageAndOutOfRange) {
  HWND c = Box({u"Never", u"Hourly", u"Daily", u"Weekly"});
  EXPECT_EQ(SendMessageW(c, CB_GETCOUNT, 0, 0), 4);
  // Adding entries selects none of them, so the box starts out empty.
  EXPECT_EQ(Sel(c), CB_ERR);
  EXPECT_EQ(ce::uitest::TextOf(c), u"");

  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(ce::uitest::TextOf(c), u"Daily");
  WCHAR buf[16];
  // The answer is the length without the terminator: "Hourly" has 6 characters.
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_EQ(std::u16string(buf), u"Hourly");
  EXPECT_EQ(SendMessageW(c, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(buf)), CB_ERR);

  // An index past the end selects nothing.
  EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 4, 0), CB_ERR);
  EXPECT_EQ(Sel(c), CB_ERR);
  // A start of -1 searches from the first entry. The whole text must match but its case need not,
  // so "weekly" finds "Weekly" at index 3.
  EXPECT_EQ(SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(u"weekly")),
            3);
  SendMessageW(c, CB_SETITEMDATA, 3, 0x1234);
  EXPECT_EQ(SendMessageW(c, CB_GETITEMDATA, 3, 0), 0x1234);
  // Messages from the program notify nothing.
  EXPECT_TRUE(Notes().empty());
}

TEST_F(Combo, TheClosedBoxIsOneLineHighAndTheCreatedHeightIsTheList) {
  HWND c = Box({u"a", u"b"});
  RECT closed, dropped;
  GetWindowRect(c, &closed);
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_LT(closed.bottom - closed.top, 40);
  // The dropped rectangle starts at the box's own top, so the 100 pixels cover the box and the
  // list together.
  EXPECT_EQ(dropped.bottom - dropped.top, 100);
  EXPECT_EQ(dropped.top, closed.top);

  // Moved with a new height later, as a form lays its fields out.
  MoveWindow(c, 20, 60, 90, 84, TRUE);
  RECT moved;
  GetWindowRect(c, &moved);
  SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  // The new height of 84 goes to the open list. The box keeps its one line, while the new width
  // applies to it directly.
  EXPECT_EQ(moved.bottom - moved.top, closed.bottom - closed.top);
  EXPECT_EQ(moved.right - moved.left, 90);
  EXPECT_EQ(dropped.bottom - dropped.top, 84);
}

TEST_F(Combo, KeysOnTheClosedBoxChooseAndNotify) {
  HWND c = Box({u"Never", u"Hourly", u"Daily"});
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  // The selection goes from 0 to 1, then 2, stays at 2 and returns to 1. The third key changes
  // nothing and notifies nothing, which leaves three pairs for four keys.
  Key(VK_RIGHT);
  Key(VK_DOWN);
  Key(VK_DOWN);  // already the last
  Key(VK_LEFT);
  EXPECT_EQ(Sel(c), 1);
  EXPECT_EQ(Notes(), (std::vector<int>{CBN_SELCHANGE, CBN_SELENDOK, CBN_SELCHANGE, CBN_SELENDOK,
                                       CBN_SELCHANGE, CBN_SELENDOK}));
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(Combo, ATapOpensTheListAndATapOnAnEntryChoosesIt) {
  HWND c = Box({u"Never", u"Hourly", u"Daily", u"Weekly"});
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  ce::uitest::TapWindow(c, 5, 5);
  PumpMessages();
  ASSERT_TRUE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  HWND list = ce::uitest::FindWindowByClass(u"ComboLBox");
  ASSERT_TRUE(list);
  EXPECT_TRUE(IsWindowVisible(list));
  // The list lies below the box.
  RECT box, drop;
  GetWindowRect(c, &box);
  GetWindowRect(list, &drop);
  EXPECT_EQ(drop.top, box.bottom);

  int h = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0));
  ce::uitest::TapWindow(list, 5, 2 * h + h / 2);
  PumpMessages();
  EXPECT_EQ(Sel(c), 2);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  // The list is a window of its own that is destroyed on closing, not just hidden.
  EXPECT_FALSE(IsWindow(list));
  EXPECT_EQ(Notes(), (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
}

TEST_F(Combo, EnterAndEscapeCloseTheOpenListInsteadOfTheDialog) {
  HWND c = Box({u"Never", u"Hourly", u"Daily"});
  SendMessageW(c, CB_SETCURSEL, 0, 0);
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  // A dialog passes the key message along when it asks who wants the key. The open box must claim
  // it, or Escape would close the dialog instead of the list.
  MSG esc{c, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(SendMessageW(c, WM_GETDLGCODE, VK_ESCAPE, reinterpret_cast<LPARAM>(&esc)) &
              DLGC_WANTALLKEYS);
  Key(VK_DOWN);
  Key(VK_DOWN);
  // Arrow keys move the selection even while the list is open, so there is something for Escape to
  // undo.
  EXPECT_EQ(Sel(c), 2);
  Key(VK_ESCAPE);
  // Cancelling puts back the entry chosen before the list opened.
  EXPECT_EQ(Sel(c), 0);
  EXPECT_FALSE(SendMessageW(c, CB_GETDROPPEDSTATE, 0, 0));
  // Once closed, the box no longer claims every key, and Enter and Escape belong to the dialog
  // again.
  EXPECT_FALSE(SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);

  // Drops the notes of the cancelled round, so the list below covers only the round that ends with
  // Enter.
  Forget();
  SendMessageW(c, CB_SHOWDROPDOWN, TRUE, 0);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(Sel(c), 1);
  EXPECT_EQ(Notes(), (std::vector<int>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
}

TEST_F(Combo, SortedBoxesKeepTheirEntriesInOrder) {
  HWND c = Box({u"pear", u"Apple", u"fig"}, CBS_SORT);
  WCHAR buf[16];
  SendMessageW(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Apple");
  SendMessageW(c, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"pear");
  // Deleting answers with the number of entries left, so 3 - 1 = 2; an index past the end is an
  // error.
  EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageW(c, CB_DELETESTRING, 5, 0), CB_ERR);
}

}  // namespace
