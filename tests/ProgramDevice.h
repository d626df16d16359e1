// One device for a whole test program, emptied before each test.
//
// The common library keeps handles to the device's named objects for the
// life of its process (the log file's mutex, the sync result store's mutex,
// the logging queue), as a program on a device does. A test program that
// moved to a fresh device for each test would be left holding handles to
// objects of a device that is gone, so later tests would lose their log
// lines and fail their locks. So the device stays, and what a test leaves
// on it goes before the next one: its files, the registry and the profile.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace mvtest {

// Makes the program's device on first use (under the temporary folder,
// named by prefix and the process id), points the process at it and removes
// it when the program ends.
inline const std::filesystem::path& UseProgramDevice(const std::string& prefix) {
  static const std::filesystem::path root = [&prefix] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "state");
    std::filesystem::create_directories(path / "fs");
    ce::device::SetRoot(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ce::device::Root(), ignored);
    });
    return path;
  }();
  return root;
}

// Removes every file and folder of the device's file system, every key under
// HKEY_CURRENT_USER, the device profile (a fresh Pocket PC again) and the
// messages composed.
inline void EmptyProgramDevice() {
  const std::filesystem::path fs = ce::device::FileSystemRoot();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(fs, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  std::vector<std::u16string> keys;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {};
    DWORD length = 256;
    if (RegEnumKeyExW(HKEY_CURRENT_USER, index, name, &length, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS) {
      break;
    }
    keys.emplace_back(name, length);
  }
  for (const auto& key : keys) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  std::filesystem::remove(ce::device::StatePath("device.ini"), ignored);
  std::filesystem::remove_all(ce::device::StatePath("outbox"), ignored);
  ce::device::ReloadProfile();
}

}  // namespace mvtest
