// The device's clocks, and the test clock that takes them over.
//
// The wall clock is the host's UTC time plus the device profile's [clock]
// offset_ms; the tick count is the host's time since boot in milliseconds
// plus [clock] tick_offset_ms. A test that spans processes moves every
// program's clocks at once through these two keys.
//
// Inside one process a test can take over either clock and move it without
// sleeping; a clock taken over reads exactly what the test set, without the
// profile's offsets. It stands still until it is set or advanced again;
// AdvanceTestClock takes over a clock that was not yet taken over, starting
// from its current value, so a test may simply advance.
//
//   ce::time::SetTestWallClock(st);      // UTC, as a SYSTEMTIME or FILETIME ticks
//   ce::time::SetTestTickCount(0xFFFFFF00);
//   ce::time::AdvanceTestClock(13000);   // both clocks move 13 s
//   ce::time::ClearTestClock();          // back to the host's clocks
//
// Observers run after every change of the test clock, on the thread that
// made it and outside any lock of the clock: a virtual timer queue fires
// what became due from there.
#pragma once

#include <cstdint>
#include <functional>

#include "ce/types.h"

namespace ce::time {

// FILETIME ticks: 100 ns intervals since 1 January 1601 UTC.
using FileTicks = std::uint64_t;
constexpr FileTicks kTicksPerMillisecond = 10'000;
constexpr FileTicks kTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

// The clocks as every call of the layer sees them.
FileTicks WallClockUtc();
std::uint32_t TickCount();

// The host's clocks, without the test clock or the profile's offsets.
FileTicks HostWallClockUtc();
std::uint32_t HostTickCount();

void SetTestWallClock(FileTicks utc);
void SetTestWallClock(const SYSTEMTIME& utc);  // an invalid time is ignored
void SetTestTickCount(std::uint32_t milliseconds);
// Moves both clocks forward (a negative step moves them back).
void AdvanceTestClock(std::int64_t milliseconds);
void ClearTestClock();
bool IsTestWallClockSet();
bool IsTestTickCountSet();

using TestClockObserver = std::function<void()>;
int AddTestClockObserver(TestClockObserver observer);  // returns an id for removal
void RemoveTestClockObserver(int id);

}  // namespace ce::time
