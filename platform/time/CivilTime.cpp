/*
 * Converts between calendar fields and 100 ns ticks by way of a whole number of days since 1
 * January 1601 plus the time within the day. The functions keep no state, and ToFileTicks runs
 * both validity checks before it does any arithmetic.
 */
#include "time/CivilTime.h"

#include <chrono>

namespace ce::time {
namespace {

namespace chrono = std::chrono;

constexpr chrono::sys_days kFileEpoch = chrono::year{1601} / chrono::January / 1;
constexpr FileTicks kTicksPerDay = 86'400 * kTicksPerSecond;
// The last SYSTEMTIME year the device can hold.
constexpr int kLastYear = 30827;

}  // namespace

// The year range is tested first, which keeps the value within what chrono::year can hold. The
// calendar then settles month lengths and leap years: 29 February 2000 passes and 29 February 1900
// does not.
bool IsValidDate(const SYSTEMTIME& time) {
  if (time.wYear < 1601 || time.wYear > kLastYear) return false;
  const chrono::year_month_day date{chrono::year{time.wYear}, chrono::month{time.wMonth},
                                    chrono::day{time.wDay}};
  return date.ok();
}

bool IsValidTimeOfDay(const SYSTEMTIME& time) {
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Does not check its arguments, so the caller must pass a date that exists.
int DayOfWeek(int year, int month, int day) {
  const chrono::sys_days date = chrono::year{year} / month / day;
  return static_cast<int>(chrono::weekday{date}.c_encoding());
}

std::optional<FileTicks> ToFileTicks(const SYSTEMTIME& time) {
  if (!IsValidDate(time) || !IsValidTimeOfDay(time)) return std::nullopt;
  const chrono::sys_days date = chrono::year{time.wYear} / time.wMonth / time.wDay;
  const auto days = static_cast<FileTicks>((date - kFileEpoch).count());
  // For 1 January 1970 the day count is 134774, which times 86400 gives the 11644473600 seconds of
  // kUnixEpochSeconds.
  return days * kTicksPerDay + time.wHour * 3600 * kTicksPerSecond +
         time.wMinute * 60 * kTicksPerSecond + time.wSecond * kTicksPerSecond +
         time.wMilliseconds * kTicksPerMillisecond;
}

std::optional<SYSTEMTIME> ToSystemTime(FileTicks ticks) {
  const auto days = static_cast<int>(ticks / kTicksPerDay);
  const chrono::sys_days date = kFileEpoch + chrono::days{days};
  const chrono::year_month_day ymd{date};
  if (static_cast<int>(ymd.year()) > kLastYear) return std::nullopt;
  FileTicks rest = ticks % kTicksPerDay;
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
  time.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
  time.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
  time.wDayOfWeek = static_cast<WORD>(chrono::weekday{date}.c_encoding());
  // Each division takes one unit and the remainder goes on to the next: 50256780000 ticks give 1
  // hour, 23 minutes, 45 seconds and 678 milliseconds. Ticks below a millisecond are dropped.
  time.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  time.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  time.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  time.wMilliseconds = static_cast<WORD>(rest / kTicksPerMillisecond);
  return time;
}

}  // namespace ce::time
