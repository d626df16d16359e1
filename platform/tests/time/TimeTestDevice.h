// A fresh device per test, with a test clock that is released afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "time/CivilTime.h"
#include "time/Clock.h"

// Each test gets its own temporary device root, so profile settings cannot leak between tests.
// SetUp must run before SetZone, which writes to the current root's profile. TearDown returns the
// process-wide clock to the host before deleting the directory.
class TimeTestDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/mv-time-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "state");
    ce::device::SetRoot(root_);
  }
  void TearDown() override {
    ce::time::ClearTestClock();
    std::filesystem::remove_all(root_);
  }

  static void SetZone(const std::string& zone) {
    ASSERT_TRUE(ce::device::SetProfileString("clock", "timezone", zone));
  }

  static SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0,
                         WORD second = 0, WORD ms = 0) {
    // The day of the week stays 0, whatever the date.
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, ms};
  }

  static void SetUtc(const SYSTEMTIME& time) { ce::time::SetTestWallClock(time); }

  std::filesystem::path root_;
};
