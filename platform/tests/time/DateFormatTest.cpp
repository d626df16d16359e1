// Date and time pictures.
#include <string>

#include "TimeTestDevice.h"
#include "ce/lasterror.h"
#include "ce/timeapi.h"

namespace {

using DateFormat = TimeTestDevice;

// Formats fixed dates and times through pictures, or through the default formats when the picture
// is null, and compares the text. Two helpers wrap the date and the time call and turn a failure
// into a visible marker string, so a broken row is still compared and reported. The size and error
// cases call the functions directly, because they need the raw return value and the last error.
// The last test passes no time, so the result depends on the device's zone and the test clock.
std::u16string Date(const SYSTEMTIME& t, const WCHAR* picture, DWORD flags = 0) {
  WCHAR out[100];
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 100);
  EXPECT_GT(n, 0);
  // The returned count includes the terminating null, so the text is one unit shorter. An empty
  // picture therefore returns 1 and gives an empty string.
  return n > 0 ? std::u16string(out, n - 1) : u"<failed>";
}

std::u16string TimeText(const SYSTEMTIME& t, const WCHAR* picture, DWORD flags = 0) {
  WCHAR out[100];
  const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, out, 100);
  EXPECT_GT(n, 0);
  return n > 0 ? std::u16string(out, n - 1) : u"<failed>";
}

TEST_F(DateFormat, Pictures) {
  const auto t = Time(2009, 4, 16, 14, 5, 9, 250);
  // Seven minutes past midnight: the 12-hour pictures must show 12 and A, while H shows 0. The
  // single-digit day and month tell d from dd and M from MM.
  const auto morning = Time(2009, 1, 3, 0, 7, 3);
  struct {
    std::u16string got, want;
  } rows[] = {
      {Date(t, u"yyyy'-'M'-'d"), u"2009-4-16"},
      {TimeText(t, u"HH':'mm':'ss"), u"14:05:09"},
      {Date(morning, u"dd/MM/yy"), u"03/01/09"},
      {Date(morning, u"d M y"), u"3 1 9"},
      {Date(t, u"ddd, MMM d"), u"Thu, Apr 16"},
      {Date(t, u"dddd MMMM yyyy g"), u"Thursday April 2009 A.D."},
      {Date(t, u"'It''s' yyyy ''d''"), u"It's 2009 '16'"},
      {Date(t, u"yyyy h:mm"), u"2009 h:mm"},  // time letters are text in a date
      {TimeText(t, u"h:mm:ss tt"), u"2:05:09 PM"},
      {TimeText(morning, u"hh:mm t"), u"12:07 A"},
      {TimeText(morning, u"H:m:s"), u"0:7:3"},
      {TimeText(t, u"yyyy HH"), u"yyyy 14"},
      {TimeText(t, u"'at' h"), u"at 2"},
      {Date(t, nullptr), u"4/16/2009"},
      {Date(t, nullptr, DATE_LONGDATE), u"Thursday, April 16, 2009"},
      {TimeText(t, nullptr), u"2:05:09 PM"},
      {TimeText(t, nullptr, TIME_NOSECONDS), u"2:05 PM"},
      {TimeText(t, nullptr, TIME_NOMINUTESORSECONDS), u"2 PM"},
      {TimeText(t, nullptr, TIME_NOTIMEMARKER), u"2:05:09"},
      {TimeText(t, nullptr, TIME_FORCE24HOURFORMAT), u"14:05:09"},
      {Date(t, u""), u""},
  };
  // The texts were produced while the table was being built, so this loop only compares them.
  for (const auto& row : rows) EXPECT_EQ(row.got, row.want);
}

TEST_F(DateFormat, SizesAndErrors) {
  const auto t = Time(2009, 4, 16, 14, 5, 9);
  // A null buffer of size 0 asks for the size needed: the nine characters of 2009-4-16 plus the
  // terminator.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"yyyy'-'M'-'d", nullptr, 0), 10);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, u"HH':'mm':'ss", nullptr, 0), 9);
  // One unit short of the ten needed: the text would fit, but its terminator would not.
  WCHAR small[9];
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"yyyy'-'M'-'d", small, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // The whole date is checked, not just the fields the picture uses: day 30 could be printed, but
  // February has no such day.
  auto bad = Time(2009, 2, 30, 14);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, u"d", small, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  bad = Time(2009, 4, 16, 25);
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &bad, u"H", small, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A flag that picks a default format cannot be combined with an explicit picture.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &t, u"d", small, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  // A null buffer is accepted only with size 0. The previous call left a different error code, so
  // this one must have set its own.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"d", nullptr, 9), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DateFormat, NoTimeMeansNowInTheDevicesZone) {
  SetZone("America/Los_Angeles");
  // Daylight time is UTC-7 here, so 03:30 on the 17th is 20:30 on the 16th, and the date changes
  // along with the hour.
  SetUtc(Time(2009, 4, 17, 3, 30));
  WCHAR out[32];
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"yyyy-MM-dd", out, 32), 0);
  EXPECT_EQ(std::u16string(out), u"2009-04-16");
  ASSERT_GT(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"HH:mm", out, 32), 0);
  EXPECT_EQ(std::u16string(out), u"20:30");
}

}  // namespace
