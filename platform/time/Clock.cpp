/*
 * Reads the wall clock and the tick count either from a value set by a test or from the host with
 * the profile's offset added. One mutex guards the test values and the observers, and an empty
 * optional means that the clock is not taken over. Functions that change the test clock store
 * under the lock, release it and only then notify.
 */
#include "time/Clock.h"

#include <time.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "time/CivilTime.h"

namespace ce::time {
namespace {

struct TestClock {
  std::mutex mutex;
  std::optional<FileTicks> wall;
  std::optional<std::uint32_t> ticks;
  std::map<int, TestClockObserver> observers;
  int nextObserver = 1;
};

TestClock& Test() {
  static auto* clock = new TestClock;  // never destroyed: used from static destructors
  return *clock;
}

// A device profile value, 0 without a device.
long ProfileOffset(const char* key) {
  return ce::device::HasDevice() ? ce::device::ProfileInt("clock", key, 0) : 0;
}

// Calls a copy of the list after releasing the lock. The mutex is not recursive, so an observer
// that read a clock or removed itself under the lock would deadlock. An observer removed after the
// copy was made can still be called once more.
void Notify() {
  std::vector<TestClockObserver> observers;
  {
    std::lock_guard lock(Test().mutex);
    for (const auto& [id, observer] : Test().observers) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer();
}

}  // namespace

FileTicks HostWallClockUtc() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<FileTicks>(now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond +
         static_cast<FileTicks>(now.tv_nsec) / 100;
}

std::uint32_t HostTickCount() {
  timespec now{};
  // On Linux this clock also counts the time the system spends suspended, unlike CLOCK_MONOTONIC.
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
  // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

FileTicks WallClockUtc() {
  {
    std::lock_guard lock(Test().mutex);
    if (Test().wall) return *Test().wall;
  }
  return HostWallClockUtc() + static_cast<std::int64_t>(ProfileOffset("offset_ms")) *
                                  static_cast<std::int64_t>(kTicksPerMillisecond);
}

std::uint32_t TickCount() {
  {
    std::lock_guard lock(Test().mutex);
    if (Test().ticks) return *Test().ticks;
  }
  return HostTickCount() + static_cast<std::uint32_t>(ProfileOffset("tick_offset_ms"));
}

void SetTestWallClock(FileTicks utc) {
  {
    std::lock_guard lock(Test().mutex);
    Test().wall = utc;
  }
  Notify();
}

void SetTestWallClock(const SYSTEMTIME& utc) {
  if (const auto ticks = ToFileTicks(utc)) SetTestWallClock(*ticks);
}

void SetTestTickCount(std::uint32_t milliseconds) {
  {
    std::lock_guard lock(Test().mutex);
    Test().ticks = milliseconds;
  }
  Notify();
}

void AdvanceTestClock(std::int64_t milliseconds) {
  {
    std::lock_guard lock(Test().mutex);
    auto& clock = Test();
    // Repeats the sums of WallClockUtc and TickCount because calling them here would lock the same
    // mutex twice.
    if (!clock.wall) {
      clock.wall = HostWallClockUtc() + static_cast<std::int64_t>(ProfileOffset("offset_ms")) *
                                            static_cast<std::int64_t>(kTicksPerMillisecond);
    }
    if (!clock.ticks) {
      clock.ticks = HostTickCount() + static_cast<std::uint32_t>(ProfileOffset("tick_offset_ms"));
    }
    clock.wall = *clock.wall + milliseconds * static_cast<std::int64_t>(kTicksPerMillisecond);
    // The cast lets the count wrap as a real one does: 0xFFFFFF00 advanced by 13000 becomes 12744.
    clock.ticks = static_cast<std::uint32_t>(*clock.ticks + milliseconds);
  }
  Notify();
}

void ClearTestClock() {
  {
    std::lock_guard lock(Test().mutex);
    Test().wall.reset();
    Test().ticks.reset();
  }
  Notify();
}

bool IsTestWallClockSet() {
  std::lock_guard lock(Test().mutex);
  return Test().wall.has_value();
}

bool IsTestTickCountSet() {
  std::lock_guard lock(Test().mutex);
  return Test().ticks.has_value();
}

int AddTestClockObserver(TestClockObserver observer) {
  std::lock_guard lock(Test().mutex);
  // Ids count upward and are not handed out again on removal, so a stale id erases nothing.
  const int id = Test().nextObserver++;
  Test().observers.emplace(id, std::move(observer));
  return id;
}

void RemoveTestClockObserver(int id) {
  std::lock_guard lock(Test().mutex);
  Test().observers.erase(id);
}

}  // namespace ce::time
