// A test program keeps one device from start to end (the library holds its
// kernel objects for the life of the process), so whatever one test case
// leaves on the device would reach the next. Each case therefore starts on
// the device as it was made: no files, no registry values, the default
// profile. What a program keeps in memory its own fixtures reset.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "ce/registry.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace mvtest {

inline void ResetDevice() {
  std::error_code ignored;
  const std::filesystem::path files = ce::device::FileSystemRoot();
  for (const auto& entry : std::filesystem::directory_iterator(files, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, u"Software");
  std::filesystem::remove(ce::device::StatePath("device.ini"), ignored);
  ce::device::ReloadProfile();
}

// Resets the device before every test case of the program, then runs
// prepare (when given) to lay out what every case expects.
class DeviceResetListener : public ::testing::EmptyTestEventListener {
 public:
  explicit DeviceResetListener(void (*prepare)()) : m_prepare(prepare) {}
  void OnTestStart(const ::testing::TestInfo&) override {
    ResetDevice();
    if (m_prepare != nullptr) m_prepare();
  }

 private:
  void (*m_prepare)();
};

// For a namespace-scope initialiser beside the program's device environment.
inline bool ResetDeviceBeforeEachTest(void (*prepare)() = nullptr) {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DeviceResetListener(prepare));
  return true;
}

}  // namespace mvtest
