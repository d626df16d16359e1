// Scanning: the forms the product reads ids and handles with, 32-bit
// stores for `l`, and where a scan stops.
#include <gtest/gtest.h>

#include "ce/crt.h"

namespace {

// Scans numbers and text and checks the count of stored items, the values and where the scan ends.
// An l conversion has to store exactly 32 bits, as its targets are DWORDs. A result of 0 means
// that text was there but did not match, and -1 that the input ran out before the first
// conversion.
TEST(Scan, HexAndDecimalIntoThirtyTwoBits) {
  // Guards detect a store wider than 32 bits.
  struct {
    DWORD value;
    // Has to follow value directly, so that a 64-bit store would run into it.
    DWORD guard;
  } slot{0, 0x5A5A5A5A};
  EXPECT_EQ(sscanf("0x1f2e3d4c", "0x%lx", &slot.value), 1);
  EXPECT_EQ(slot.value, 0x1f2e3d4cu);
  EXPECT_EQ(slot.guard, 0x5A5A5A5Au);

  // Wider values keep their low 32 bits.
  EXPECT_EQ(sscanf("123456789a", "%lx", &slot.value), 1);
  EXPECT_EQ(slot.value, 0x3456789au);
  EXPECT_EQ(slot.guard, 0x5A5A5A5Au);

  DWORD id = 0;
  EXPECT_EQ(swscanf(u"0000001F", u"%x", &id), 1);
  EXPECT_EQ(id, 0x1Fu);
  EXPECT_EQ(swscanf(u"  FFFFFFFF", u"%lx", &id), 1);
  EXPECT_EQ(id, 0xFFFFFFFFu);

  int a = 0, b = 0;
  EXPECT_EQ(sscanf("12 -34", "%d %d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -34);
  // %i takes the radix from the prefix: hex, octal, then decimal.
  EXPECT_EQ(sscanf("0x10 010 10", "%i %i %i", &a, &b, &id), 3);
  EXPECT_EQ(a, 16);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(id, 10u);

  LONGLONG big = 0;
  EXPECT_EQ(sscanf("123456789012", "%I64d", &big), 1);
  EXPECT_EQ(big, 123456789012LL);
}

TEST(Scan, StopsAtTheFirstMismatchAndReportsAnEmptyInput) {
  DWORD value = 7;
  EXPECT_EQ(sscanf("zz", "0x%lx", &value), 0);
  // The literal prefix matches here, but no hex digit follows, so value keeps its 7.
  EXPECT_EQ(sscanf("0xzz", "0x%lx", &value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(sscanf("", "0x%lx", &value), -1);
  EXPECT_EQ(sscanf("   ", "%d", &value), -1);
  int a = 0, b = 0;
  EXPECT_EQ(sscanf("5,x", "%d,%d", &a, &b), 1);
  EXPECT_EQ(a, 5);
}

TEST(Scan, TextCharactersSetsAndCounts) {
  WCHAR word[16];
  char narrow[16];
  int used = 0;
  // %n stores the units read so far, blanks included (2 + 6 = 8), and is not counted in the
  // result.
  EXPECT_EQ(swscanf(u"  Mirevo rest", u"%s%n", word, &used), 1);
  EXPECT_EQ(std::u16string(word), u"Mirevo");
  EXPECT_EQ(used, 8);
  EXPECT_EQ(swscanf(u"caf\u00e9", u"%S", narrow), 1);
  EXPECT_STREQ(narrow, "caf\xe9");
  EXPECT_EQ(sscanf("abcdef", "%3s", narrow), 1);
  EXPECT_STREQ(narrow, "abc");
  // Both results share one buffer: the first may use 8 bytes with its terminator before it meets
  // the second.
  EXPECT_EQ(sscanf("key=value;", "%[^=]=%[a-z]", narrow, narrow + 8), 2);
  EXPECT_STREQ(narrow, "key");
  EXPECT_STREQ(narrow + 8, "value");
  char c[3] = {0, 0, 0};
  // %c does not skip blanks and writes no terminator; the zeroed third element ends the string.
  EXPECT_EQ(sscanf(" xy", "%c%c", c, c + 1), 2);
  EXPECT_STREQ(c, " x");
  int skipped = 0;
  // The star reads and drops the 1, takes no argument and is not counted.
  EXPECT_EQ(sscanf("1 2", "%*d %d", &skipped), 1);
  EXPECT_EQ(skipped, 2);
  double real = 0;
  float single = 0;
  EXPECT_EQ(swscanf(u"1.25 -2e1", u"%lf %f", &real, &single), 2);
  EXPECT_EQ(real, 1.25);
  EXPECT_EQ(single, -20.0f);
}

}  // namespace
