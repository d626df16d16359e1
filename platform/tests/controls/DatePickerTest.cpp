// SysDateTimePick32: always a valid date, the time as set, the shown text
// in its picture, and stepping fields with the arrows or typing them.
#include <cstring>
#include "ControlFixture.h"

#include "ce/timeapi.h"

namespace {

using ce::uitest::PumpMessages;

class DatePicker : public ControlTest {
 protected:
  HWND Picker(DWORD style = DTS_SHORTDATECENTURYFORMAT) {
    HWND p = Make(DATETIMEPICK_CLASSW, WS_TABSTOP | style, 10, 10, 120, 20, 1157);
    PumpMessages();
    Forget();
    return p;
  }
  static SYSTEMTIME Get(HWND p, LRESULT* result = nullptr) {
    SYSTEMTIME st{};
    LRESULT r = SendMessageW(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
    if (result) *result = r;
    return st;
  }
  static BOOL Set(HWND p, SYSTEMTIME st) {
    return static_cast<BOOL>(
        SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st)));
  }
};

TEST_F(DatePicker, StartsAtTodayAndRefusesDatesThatAreNone) {
  SYSTEMTIME today;
  GetLocalTime(&today);
  HWND p = Picker();
  LRESULT r;
  SYSTEMTIME st = Get(p, &r);
  EXPECT_EQ(r, GDT_VALID);
  EXPECT_EQ(st.wYear, today.wYear);
  EXPECT_EQ(st.wMonth, today.wMonth);
  EXPECT_EQ(st.wDay, today.wDay);

  SYSTEMTIME stored{1972, 4, 1, 3, 13, 14, 15, 16};
  ASSERT_TRUE(Set(p, stored));
  st = Get(p);
  EXPECT_EQ(0, std::memcmp(&st, &stored, sizeof st));  // all eight fields as set

  for (SYSTEMTIME bad : {SYSTEMTIME{}, SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0},
                         SYSTEMTIME{2024, 13, 0, 1, 0, 0, 0, 0}}) {
    EXPECT_FALSE(Set(p, bad));
    st = Get(p, &r);
    EXPECT_EQ(r, GDT_VALID);
    EXPECT_EQ(st.wYear, 1972);
  }
  // No "none" without DTS_SHOWNONE.
  EXPECT_FALSE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
}

// With DTS_SHOWNONE a picker may hold no date: it has no text until the
// user starts one, typed or stepped from today's date.
TEST_F(DatePicker, APickerWithoutADateStartsFromTodayAtTheFirstKey) {
  SYSTEMTIME today;
  GetLocalTime(&today);
  struct Case {
    UINT key;  // 0: the digits are typed
    WORD month;
  };
  for (const Case& c : {Case{0, 4}, Case{VK_UP, today.wMonth}, Case{VK_RIGHT, 0}}) {
    HWND p = Picker(DTS_SHORTDATECENTURYFORMAT | DTS_SHOWNONE);
    ASSERT_TRUE(SendMessageW(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
    LRESULT r;
    Get(p, &r);
    EXPECT_EQ(r, GDT_NONE);
    EXPECT_EQ(ce::uitest::TextOf(p), u"");
    SetFocus(p);
    if (c.key == 0) {
      ce::uitest::TypeText(u"4");
    } else {
      ce::uitest::PressKey(c.key);
    }
    PumpMessages();
    const SYSTEMTIME st = Get(p, &r);
    if (c.month == 0) {  // Left and Right have no field to move to
      EXPECT_EQ(r, GDT_NONE);
      EXPECT_TRUE(Of(WM_NOTIFY).empty());
    } else {
      EXPECT_EQ(r, GDT_VALID) << c.key;
      EXPECT_EQ(st.wMonth, c.month) << c.key;
      EXPECT_EQ(st.wYear, today.wYear) << c.key;
      EXPECT_EQ(Of(WM_NOTIFY).size(), 1u) << c.key;
    }
    Forget();
    DestroyWindow(p);
  }
}

TEST_F(DatePicker, TheWindowTextIsTheDateInItsPicture) {
  HWND p = Picker();
  Set(p, SYSTEMTIME{1972, 4, 1, 3, 0, 0, 0, 0});
  EXPECT_EQ(ce::uitest::TextOf(p), u"4/3/1972");
  SendMessageW(p, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"M'/'d'/'yyy"));
  EXPECT_EQ(ce::uitest::TextOf(p), u"4/3/1972");
  SendMessageW(p, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"dd MMM yy 'at' HH:mm"));
  Set(p, SYSTEMTIME{2008, 11, 0, 9, 7, 5, 0, 0});
  EXPECT_EQ(ce::uitest::TextOf(p), u"09 Nov 08 at 07:05");
}

TEST_F(DatePicker, ArrowsChooseAFieldAndStepIt) {
  HWND p = Picker();
  Set(p, SYSTEMTIME{2008, 1, 4, 31, 0, 0, 0, 0});
  SetFocus(p);
  // The fields of M/d/yyyy: month first. Down steps January back to
  // December; the day stays within the month.
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  EXPECT_EQ(ce::uitest::TextOf(p), u"12/31/2008");
  ce::uitest::PressKey(VK_RIGHT);
  ce::uitest::PressKey(VK_UP);
  PumpMessages();
  EXPECT_EQ(ce::uitest::TextOf(p), u"12/1/2008");
  ce::uitest::PressKey(VK_LEFT);
  ce::uitest::PressKey(VK_LEFT);  // round to the year
  ce::uitest::PressKey(VK_UP);
  PumpMessages();
  SYSTEMTIME st = Get(p);
  EXPECT_EQ(st.wYear, 2009);
  EXPECT_EQ(st.wDayOfWeek, 2);  // 1 December 2009 was a Tuesday
  std::vector<Heard> changes = Of(WM_NOTIFY);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].code, static_cast<int>(DTN_DATETIMECHANGE));
  EXPECT_EQ(SendMessageW(p, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(DatePicker, DigitsTypedSetTheFieldAndGoOnToTheNext) {
  struct Case {
    std::u16string typed;
    std::u16string shown;
  };
  // From 1/31/2008 (M/d/yyyy, the month first).
  for (const Case& c : {
           Case{u"3", u"3/31/2008"},         // no month starts with 3: on to the day
           Case{u"1", u"1/31/2008"},         // 1 may become 10 to 12: it waits
           Case{u"12", u"12/31/2008"},       //
           Case{u"15", u"5/31/2008"},        // 15 is no month: the 5 starts again
           Case{u"230", u"2/3/2008"},        // the day kept within February, then 3
           Case{u"0715", u"7/15/2008"},      // leading zeros
           Case{u"10011999", u"10/1/1999"},  // the year takes four digits
       }) {
    HWND p = Picker();
    Set(p, SYSTEMTIME{2008, 1, 4, 31, 0, 0, 0, 0});
    SetFocus(p);
    ce::uitest::TypeText(c.typed);
    PumpMessages();
    EXPECT_EQ(ce::uitest::TextOf(p), c.shown) << std::string(c.typed.begin(), c.typed.end());
    DestroyWindow(p);
  }
}

}  // namespace
