#include "device/DeviceRoot.h"

#include <cstdlib>
#include <mutex>

namespace ce::device {
namespace {

std::mutex g_mutex;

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
}

}  // namespace ce::device
