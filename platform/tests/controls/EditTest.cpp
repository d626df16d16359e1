// EDIT: typing rules read live from the style, the length limit, selection
// and caret, multi-line layout, the password mask and subclassing.
#include <string>

#include "ControlFixture.h"

namespace {

using ce::uitest::PumpMessages;
using ce::uitest::TypeText;

std::u16string Text(HWND hwnd) { return ce::uitest::TextOf(hwnd); }

// EM_GETSEL gives the range twice, through the two pointers and packed in its result. Both are
// compared here, which holds only for positions that fit in 16 bits.
std::pair<DWORD, DWORD> Selection(HWND edit) {
  DWORD a = 0, b = 0;
  LRESULT packed =
      SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(LOWORD(packed), a);
  EXPECT_EQ(HIWORD(packed), b);
  return {a, b};
}

void Press(UINT vk) {
  ce::uitest::PressKey(vk);
  PumpMessages();
}

class Edit : public ControlTest {
 protected:
  HWND Field(DWORD style = ES_AUTOHSCROLL, int w = 150, int h = 20) {
    HWND e = Make(u"EDIT", WS_BORDER | style, 10, 10, w, h);
    SetFocus(e);
    PumpMessages();
    // Drops what creation and focus reported, so a test counts only its own notifications.
    Forget();
    return e;
  }
  int Changes() {
    int n = 0;
    for (int c : Codes(WM_COMMAND)) n += c == EN_CHANGE;
    return n;
  }
};

TEST_F(Edit, TypingFollowsTheNumberStyleAsItStandsAtEachCharacter) {
  HWND e = Field();
  TypeText(u"a1");
  // The characters are pumped through before the style changes, so that each is judged by the
  // style in force when it was typed.
  PumpMessages();
  SetWindowLongW(e, GWL_STYLE, GetWindowLongW(e, GWL_STYLE) | ES_NUMBER);
  TypeText(u"b2-");
  PumpMessages();
  SetWindowLongW(e, GWL_STYLE, GetWindowLongW(e, GWL_STYLE) & ~ES_NUMBER);
  TypeText(u"c");
  PumpMessages();
  EXPECT_EQ(Text(e), u"a12c");
  // One change each for a, 1, 2 and c; the refused b and - raise none.
  EXPECT_EQ(Changes(), 4);
}

TEST_F(Edit, TheLimitStopsTypingAndReplacingButNotSetText) {
  HWND e = Field();
  SendMessageW(e, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 5);
  // Seven characters go in although the limit is five: the limit binds the user, not the program.
  SetWindowTextW(e, u"1234567");
  EXPECT_EQ(Text(e), u"1234567");

  SetWindowTextW(e, u"abc");
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{0}, DWORD{0}));
  Forget();
  TypeText(u"xyz");
  PumpMessages();
  // Three characters stand and five are allowed, so x and y go in at the caret, which
  // SetWindowTextW left at 0, and z is refused with EN_MAXTEXT.
  EXPECT_EQ(Text(e), u"xyabc");
  EXPECT_EQ(Codes(WM_COMMAND).back(), EN_MAXTEXT);

  // A replacement keeps what fits.
  SendMessageW(e, EM_SETSEL, 0, 2);
  // Replacing "xy" leaves three characters and so room for two: only "12" of "12345" goes in.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"12345"));
  EXPECT_EQ(Text(e), u"12abc");
}

TEST_F(Edit, SelectionCaretAndDeletion) {
  HWND e = Field();
  SetWindowTextW(e, u"hello world");
  SendMessageW(e, EM_SETSEL, 6, 11);
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{6}, DWORD{11}));
  TypeText(u"there");
  PumpMessages();
  EXPECT_EQ(Text(e), u"hello there");
  TypeText(u"\b");
  PumpMessages();
  EXPECT_EQ(Text(e), u"hello ther");

  // All selected, Left leaves the caret at the start; Shift+Right selects.
  SendMessageW(e, EM_SETSEL, 0, -1);
  // An end of -1 means the end of the text, here 10 for "hello ther".
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{0}, DWORD{10}));
  Press(VK_LEFT);
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{0}, DWORD{0}));
  // Shift stays down over both presses, so the selection grows from its anchor at 0 by one
  // character each time.
  ce::uitest::KeyDown(VK_SHIFT);
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  ce::uitest::KeyUp(VK_SHIFT);
  PumpMessages();
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{0}, DWORD{2}));
  Press(VK_DELETE);
  EXPECT_EQ(Text(e), u"llo ther");

  // A start of -1 only drops the selection.
  SendMessageW(e, EM_SETSEL, 1, 3);
  SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  // The selection from 1 to 3 collapses to its end, so the caret is at 3.
  EXPECT_EQ(Selection(e), std::make_pair(DWORD{3}, DWORD{3}));
}

