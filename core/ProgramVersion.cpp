#include "core/ProgramVersion.h"

#include <mutex>

namespace {

std::mutex g_lock;
// Constant-initialised, so it holds a value before any constructor runs.
ProgramVersion g_version = {"", "", 0};

}  // namespace

void SetProgramVersion(const ProgramVersion& version) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_version = version;
}

ProgramVersion GetProgramVersion() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_version;
}
