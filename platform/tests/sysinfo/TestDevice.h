// A fresh device with a new profile for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

// Gives each test its own folder under /tmp with a qvga PocketPC profile, and deletes it
// afterwards. SetUp creates the state folder and sets the root before it writes the profile there;
// tests then replace it with MakeProfile or change single keys with Set.
class FreshDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mv-sysinfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
    MakeProfile("qvga", "PocketPC");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void MakeProfile(const std::string& screen, const std::string& platform) {
    ASSERT_TRUE(ce::device::WriteNewProfile(root_ / "state" / "device.ini", {screen, platform}));
  }
  static void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(ce::device::SetProfileString(section, key, value));
  }

  std::filesystem::path root_;
};
