// A fresh device for each test of the window system, with the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ce/uitest.h"
#include "ce/user.h"
#include "device/DeviceRoot.h"
#include "gdi/Screen.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("ce-ui-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "state");
    std::filesystem::create_directories(root_ / "fs");
    ce::device::SetRoot(root_);
    ce::gdi::ResetScreen();
    InvalidateRect(nullptr, nullptr, TRUE);
    ce::uitest::UseVirtualClock(true);
  }
  void TearDown() override {
    ce::uitest::ClearIdleSteps();
    for (const auto& w : ce::uitest::ListWindows()) {
      if (w.depth == 0 && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
    }
    ce::uitest::PumpMessages();
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path root_;
};

// A class whose procedure records what it sees and can be told what to do.
struct Recorder {
  std::vector<UINT> messages;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> handler;
};
