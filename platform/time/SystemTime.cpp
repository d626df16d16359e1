// The time calls: clocks, FILETIME conversions and comparisons.
#include "ce/lasterror.h"
#include "ce/timeapi.h"
#include "time/CivilTime.h"
#include "time/Clock.h"
#include "time/TimeZone.h"

using ce::time::FileTicks;

namespace {

// Ticks above this would turn negative once cast to a signed 64-bit value, so the conversions here
// refuse them.
constexpr FileTicks kLastFileTime = 0x7FFFFFFFFFFFFFFFull;

FileTicks Ticks(const FILETIME& time) {
  // The cast must come before the shift: shifting a 32-bit DWORD by 32 is undefined.
  return static_cast<FileTicks>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME ToFileTime(FileTicks ticks) {
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The zone's offset from UTC now, in FILETIME ticks.
std::int64_t CurrentBias(FileTicks utcNow) {
  // FILETIME counts from 1601 and the zone from 1970, so the time becomes whole seconds and the
  // gap between the epochs is taken off. An offset of 3600 seconds returns as 36,000,000,000
  // ticks.
  const auto unix =
      static_cast<std::int64_t>(utcNow / ce::time::kTicksPerSecond) - ce::time::kUnixEpochSeconds;
  return ce::time::DeviceTimeZone()->OffsetAt(unix).seconds *
         static_cast<std::int64_t>(ce::time::kTicksPerSecond);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Shifts by `bias` unless that leaves the FILETIME range.
BOOL Shift(const FILETIME* from, LPFILETIME to, std::int64_t bias) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  const FileTicks ticks = Ticks(*from);
  if (ticks > kLastFileTime) return Fail(ERROR_INVALID_PARAMETER);
  // The sum is signed so that a western bias applied to a time just after 1601 shows up as a
  // negative number, which is refused.
  const auto shifted = static_cast<std::int64_t>(ticks) + bias;
  if (shifted < 0) return Fail(ERROR_INVALID_PARAMETER);
  *to = ToFileTime(static_cast<FileTicks>(shifted));
  return TRUE;
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME time) {
  if (!time) return;
  // When the clock value has no calendar form, the caller's structure keeps its old contents.
  if (const auto now = ce::time::ToSystemTime(ce::time::WallClockUtc())) *time = *now;
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  // One reading serves both the offset lookup and the sum, so the two describe the same instant.
  const FileTicks utc = ce::time::WallClockUtc();
  if (const auto now = ce::time::ToSystemTime(utc + CurrentBias(utc))) *time = *now;
}

DWORD GetTickCount() { return ce::time::TickCount(); }

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime) {
  if (!time || !fileTime) return Fail(ERROR_INVALID_PARAMETER);
  const auto ticks = ce::time::ToFileTicks(*time);
  if (!ticks) return Fail(ERROR_INVALID_PARAMETER);
  *fileTime = ToFileTime(*ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time) {
  if (!fileTime || !time) return Fail(ERROR_INVALID_PARAMETER);
  const FileTicks ticks = Ticks(*fileTime);
  if (ticks > kLastFileTime) return Fail(ERROR_INVALID_PARAMETER);
  const auto converted = ce::time::ToSystemTime(ticks);
  if (!converted) return Fail(ERROR_INVALID_PARAMETER);
  *time = *converted;
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  // The offset is the one in force now, not at the given time: a July time converted in January is
  // shifted by January's offset.
  return Shift(fileTime, localFileTime, CurrentBias(ce::time::WallClockUtc()));
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  return Shift(localFileTime, fileTime, -CurrentBias(ce::time::WallClockUtc()));
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  // A null argument compares as equal and sets no error.
  if (!a || !b) return 0;
  const FileTicks x = Ticks(*a), y = Ticks(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}
