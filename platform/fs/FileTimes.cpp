/*
 * Converts between host times and a 64-bit count of 100 ns ticks split over two DWORDs, shifting
 * by the fixed epoch offset.
 */
#include "fs/FileTimes.h"

#include <cstdint>

namespace ce::fs {

FILETIME FileTimeFromTimespec(const timespec& time) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(time.tv_sec) + kEpochDifferenceSeconds) * 10000000LL +
      time.tv_nsec / 100;
  // A time before 1601 gives a negative count, which becomes 0 rather than wrapping to a huge
  // unsigned value.
  const auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

timespec TimespecFromFileTime(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  timespec out{};
  out.tv_sec =
      static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000ULL) - kEpochDifferenceSeconds);
  out.tv_nsec = static_cast<long>((ticks % 10000000ULL) * 100);
  return out;
}

}  // namespace ce::fs
