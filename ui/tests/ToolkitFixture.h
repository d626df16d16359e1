// An empty device for each test of the toolkit, with the virtual clock and
// the toolkit's services installed (message dialog, crash box, pictures).
//
// The test program keeps one device and empties it before each case
// (tests/ProgramDevice.h); the windows and singletons a case leaves are
// destroyed at its end, so the cases pass alone and run whole.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ce/aygshelltest.h"
#include "ce/uitest.h"
#include "ce/windows.h"

namespace uitest = ce::uitest;

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the steps, one each time a message loop waits (modal ones too).
  static void Then(std::function<void()> step) { uitest::WhenIdle(std::move(step)); }

  // A top-level window of a class with DefWindowProc, to own dialogs.
  HWND MakeOwner();
  // Switches the device to a Smartphone (the Back-key paths).
  static void UseSmartphone();

  // The product's folder, also its data root, with its markers, PATH,
  // DATAPATH and LOGLEVEL 4.
  void SetUpProduct();
  // The usage log's lines, each without its time stamp.
  std::vector<std::string> UsageLines() const;
  // A file of the source tree.
  static std::string SourceFile(const std::string& relativePath);

  // A host path of the device's file system for a device path.
  std::filesystem::path HostPath(const std::u16string& devicePath) const;
  // Writes a file on the device.
  void WriteDeviceFile(const std::u16string& devicePath, const std::string& bytes) const;

  std::filesystem::path root_;
};

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";

// The soft-key labels of the bar on screen.
std::vector<std::u16string> SoftKeyLabels();
// The counted pixels of one colour inside a rectangle of the screen.
int CountScreenPixels(const RECT& area, COLORREF colour);
