// A fresh device per test: <tmp>/fs and <tmp>/state, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ce/lasterror.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace fstest {

// Gives each test a private device directory and makes it the root that the ce calls work in.
// SetUp must finish before any helper is used, since they all build on root_. The helpers go
// straight to the host file system, so a test can prepare or check files without the API it is
// testing.
class TestDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mvfs-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "fs");
    std::filesystem::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
    SetLastError(0);
  }

  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A host path under <root>/fs, given with "/" separators.
  std::filesystem::path Host(const std::string& relative) const { return root_ / "fs" / relative; }

  void WriteHost(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << content;
  }

  // A file that cannot be opened reads as an empty string; use HostExists to tell the two apart.
  std::string ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
  }

  bool HostExists(const std::string& relative) const {
    // The link itself is examined, not its target, so a dangling link still exists here.
    return std::filesystem::exists(std::filesystem::symlink_status(Host(relative)));
  }

  void WriteProfile(const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the reload below sees the whole
    // text.
    std::ofstream(root_ / "state" / "device.ini") << text;
    ce::device::ReloadProfile();
  }

  std::filesystem::path root_;
};

// Expects a failed call's last error.
#define EXPECT_LAST_ERROR(code) EXPECT_EQ(GetLastError(), static_cast<DWORD>(code))

}  // namespace fstest
