// FILETIME arithmetic: the conversions the product's day and minute
// differences rest on, and the refusal of dates that do not exist.
#include "TimeTestDevice.h"
#include "ce/lasterror.h"
#include "ce/timeapi.h"

namespace {

using FileTime = TimeTestDevice;

// Converts calendar fields to 64-bit counts of 100 ns since 1601 and back, and shifts such counts
// between UTC and local time. The two 32-bit halves of a FILETIME are joined into one number here
// so that differences can be checked by plain subtraction, and Make splits a number the other way.
// Refused input must leave the output alone and set the last error. The local conversions depend
// on the zone and the test clock, which the tests set first.
ULONGLONG Ticks(const FILETIME& f) { return (ULONGLONG{f.dwHighDateTime} << 32) | f.dwLowDateTime; }

// The first cast keeps the low 32 bits and the shift brings down the high ones, in the order of
// the FILETIME fields.
FILETIME Make(ULONGLONG ticks) {
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

TEST_F(FileTime, SystemTimeToFileTimeAndBack) {
  FILETIME f;
  // The first instant of 1601 is the zero of the scale.
  auto t = Time(1601, 1, 1);
  ASSERT_TRUE(SystemTimeToFileTime(&t, &f));
  EXPECT_EQ(Ticks(f), 0u);

  t = Time(2009, 4, 16, 14, 5, 9, 250);
  // Saturday is wrong for this date. The conversion accepts it, and the way back returns the right
  // day.
  t.wDayOfWeek = 6;  // ignored
  ASSERT_TRUE(SystemTimeToFileTime(&t, &f));
  EXPECT_EQ(Ticks(f), 128843643092500000ull);

  auto next = Time(2009, 4, 17, 14, 5, 9, 250);
  FILETIME g;
  ASSERT_TRUE(SystemTimeToFileTime(&next, &g));
  // One day is 86,400 seconds of 10,000,000 ticks each.
  EXPECT_EQ(Ticks(g) - Ticks(f), 864000000000ull);
  EXPECT_EQ(CompareFileTime(&f, &g), -1);
  EXPECT_EQ(CompareFileTime(&g, &f), 1);
  EXPECT_EQ(CompareFileTime(&f, &f), 0);

  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
  EXPECT_EQ(back.wYear, 2009);
  EXPECT_EQ(back.wDayOfWeek, 4);  // computed: a Thursday
  EXPECT_EQ(back.wMilliseconds, 250);

  // A leap day and the end of the range.
  t = Time(2008, 2, 29, 23, 59, 59, 999);
  EXPECT_TRUE(SystemTimeToFileTime(&t, &f));
  // 30827 is the last year that SYSTEMTIME allows.
  t = Time(30827, 12, 31, 23, 59, 59, 999);
  ASSERT_TRUE(SystemTimeToFileTime(&t, &f));
  ASSERT_TRUE(FileTimeToSystemTime(&f, &back));
  EXPECT_EQ(back.wYear, 30827);
}

TEST_F(FileTime, DatesThatDoNotExistAreRefused) {
  // 1900 was no leap year, being divisible by 100 but not by 400, and the last day of 1600 lies
  // just before the scale's zero. The time rows exceed their field's limit by one.
  const SYSTEMTIME invalid[] = {
      Time(2009, 2, 29),
      Time(1900, 2, 29),
      Time(2009, 13, 1),
      Time(2009, 0, 1),
      Time(2009, 4, 31),
      Time(2009, 4, 0),
      Time(1600, 12, 31),
      Time(2009, 4, 16, 24),
      Time(2009, 4, 16, 0, 60),
      Time(2009, 4, 16, 0, 0, 60),
      Time(2009, 4, 16, 0, 0, 0, 1000),
      Time(0, 0, 0),
  };
  for (const auto& t : invalid) {
    // The 7s are markers: the low half must still hold its 7 after the refusal.
    FILETIME f{7, 7};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &f)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(f.dwLowDateTime, 7u);
  }
  // With the top bit set the count is negative as a signed number, and it is refused.
  const FILETIME negative = Make(0x8000000000000000ull);
  SYSTEMTIME out;
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &out));
  EXPECT_FALSE(SystemTimeToFileTime(nullptr, nullptr));
}

TEST_F(FileTime, LocalConversionsUseTheZonesCurrentOffset) {
  SetZone("America/Los_Angeles");
  SetUtc(Time(2009, 7, 1, 12));  // daylight time now: UTC-7
  auto january = Time(2009, 1, 15, 12);
  FILETIME utc, local, back;
  ASSERT_TRUE(SystemTimeToFileTime(&january, &utc));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // An hour is 36,000,000,000 ticks. The January date is shifted by 7 hours, the offset in force
  // at the clock's present, though January itself has UTC-8.
  EXPECT_EQ(Ticks(utc) - Ticks(local), 7 * 36000000000ull);
  // Both directions use the same current offset, so the round trip is exact while the clock stands
  // still.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));

  SetUtc(Time(2009, 12, 1, 12));  // standard time now: UTC-8
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(utc) - Ticks(local), 8 * 36000000000ull);

  // Eight hours before tick 0 would be negative, so the conversion fails.
  const FILETIME zero = Make(0);
  EXPECT_FALSE(FileTimeToLocalFileTime(&zero, &local));  // before 1601
  SetLastError(0);
  EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &local));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
