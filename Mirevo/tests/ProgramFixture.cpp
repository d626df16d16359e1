/*
 * Gives each test a device of its own: a temporary directory with the product's folders, registry
 * values and an empty catalogue, on top of a reset screen, a virtual clock and a fake HTML engine.
 * Tests then add widgets, subscriptions or settings through helpers that end in WriteDeviceFile,
 * and read the product's logs back with stamps and thread ids cut off. Because windows and
 * singletons are shared by the whole process, TearDown removes them before it deletes the
 * directory.
 */
#include "ProgramFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Mirevo/browser/WindowManager.h"
#include "ce/htmlviewtest.h"
#include "core/RegistryKey.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "gdi/Screen.h"
#include "model/CAppSettings.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "tests/DeviceFiles.h"
#include "ui/CFontCache.h"
#include "ui/ToolkitServices.h"

namespace {

std::filesystem::path SourceRoot() { return MIREVO_SOURCE_DIR; }

}  // namespace

void ProgramTest::SetUp() {
  // The process id keeps test processes that run at the same time apart. A directory left behind
  // under the same name is removed before use.
  root_ = std::filesystem::temp_directory_path() /
          ("mv-app-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "state");
  std::filesystem::create_directories(root_ / "fs");
  ce::device::SetRoot(root_);
  ce::gdi::ResetScreen();
  InvalidateRect(nullptr, nullptr, TRUE);
  uitest::UseVirtualClock(true);
  ce::htmltest::UseFakeEngine();
  InstallToolkitServices();
  InitHTMLControl(nullptr);

  WriteDeviceFile(std::u16string(kProductFolder) + u"\\Mirevo.exe", "");
  WriteCatalogue("<subscriptions/>");
  // The logs folder is made explicitly because no file is written there during setup, which would
  // have created it.
  std::filesystem::create_directories(HostPath(std::u16string(kProductFolder) + u"\\data\\logs"));
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", kProductFolder);
  key.SetString(u"DATAPATH", kProductFolder);
  key.SetDword(u"LOGLEVEL", 4);
  key.SetString(u"FirstLaunch", u"N");
  CBaseWindow::SetSyncClient(&windowSync_);
}

void ProgramTest::TearDown() {
  uitest::ClearIdleSteps();
  // The window class holds a pointer to a member of this fixture, so it is cleared before the
  // fixture goes away.
  CBaseWindow::SetSyncClient(nullptr);
  WindowManager::Destroy();
  for (const auto& w : uitest::ListWindows()) {
    // Child windows go with their parent, so only the top level is destroyed. Destroying one
    // window can also take along others it owns that are still in the list, hence the IsWindow
    // check.
    if (w.depth == 0 && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
  }
  // Messages left over from the destruction are handled while the singletons still exist.
  uitest::PumpMessages();
  // The process's singletons read the device they were made on.
  CAdManager::DestroyInstance();
  CStrandDefList::DestroyInstance();
  CSyncFlag::DestroyInstance();
  CAppSettings::DestroyInstance();
  CFontCache::DestroyInstance();
  // With an error code the removal does not throw, so a file that can't be deleted doesn't fail a
  // finished test.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ProgramTest::UseSmartphone() {
  ce::device::SetProfileString("platform", "type", "Smartphone");
  ce::device::ReloadProfile();
}

void ProgramTest::WriteCatalogue(const std::string& xml) const {
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\widgets.xml", xml);
}

void ProgramTest::WriteWidgetFile(const std::string& widgetId, const std::string& name,
                                  const std::string& bytes) const {
  std::u16string path = WidgetsFolder() + u"\\" + Narrow16(widgetId) + u"\\" + Narrow16(name);
  WriteDeviceFile(path, bytes);
}

// Writes one line of quoted fields, the count first: ids 12 and 7 give "2","12","7". An empty list
// gives just "0".
void ProgramTest::Subscribe(const std::vector<std::string>& widgetIds) const {
  std::string line = "\"" + std::to_string(widgetIds.size()) + "\"";
  for (const std::string& id : widgetIds) line += ",\"" + id + "\"";
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\data\\Mirevo_SubStatus", line + "\r\n");
}

// Relies on SetUp having created the data folder, since copy_file makes no parent directories. The
// sample catalogue replaces the empty one from SetUp.
void ProgramTest::InstallSampleContent(const std::vector<std::string>& subscribed) const {
  const std::filesystem::path content = SourceRoot() / "devserver" / "content";
  const std::filesystem::path data = HostPath(std::u16string(kProductFolder) + u"\\data");
  std::filesystem::copy_file(content / "widgets.xml", data / "widgets.xml",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy(
      content / "widgets", data / "widgets",
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  Subscribe(subscribed);
}

// The entries are inserted as raw XML, so the caller has to escape them.
void ProgramTest::WriteSettings(const std::string& entries) const {
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\config\\MVSettings.xml",
                  "<?xml version=\"1.0\"?><veltra><setting>" + entries + "</setting></veltra>");
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ProgramTest::SourceFile(const std::string& relativePath) {
  std::ifstream file(SourceRoot().string() + "/" + relativePath, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::u16string ProgramTest::WidgetsFolder() const {
  return std::u16string(kProductFolder) + u"\\data\\widgets";
}

std::filesystem::path ProgramTest::HostPath(const std::u16string& devicePath) const {
  return mvtest::HostPath(devicePath);
}

// Creates the parent folders as needed and replaces an existing file. Binary mode keeps line ends
// exactly as given.
void ProgramTest::WriteDeviceFile(const std::u16string& devicePath,
                                  const std::string& bytes) const {
  const std::filesystem::path path = HostPath(devicePath);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

std::string ProgramTest::ReadDeviceFile(const std::u16string& devicePath) const {
  std::ifstream file(HostPath(devicePath), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

namespace {

// Only ';' selects the usage format, where a line is kept from its first semicolon on and dropped
// if it has none. Any other character selects the trace format.
std::vector<std::string> LogLines(const std::filesystem::path& path, char fieldStart) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    // getline splits at the line feed and leaves the carriage return of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "yyyy-mm-dd hh:mm:ss" and, in the trace log, the thread id.
    size_t start = line.size() > 20 ? 20 : line.size();
    if (fieldStart == ';') {
      start = line.find(';');
      if (start == std::string::npos) continue;
    } else {
      // The stamp and its blank fill positions 0 to 19. With thread id 77 at 20 and 21, the blank
      // is found at 22 and the text starts at 23. A line of 20 characters or fewer becomes an
      // empty string but is still kept.
      const size_t blank = line.find(' ', start);
      start = blank == std::string::npos ? start : blank + 1;
    }
    lines.push_back(line.substr(start));
  }
  return lines;
}

}  // namespace

std::vector<std::string> ProgramTest::TraceLines() const {
  return LogLines(HostPath(std::u16string(kProductFolder) + u"\\data\\logs\\MVTraceLog.txt"), ' ');
}

std::vector<std::string> ProgramTest::UsageLines() const {
  return LogLines(HostPath(std::u16string(kProductFolder) + u"\\data\\logs\\MVKeltoLog.txt"), ';');
}

// Reads the log again on each call, so it sees what has been written up to then. A text that spans
// two lines is not found.
bool ProgramTest::TraceHas(const std::string& text) const {
  for (const std::string& line : TraceLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::u16string> SoftKeyLabels() {
  std::vector<std::u16string> labels;
  for (const auto& key : uitest::SoftKeys()) labels.push_back(key.text);
  return labels;
}

// Despite its name this one widens, from UTF-8 to UTF-16; Narrow goes the other way.
std::u16string Narrow16(const std::string& text) { return ce::crt::ToUtf16(text); }
std::string Narrow(const std::u16string& text) { return ce::crt::ToUtf8(text); }