TEST_F(Edit, MultiLineBreaksWrapsAndMovesByLine) {
  HWND e = Field(ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL, 150, 60);
  TypeText(u"ab\rcd");
  PumpMessages();
  EXPECT_EQ(Text(e), u"ab\r\ncd");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
  // Offsets count the line break as two characters: a and b are 0 and 1, the break 2 and 3, so the
  // second line starts at 4 and offset 5 is its d.
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 1, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 5, 0), 1);
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 5, 0), 2);
  SendMessageW(e, EM_SETSEL, 1, 1);
  Press(VK_DOWN);
  // The caret keeps its column: column 1 of the second line is 4 + 1 = 5.
  EXPECT_EQ(Selection(e).first, 5u);
  Press(VK_UP);
  EXPECT_EQ(Selection(e).first, 1u);

  // Without sideways scrolling, words wrap at the width and every
  // character shows on exactly one line.
  HWND narrow = Field(ES_MULTILINE, 50, 200);
  std::u16string words = u"one two three four five six";
  SetWindowTextW(narrow, words.c_str());
  int lines = static_cast<int>(SendMessageW(narrow, EM_GETLINECOUNT, 0, 0));
  EXPECT_GT(lines, 2);
  std::u16string joined;
  for (int i = 0; i < lines; ++i) {
    // EM_GETLINE reads the buffer's size from its first character, hence 63, and returns the
    // length copied. It adds no terminator, so the append uses that length.
    WCHAR buf[64] = {63};
    LRESULT n = SendMessageW(narrow, EM_GETLINE, i, reinterpret_cast<LPARAM>(buf));
    joined.append(buf, static_cast<size_t>(n));
  }
  // Equality also shows that the spaces at which lines wrap are neither lost nor repeated.
  EXPECT_EQ(joined, words);
}

TEST_F(Edit, EnterGoesToAMultiLineFieldOnlyWhenItWantsReturn) {
  HWND single = Field();
  HWND wants = Field(ES_MULTILINE | ES_WANTRETURN);
  HWND plain = Field(ES_MULTILINE);
  MSG enter{nullptr, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  // Asks as a dialog does, with the pending Enter key message in lParam, so the field can decide
  // for that key alone.
  auto code = [&](HWND h) {
    enter.hwnd = h;
    return SendMessageW(h, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter));
  };
  EXPECT_FALSE(code(single) & DLGC_WANTALLKEYS);
  EXPECT_TRUE(code(wants) & DLGC_WANTALLKEYS);
  EXPECT_FALSE(code(plain) & DLGC_WANTALLKEYS);
  EXPECT_TRUE(code(single) & DLGC_WANTCHARS);
}

TEST_F(Edit, PasswordFieldsShowTheirLengthOnly) {
  HWND a = Make(u"EDIT", ES_PASSWORD, 10, 10, 100, 20, 1, u"iii");
  HWND b = Make(u"EDIT", ES_PASSWORD, 10, 40, 100, 20, 2, u"WWW");
  HWND c = Make(u"EDIT", 0, 10, 70, 100, 20, 3, u"iii");
  HWND d = Make(u"EDIT", 0, 10, 100, 100, 20, 4, u"WWW");
  PumpMessages();
  EXPECT_EQ(Text(b), u"WWW");
  EXPECT_EQ(SendMessageW(a, EM_GETPASSWORDCHAR, 0, 0), u'*');
  // Counts the pixels, not rows, that differ at the same offset in two windows. The size comes
  // from the first one, so both must be equally large.
  auto rowsDiffer = [](HWND x, HWND y) {
    RECT rx, ry;
    GetWindowRect(x, &rx);
    GetWindowRect(y, &ry);
    int differing = 0;
    for (int j = 0; j < rx.bottom - rx.top; ++j) {
      for (int i = 0; i < rx.right - rx.left; ++i) {
        differing += ce::uitest::ScreenPixel(rx.left + i, rx.top + j) !=
                     ce::uitest::ScreenPixel(ry.left + i, ry.top + j);
      }
    }
    return differing;
  };
  EXPECT_EQ(rowsDiffer(a, b), 0);
  // The plain fields prove that the comparison can see a difference: the same two texts unmasked
  // must not look alike.
  EXPECT_GT(rowsDiffer(c, d), 0);
}

TEST_F(Edit, FormattingRectInputModeAndSubclassing) {
  HWND e = Field();
  RECT r;
  SendMessageW(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  RECT moved{r.left + 3, r.top + 3, r.right - 20, r.bottom};
  SendMessageW(e, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&moved));
  SendMessageW(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(EqualRect(&r, &moved));

  SendMessageW(e, EM_SETINPUTMODE, 0, IM_NUMBERS);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), IM_NUMBERS);

  // The control's own state is not in the program's slot, and a procedure
  // put in front of it sees the keys first.
  EXPECT_EQ(GetWindowLongW(e, GWL_USERDATA), 0);
  // The replacement procedure has to be a plain function pointer, so its lambda cannot capture; a
  // static variable carries the old procedure to it.
  static WNDPROC original;
  original = reinterpret_cast<WNDPROC>(GetWindowLongW(e, GWL_WNDPROC));
  SetWindowLongW(e, GWL_USERDATA, 77);
  SetWindowLongW(e, GWL_WNDPROC,
                 reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                   // Returning without calling the old procedure swallows the x, so the text ends
                   // as "ab".
                   if (m == WM_CHAR && w == u'x') return 0;
                   return CallWindowProcW(original, h, m, w, l);
                 }));
  TypeText(u"axb");
  PumpMessages();
  EXPECT_EQ(Text(e), u"ab");
  EXPECT_EQ(GetWindowLongW(e, GWL_USERDATA), 77);
}

}  // namespace
