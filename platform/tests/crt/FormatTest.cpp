// The formatter's rules: every conversion the product's formats use, in
// the wide and the narrow front, and the counted forms' cut behaviour.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "ce/crt.h"

namespace {

// Runs printf-style formats through the wide and narrow formatters and compares the complete
// output. Wide and Narrow format into 512 units with the counted functions and build the string
// from the returned length, so they need no terminator; a negative result fails the test and
// yields an empty string. The tests for cut output and for the other functions call those
// directly, since there the return value and the units left untouched are the point.
template <class... Args>
std::u16string Wide(const WCHAR* format, Args... args) {
  WCHAR buffer[512];
  const int n = _snwprintf(buffer, 512, format, args...);
  EXPECT_GE(n, 0);
  return std::u16string(buffer, n < 0 ? 0 : n);
}

template <class... Args>
std::string Narrow(const char* format, Args... args) {
  char buffer[512];
  const int n = _snprintf(buffer, 512, format, args...);
  EXPECT_GE(n, 0);
  return std::string(buffer, n < 0 ? 0 : n);
}

TEST(Format, ConversionsOfTheWideFront) {
  const DWORD handle = 0x1234abcd;
  // Read as 32 bits, -1 prints with %lu as 4294967295; a 64-bit read would give a far longer
  // number.
  const LONG minusOne = -1;
  // The formatting happens while the table is being built; the loop afterwards only compares.
  struct Row {
    std::u16string got, want;
  } rows[] = {
      {Wide(u"%s (error %ld)", u"Open", LONG{5}), u"Open (error 5)"},
      {Wide(u"%s (error %ld, %ld)", u"x", LONG{-2}, LONG{3}), u"x (error -2, 3)"},
      {Wide(u" %lx ", handle), u" 1234abcd "},
      {Wide(u"0x%08lx", DWORD{0xbeef}), u"0x0000beef"},
      {Wide(u"%08lx, %lx, %d, %d", DWORD{1}, DWORD{0xFFFFFFFF}, -7, 8),
       u"00000001, ffffffff, -7, 8"},
      {Wide(u"%08x", 0xab), u"000000ab"},
      {Wide(u"%lu", minusOne), u"4294967295"},
      {Wide(u"%lu.%lu Build %lu", DWORD{5}, DWORD{1}, DWORD{14847}), u"5.1 Build 14847"},
      {Wide(u"%u", 3000000000u), u"3000000000"},
      {Wide(u"%i", -42), u"-42"},
      {Wide(u"%d-%.2d-%.2d %.2d:%.2d:%.2d", 2009, 4, 16, 14, 5, 9), u"2009-04-16 14:05:09"},
      {Wide(u"%02d|%02d", 7, 123), u"07|123"},
      {Wide(u"%%%.2x", 0xe9), u"%e9"},
      {Wide(u"%%%.2x", 0x7), u"%07"},
      {Wide(u"%x|%X", 0xabcu, 0xabcu), u"abc|ABC"},
      {Wide(u"&user[sex]=%c", u'M'), u"&user[sex]=M"},
      {Wide(u"%c", 0x263A), u"\u263a"},
      {Wide(u"<%s=%d><%s=%d>", u"a", 1, u"b", 2), u"<a=1><b=2>"},
      {Wide(u"%s\\%s%08x", u"\\Temp", u"f", 0x1fu), u"\\Temp\\f0000001f"},
      {Wide(u"100%%"), u"100%"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want);
}

TEST(Format, NarrowAndWideTextInBothFronts) {
  // %s follows the width of the front and %S means the opposite one: narrow text here, wide text
  // in the narrow front. %hs and %ls name the width outright and mean the same in both.
  EXPECT_EQ(Wide(u"[%S|%hs|%ls|%ws]", "n\xe9", "h", u"l", u"w"), u"[n\u00e9|h|l|w]");
  EXPECT_EQ(Wide(u"%C%hc%lc", 'a', 'b', u'\u20ac'), u"ab\u20ac");
  EXPECT_EQ(Narrow("[%s|%S|%hs|%ls]", "n", u"w\u00e9", "h", u"l"), "[n|w\xe9|h|l]");
  EXPECT_EQ(Narrow("%c%C%lc", 'a', u'b', u'\u20ac'), "ab\x80");
  // A wide character the system code page lacks becomes '?'.
  EXPECT_EQ(Narrow("%S", u"\u263a"), "?");
  EXPECT_EQ(Narrow("MirevoData::ReportPrefsChange(0x%08x, %s)", 0x10u, "zip"),
            "MirevoData::ReportPrefsChange(0x00000010, zip)");
  // A null string prints as (null) in either width instead of being read.
  EXPECT_EQ(Wide(u"%s|%S", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
            u"(null)|(null)");
}

TEST(Format, SizesFlagsWidthAndPrecision) {
  EXPECT_EQ(Narrow("%I64d %I64u %I64x", -5LL, 18446744073709551615ULL, 0x123456789aULL),
            "-5 18446744073709551615 123456789a");
  EXPECT_EQ(Narrow("%lld %llx", -9000000000LL, 0xFFFFFFFFFFULL), "-9000000000 ffffffffff");
  // 70000 is 0x11170, and its low 16 bits, 0x1170, are 4464. hh keeps the low byte of 0x1ff.
  EXPECT_EQ(Narrow("%hd %hu %hhx", 70000, 70000, 0x1ff), "4464 4464 ff");
  // The lowest LONG has no positive counterpart in 32 bits, so code that negates it to get the
  // digits would overflow.
  EXPECT_EQ(Narrow("%ld", LONG{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(Narrow("[%5d|%-5d|%05d|%+d|% d|%+.3d]", 42, 42, -42, 42, 42, 7),
            "[   42|42   |-0042|+42| 42|+007]");
  // A negative width taken from an argument means left alignment: -3 with 4 gives "4  ".
  EXPECT_EQ(Narrow("[%*d|%-*d|%.*d|%*d]", 4, 1, 3, 2, 3, 3, -3, 4), "[   1|2  |003|4  ]");
  // Zero with a precision of 0 has no digits at all, though a width still pads.
  EXPECT_EQ(Narrow("[%.0d|%.0x|%5.0d]", 0, 0, 0), "[||     ]");
  // The # flag adds no prefix to a zero value, so the last field is a plain 0.
  EXPECT_EQ(Narrow("[%#x|%#X|%#o|%#x]", 255, 255, 8, 0), "[0xff|0XFF|010|0]");
  // A precision switches off the 0 flag: it supplies 005, and blanks fill up to 8.
  EXPECT_EQ(Narrow("[%08.3d]", 5), "[     005]");
  EXPECT_EQ(Narrow("[%.3s|%6s|%-6s|%.0s]", "abcdef", "ab", "ab", "x"), "[abc|    ab|ab    |]");
  EXPECT_EQ(Narrow("[%3c|%-3c]", 'x', 'y'), "[  x|y  ]");
}

TEST(Format, PointerIsFullWidthUpperCaseHex) {
  const auto value = static_cast<std::uintptr_t>(0xABCDEF12);
  // A pointer prints two digits per byte. The value takes eight of them, so the padding is empty
  // with 4-byte pointers and eight zeros with 8-byte ones.
  const std::string digits(2 * sizeof(void*) - 8, '0');
  EXPECT_EQ(Narrow("%p", reinterpret_cast<void*>(value)), digits + "ABCDEF12");
  EXPECT_EQ(Wide(u"%p", nullptr), std::u16string(2 * sizeof(void*), u'0'));
}

TEST(Format, RealsUseAPointWhateverTheHostLocale) {
  // A host locale with a decimal comma must not leak into the output.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(Narrow("%.2f|%f|%e|%g|%G", 1.25, -0.5, 1234.5, 0.0001, 1e20),
            "1.25|-0.500000|1.234500e+03|0.0001|1E+20");
  // 2.5 without decimals gives +2, because a tie goes to the even digit.
  EXPECT_EQ(Wide(u"%8.3f|%-8.1f|%08.2f|%+.0f", 3.14159, 2.0, -1.5, 2.5),
            u"   3.142|2.0     |-0001.50|+2");
  EXPECT_EQ(Narrow("%f|%F", HUGE_VAL, -HUGE_VAL), "inf|-INF");
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST(Format, UnknownConversionsAndDanglingPercent) {
  // An unknown conversion loses its percent sign and keeps its letter; a percent sign at the very
  // end vanishes.
  EXPECT_EQ(Narrow("a%yb"), "ayb");
  EXPECT_EQ(Narrow("end%"), "end");
  EXPECT_EQ(Narrow("%n"), "n");  // never writes through an argument
}

TEST(Format, CountedFormsCutAndReportMinusOne) {
  const std::u16string long1000(1000, u'x');
  WCHAR small[16];
  std::fill(std::begin(small), std::end(small), u'#');
  // A cut uses all 10 units for text, leaves no terminator and returns -1 rather than the length
  // needed.
  EXPECT_EQ(_snwprintf(small, 10, u"%s", long1000.c_str()), -1);
  EXPECT_EQ(std::u16string(small, 10), std::u16string(10, u'x'));
  EXPECT_EQ(small[10], u'#');  // nothing written past the count

  // Exactly the count: all of it, no terminator, and the length.
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(_snwprintf(small, 3, u"%d", 123), 3);
  EXPECT_EQ(std::u16string(small, 4), u"123#");
  // One unit more than the three digits makes room for the terminator.
  EXPECT_EQ(_snwprintf(small, 4, u"%d", 123), 3);
  EXPECT_EQ(small[3], 0);

  char narrow[600];
  const std::string text499(499, 'a'), text500(500, 'a');
  // 499 characters fill the count exactly and return their length; one more character is a cut.
  EXPECT_EQ(_snprintf(narrow, 499, "%s", text499.c_str()), 499);
  EXPECT_EQ(_snprintf(narrow, 499, "%s", text500.c_str()), -1);
  EXPECT_EQ(_snprintf(nullptr, 0, "x"), -1);
}

TEST(Format, OtherFronts) {
  // The measuring forms take no buffer and return the length without a terminator, here the 10
  // digits of 4294967295.
  EXPECT_EQ(_scprintf("%lu", DWORD{4294967295u}), 10);
  EXPECT_EQ(_scwprintf(u"%s", std::u16string(5000, u'y').c_str()), 5000);

  WCHAR wide[2048];
  // This form takes no count, so the caller has to provide a buffer that is large enough.
  EXPECT_EQ(swprintf(wide, u"%s-%d", u"a", 1), 3);
  EXPECT_EQ(std::u16string(wide), u"a-1");
  // The counted swprintf always terminates, and still reports a cut.
  EXPECT_EQ(swprintf(wide, 3, u"%d", 12345), -1);
  EXPECT_EQ(std::u16string(wide), u"12");
  // The window system's formatter stops at 1024 units with the terminator.
  EXPECT_EQ(wsprintfW(wide, u"%s", std::u16string(1500, u'z').c_str()), 1023);
  EXPECT_EQ(wcslen(wide), 1023u);

  // The narrow sprintf and sscanf names reach the device's rules.
  char narrow[64];
  // Eight hex digits, the bar and ten decimal digits make 19.
  EXPECT_EQ(sprintf(narrow, "%lx|%lu", DWORD{0xFFFFFFFF}, LONG{-1}), 19);
  EXPECT_STREQ(narrow, "ffffffff|4294967295");
}

}  // namespace
