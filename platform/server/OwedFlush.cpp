#include "server/OwedFlush.h"

#include <algorithm>
#include <chrono>

#include "registry/RegistryStore.h"

namespace ce::server {
namespace {

// How often the server looks: a program that is no program of the device
// (a tool) may have left the flush owed without the server hearing of its end.
constexpr auto kInterval = std::chrono::milliseconds(500);

}  // namespace

OwedFlush::~OwedFlush() {
  if (worker_.joinable()) worker_.join();
}

void OwedFlush::Poll() {
  const Clock::time_point now = Clock::now();
  if (now < next_ || running_.load()) return;
  next_ = now + kInterval;
  if (!registry::FlushIsOwed()) return;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  worker_ = std::thread([this] {
    registry::SettleOwedFlush();
    running_ = false;
  });
}

int OwedFlush::Timeout(int timeout) const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(next_ - Clock::now()).count();
  const int look = static_cast<int>(std::clamp<long long>(left + 1, 1, kInterval.count()));
  return timeout < 0 ? look : std::min(timeout, look);
}

void OwedFlush::Finish() {
  if (worker_.joinable()) worker_.join();
  registry::SettleOwedFlush();
}

}  // namespace ce::server
