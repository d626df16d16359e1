// Text to number and back, with the device's 32-bit long.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <string>

#include "ce/crt.h"

namespace {

// Checks number parsing and printing at their edges: how much of the text is used, how values out
// of range are held at the limit with errno set, and how the radix is chosen. The parsing tables
// turn the end pointer into a distance from the start, so a row states both the value and the
// units read. Where errno is checked it is cleared first, because a successful call does not do
// that.
TEST(Number, WcstolAndWcstoul) {
  // used includes leading blanks and the sign, so "  -17" gives 5, but it is 0 when no digit
  // follows. "0x" alone reads just its 0 and gives 1. Base 0 takes the radix from the prefix: 0x1f
  // is 31 and 012 is octal, 10.
  struct {
    const WCHAR* text;
    int base;
    LONG value;
    size_t used;
  } signedRows[] = {
      {u"12abc", 10, 12, 2},
      {u"abc", 10, 0, 0},
      {u"  -17", 10, -17, 5},
      {u"+5", 10, 5, 2},
      {u"0x1f", 0, 31, 4},
      {u"012", 0, 10, 3},
      {u"0x", 16, 0, 1},
      {u"-", 10, 0, 0},
      {u"ff", 16, 255, 2},
      {u"z", 36, 35, 1},
      {u"2147483647", 10, 2147483647, 10},
      {u"-2147483648", 10, -2147483647 - 1, 11},
  };
  for (const auto& row : signedRows) {
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstol(row.text, &end, row.base), row.value);
    EXPECT_EQ(static_cast<size_t>(end - row.text), row.used);
  }
  errno = 0;
  EXPECT_EQ(wcstol(u"2147483648", nullptr, 10), 2147483647);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(wcstol(u"-99999999999", nullptr, 10), -2147483647 - 1);

  EXPECT_EQ(wcstoul(u"012", nullptr, 0), 10u);
  EXPECT_EQ(wcstoul(u"0x1F", nullptr, 0), 31u);
  EXPECT_EQ(wcstoul(u"19", nullptr, 0), 19u);
  EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 4294967295u);
  // A minus sign is accepted by the unsigned form and wraps: -1 becomes 2^32 - 1.
  EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295u);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_wcstoi64(u"-9000000000", nullptr, 10), -9000000000LL);

  EXPECT_EQ(_wtol(u" 2009"), 2009);
  EXPECT_EQ(_wtol(u"7x"), 7);
  EXPECT_EQ(_wtoi(u""), 0);
  EXPECT_EQ(_atoi64("-12345678901"), -12345678901LL);
}

TEST(Number, WcstodReadsAPointWhateverTheHostLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Despite the comma locale, "1,5" stops after the 1. An exponent letter without digits is not
  // part of the number, so "2e" uses 1 unit, while "  -3.5e2x" uses 8.
  struct {
    const WCHAR* text;
    double value;
    size_t used;
  } rows[] = {
      {u"0.95", 0.95, 4}, {u"1.25", 1.25, 4}, {u"  -3.5e2x", -350, 8}, {u"abc", 0, 0},
      {u"1,5", 1, 1},     {u".5", 0.5, 2},    {u"7.", 7, 2},           {u"2e", 2, 1},
      {u"1e+3", 1000, 4}, {u".", 0, 0},
  };
  for (const auto& row : rows) {
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstod(row.text, &end), row.value);
    EXPECT_EQ(static_cast<size_t>(end - row.text), row.used);
  }
  errno = 0;
  EXPECT_EQ(wcstod(u"1e999", nullptr), HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST(Number, RadixConversions) {
  WCHAR wide[70];
  char narrow[70];
  // Radix 16 prints the bare 32-bit pattern, radix 10 a sign. _i64tow below gives 16 digits for
  // the same -1.
  EXPECT_EQ(std::u16string(_ltow(-1, wide, 16)), u"ffffffff");
  EXPECT_EQ(std::u16string(_ltow(-1, wide, 10)), u"-1");
  EXPECT_EQ(std::u16string(_ltow(0x7fab, wide, 16)), u"7fab");
  EXPECT_EQ(std::u16string(_ultow(4294967295u, wide, 10)), u"4294967295");
  EXPECT_EQ(std::u16string(_itow(-2147483647 - 1, wide, 10)), u"-2147483648");
  EXPECT_EQ(std::u16string(_itow(5, wide, 2)), u"101");
  EXPECT_EQ(std::u16string(_i64tow(-1, wide, 16)), u"ffffffffffffffff");
  EXPECT_STREQ(_itoa(-42, narrow, 10), "-42");
  EXPECT_STREQ(_itoa(0, narrow, 10), "0");
  EXPECT_STREQ(_ultoa(35, narrow, 36), "z");
  EXPECT_STREQ(_ltoa(10, narrow, 1), "");  // invalid radix
}

}  // namespace
