// An empty device for each test of the main program's windows, headless:
// the virtual clock, the fake HTML engine, the toolkit's services, and a
// product folder that is also the data root. The test program keeps one
// device and empties it before each case (tests/ProgramDevice.h); the
// windows and singletons a case leaves are destroyed at its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Mirevo/browser/ScreenDialogs.h"
#include "ce/aygshelltest.h"
#include "ce/uitest.h"
#include "ce/windows.h"
#include "ui/CBaseWindow.h"

namespace uitest = ce::uitest;

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";

// Stands for the sync service behind the main windows: records the
// requests, says whether a sync runs.
class WindowSyncStandIn : public SyncClientView {
 public:
  std::vector<DWORD> requested;
  bool syncing = false;
  bool serviceRunning = true;
  DWORD sessionEnds = 0;
  DWORD Sync(DWORD objectId) override {
    requested.push_back(objectId);
    return 0;
  }
  void Update() override {}
  bool IsSyncing() override { return syncing; }
  DWORD GetInitObjId() override { return 0; }
  DWORD GetSessionEnds() override { return sessionEnds; }
  bool IsServiceRunning() override { return serviceRunning; }
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the step the next time a message loop waits (modal ones too).
  static void Then(std::function<void()> step) { uitest::WhenIdle(std::move(step)); }
  static void UseSmartphone();

  // The catalogue widgets.xml of the data folder, and a widget's page.
  void WriteCatalogue(const std::string& xml) const;
  void WriteWidgetFile(const std::string& widgetId, const std::string& name,
                       const std::string& bytes) const;
  // The subscription status file: the subscribed widget ids.
  void Subscribe(const std::vector<std::string>& widgetIds) const;
  // The sample catalogue and widget content of the development server.
  void InstallSampleContent(const std::vector<std::string>& subscribed) const;
  // MVSettings.xml with these elements inside its one setting entry.
  void WriteSettings(const std::string& entries) const;
  static std::string SourceFile(const std::string& relativePath);

  std::filesystem::path HostPath(const std::u16string& devicePath) const;
  void WriteDeviceFile(const std::u16string& devicePath, const std::string& bytes) const;
  std::string ReadDeviceFile(const std::u16string& devicePath) const;
  std::u16string WidgetsFolder() const;
  // The trace log's and usage log's lines, without their time stamps.
  std::vector<std::string> TraceLines() const;
  std::vector<std::string> UsageLines() const;
  bool TraceHas(const std::string& text) const;

  // The table the windows open their screens through; a test replaces
  // entries to answer for the screens.
  ScreenDialogs& screens() { return Screens(); }

  std::filesystem::path root_;
  WindowSyncStandIn windowSync_;
};

// The soft-key labels of the bar on screen.
std::vector<std::u16string> SoftKeyLabels();
// The texts of the message boxes the program showed (its own boxes draw
// their text; the test reads what they were given).
std::u16string Narrow16(const std::string& text);
std::string Narrow(const std::u16string& text);
