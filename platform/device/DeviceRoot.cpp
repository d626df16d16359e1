/*
 * Keeps the root directory of the current device and derives the file-system and state paths from
 * it. The root starts out from CE_DEVICE_ROOT; SetRoot replaces it, updates the variable so that
 * child processes inherit it, and then raises the epoch, by which caches can notice the switch.
 * The process id is cached separately.
 */
#include "device/DeviceRoot.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ce::device {
namespace {

std::mutex g_mutex;
std::atomic<std::uint64_t> g_epoch{1};
std::atomic<pid_t> g_pid{0};

std::filesystem::path& RootSlot() {
  static auto* root = new std::filesystem::path([] {
    const char* env = std::getenv("CE_DEVICE_ROOT");
    return env ? std::filesystem::path(env) : std::filesystem::path();
  }());
  return *root;
}

}  // namespace

const std::filesystem::path& Root() {
  std::lock_guard lock(g_mutex);
  return RootSlot();
}

bool HasDevice() { return !Root().empty(); }

std::filesystem::path FileSystemRoot() { return Root() / "fs"; }

std::filesystem::path StateDir() { return Root() / "state"; }

std::filesystem::path StatePath(const std::string& name) { return StateDir() / name; }

void SetRoot(const std::filesystem::path& root) {
  std::lock_guard lock(g_mutex);
  RootSlot() = std::filesystem::absolute(root);
  setenv("CE_DEVICE_ROOT", RootSlot().c_str(), 1);
  g_epoch.fetch_add(1);
}

std::uint64_t RootEpoch() { return g_epoch.load(std::memory_order_acquire); }

pid_t CurrentProcessId() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static std::once_flag once;
  // A forked child inherits the cached id of its parent; this handler replaces it in the child. It
  // is registered before the id is first stored.
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { g_pid.store(getpid()); }); });
  pid = getpid();
  g_pid.store(pid, std::memory_order_relaxed);
  return pid;
}

}  // namespace ce::device
