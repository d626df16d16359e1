// The time timers run on: the device's tick count, which a test can take
// over (the time API's test clock) so timers fire at once and in order.
#include <mutex>

#include "ce/thread.h"
#include "kernel/SleepHook.h"
#include "time/Clock.h"
#include "user/Window.h"

namespace ce::user {
namespace {

// The 32-bit tick count widened, so timers keep their order across its wrap.
uint64_t Widen(uint32_t ticks) {
  static std::mutex m;
  static uint64_t high = 0;
  static uint32_t last = 0;
  std::lock_guard lock(m);
  if (ticks < last && last - ticks > 0x80000000u) high += 0x100000000ull;
  last = ticks;
  return high | ticks;
}

// Sleep on a thread that owns windows moves the virtual clock instead of
// waiting, so a test's UI thread sees the time pass it asked for.
bool SleepOnVirtualClock(DWORD milliseconds) {
  if (!ClockIsVirtual()) return false;
  const DWORD self = GetCurrentThreadId();
  bool ownsWindows = false;
  {
    UiGuard lock(UiLock());
    for (HWND h : TopLevels()) {
      Window* w = FindRaw(h);
      if (w && w->thread && w->thread->id == self) {
        ownsWindows = true;
        break;
      }
    }
  }
  if (!ownsWindows) return false;
  time::AdvanceTestClock(milliseconds);
  return true;
}

void WatchTestClock() {
  static std::once_flag once;
  std::call_once(once, [] {
    kernel::SetSleepHook(SleepOnVirtualClock);
    // Loops waiting for a timer look again whenever a test moves the clock.
    time::AddTestClockObserver([] {
      UiGuard lock(UiLock());
      WakeAll();
    });
  });
}

}  // namespace

uint64_t NowMs() {
  WatchTestClock();
  return Widen(time::TickCount());
}

bool ClockIsVirtual() { return time::IsTestTickCountSet(); }

void UseVirtualClock(bool on) {
  WatchTestClock();
  if (on && !time::IsTestTickCountSet()) time::SetTestTickCount(time::HostTickCount());
  if (!on) time::ClearTestClock();
}

void AdvanceVirtualClock(uint64_t ms) {
  WatchTestClock();
  time::AdvanceTestClock(static_cast<int64_t>(ms));
}

}  // namespace ce::user
