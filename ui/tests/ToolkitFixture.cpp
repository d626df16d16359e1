/*
 * Gives each toolkit test an empty device, a fresh screen and a clock that the test moves itself,
 * and afterwards removes what the test left behind. SetUp builds this state, and TearDown checks
 * for steps that never ran before it destroys windows, messages and singletons in that order. In
 * between, a test may shape the device with UseSmartphone or SetUpProduct, which belong before the
 * code that reads those settings. Files are named by device paths, which HostPath maps to the
 * host's file system; UsageLines reads its log from the same product folder that SetUpProduct
 * fills.
 */
#include "ToolkitFixture.h"

#include <fstream>
#include <sstream>

#include "core/RegistryKey.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "gdi/Screen.h"
#include "model/CAppSettings.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDefList.h"
#include "tests/DeviceFiles.h"
#include "tests/ProgramDevice.h"
#include "ui/ToolkitServices.h"

void ToolkitTest::SetUp() {
  root_ = mvtest::UseProgramDevice("mv-ui-");
  mvtest::EmptyProgramDevice();
  ce::gdi::ResetScreen();
  // A null window means all windows, so whatever is still open is painted anew on the reset
  // screen.
  InvalidateRect(nullptr, nullptr, TRUE);
  uitest::UseVirtualClock(true);
  InstallToolkitServices();
}

void ToolkitTest::TearDown() {
  // A step that never ran checked nothing, and the case would pass without
  // it: the loop it waited for ended early or never started.
  EXPECT_EQ(uitest::PendingIdleSteps(), 0u) << "idle steps were left that never ran";
  // Leftover steps may hold references to locals of a test body that has ended, so they must not
  // run in a later loop.
  uitest::ClearIdleSteps();
  for (const auto& w : uitest::ListWindows()) {
    // Children go with their top-level window. IsWindow is asked again because destroying an owner
    // also destroys the windows it owns, which may still be in this list.
    if (w.depth == 0 && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
  }
  uitest::PumpMessages();
  // A quit the case asked for would end the next case's first modal loop.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // The process's singletons read the device they were made on.
  CAdManager::DestroyInstance();
  CStrandDefList::DestroyInstance();
  CAppSettings::DestroyInstance();
}

HWND ToolkitTest::MakeOwner() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = u"TestOwner";
  // The class stays registered for the whole process, so in later calls this fails and the first
  // registration serves. That is why the result isn't looked at.
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, u"TestOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  uitest::PumpMessages();
  return owner;
}

void ToolkitTest::UseSmartphone() {
  ce::device::SetProfileString("platform", "type", "Smartphone");
  // The changed platform type is taken up by reloading the profile.
  ce::device::ReloadProfile();
}

void ToolkitTest::SetUpProduct() {
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\Mirevo.exe", "");
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\widgets.xml", "<subscriptions/>");
  // Made explicitly because no file is written to the logs folder here; WriteDeviceFile creates
  // just the parents of the files it writes.
  std::filesystem::create_directories(HostPath(std::u16string(kProductFolder) + u"\\data\\logs"));
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", kProductFolder);
  key.SetString(u"DATAPATH", kProductFolder);
  key.SetDword(u"LOGLEVEL", 4);
}

// A missing log gives an empty list, because the first getline fails.
std::vector<std::string> ToolkitTest::UsageLines() const {
  std::ifstream file(HostPath(std::u16string(kProductFolder) + u"\\data\\logs\\MVKeltoLog.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    const size_t fields = line.find(';');
    if (fields == std::string::npos) continue;
    // Cuts what stands before the first semicolon and keeps the semicolon: a time stamp followed
    // by ;update;;41;; becomes ;update;;41;;. A carriage return left by a CRLF line end goes next.
    line = line.substr(fields);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string ToolkitTest::SourceFile(const std::string& relativePath) {
  // Binary, so that pictures arrive byte for byte. A file that can't be opened gives an empty
  // string.
  std::ifstream file(std::string(UI_TEST_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::filesystem::path ToolkitTest::HostPath(const std::u16string& devicePath) const {
  return mvtest::HostPath(devicePath);
}

void ToolkitTest::WriteDeviceFile(const std::u16string& devicePath,
                                  const std::string& bytes) const {
  const std::filesystem::path path = HostPath(devicePath);
  std::filesystem::create_directories(path.parent_path());
  // Replaces a file that is already there.
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

std::vector<std::u16string> SoftKeyLabels() {
  std::vector<std::u16string> labels;
  for (const auto& key : uitest::SoftKeys()) labels.push_back(key.text);
  return labels;
}

int CountScreenPixels(const RECT& area, COLORREF colour) {
  int count = 0;
  // The right and bottom edges are exclusive: from 49 to 100 across and 0 to 20 down, 51 * 20 =
  // 1020 pixels are looked at. An empty rectangle gives 0.
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (uitest::ScreenPixel(x, y) == colour) ++count;
    }
  }
  return count;
}
