// The time timers run on: the monotonic clock, or a virtual one that tests
// move forward by hand so timers fire at once and in order.
#include <atomic>
#include <chrono>

#include "user/Window.h"

namespace ce::user {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualNow{0};

uint64_t RealNow() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count()) +
         1000;
}

}  // namespace

uint64_t NowMs() { return g_virtual ? g_virtualNow.load() : RealNow(); }

bool ClockIsVirtual() { return g_virtual; }

void UseVirtualClock(bool on) {
  UiGuard lock(UiLock());
  if (on && !g_virtual) g_virtualNow = RealNow();
  g_virtual = on;
  WakeAll();
}

void AdvanceVirtualClock(uint64_t ms) {
  UiGuard lock(UiLock());
  if (!g_virtual) UseVirtualClock(true);
  g_virtualNow += ms;
  WakeAll();
}

}  // namespace ce::user
