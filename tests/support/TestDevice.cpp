/*
 * Registers a gtest environment that makes a temporary device folder and points the ce layer at
 * it, then gives tests helpers to put a product on that device and read its files back. The
 * helpers turn device paths into host paths with HostPath and work on the host file system
 * directly, while the product's values go through RegistryKey.
 */
#include "tests/support/TestDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "tests/DeviceReset.h"

namespace mvtest {
namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  explicit DeviceEnvironment(const char* rootPrefix) : m_prefix(rootPrefix) {}

  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (m_prefix + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so it needs a writable string. On failure the assertion
    // returns from SetUp, leaving m_root empty and SetRoot uncalled.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "state");
    // Also exported, so that the programs a test starts find the device.
    ce::device::SetRoot(m_root);
  }

  void TearDown() override {
    // Only the variable's presence counts: MV_KEEP_DEVICE=0 keeps the device too.
    if (std::getenv("MV_KEEP_DEVICE") != nullptr) {
      std::printf("device kept at %s\n", m_root.c_str());
      return;
    }
    // With an error code, a removal that fails does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::string m_prefix;
  std::filesystem::path m_root;
};

}  // namespace

// gtest owns and deletes the registered environment. The prepare function is used only when
// resetBeforeEachTest is set.
bool UseTestDevice(const DeviceOptions& options) {
  ::testing::AddGlobalTestEnvironment(new DeviceEnvironment(options.rootPrefix));
  if (options.resetBeforeEachTest) ResetDeviceBeforeEachTest(options.prepare);
  return true;
}

void InstallProduct(const ProductLayout& layout) {
  const std::filesystem::path product = HostPath(layout.folder);
  // An empty file is enough here, and a real program copied earlier by InstallProgram is kept.
  if (!std::filesystem::exists(product / "Mirevo.exe")) WriteHostFile(product / "Mirevo.exe", "");
  WriteHostFile(product / "data" / "widgets.xml", "<subscriptions/>");
  if (layout.logsFolder) std::filesystem::create_directories(product / "data" / "logs");
  if (layout.configFolder) std::filesystem::create_directories(product / "config");
  if (layout.supportFolder) std::filesystem::create_directories(product / "support");
  if (layout.widgetsFolder) std::filesystem::create_directories(product / "data" / "widgets");
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", layout.folder);
  key.SetString(u"DATAPATH", layout.folder);
  // With 0 nothing is written, so a LOGLEVEL from an earlier install stays until the key is
  // deleted.
  if (layout.logLevel != 0) key.SetDword(u"LOGLEVEL", layout.logLevel);
}

void RemoveProduct() {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
  std::error_code ignored;
  std::filesystem::remove_all(HostPath(kProductFolder), ignored);
}

void InstallProgram(const char* builtPath, const std::string& deviceName) {
  const std::filesystem::path folder = HostPath(kProductFolder);
  // copy_file does not make folders, so a program can be put in place before InstallProduct runs.
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(builtPath, folder / deviceName,
                             std::filesystem::copy_options::overwrite_existing);
}

std::filesystem::path DataFile(const std::string& name) { return HostPath(kDataFolder) / name; }

std::filesystem::path ConfigFile(const std::string& name) {
  return HostPath(kProductFolder) / "config" / name;
}

bool HostFileExists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

std::string TraceText() { return ReadHostFile(DataFile("logs") / "MVTraceLog.txt"); }

std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  std::istringstream lines(TraceText());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    // "YYYY-MM-DD HH:MM:SS <thread> <text>\r"
    const size_t thread = line.find(' ', 20);
    // The time stamp and its space take 20 characters, so the thread id starts at index 20. With a
    // four-digit id the next space is at 24 and the text starts at 25. A line without such a space
    // is skipped.
    if (thread == std::string::npos) continue;
    std::string text = line.substr(thread + 1);
    // getline removes the line feed only.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

bool TraceHas(const std::string& text) {
  // The whole file: an error's report runs over lines without time stamps.
  return TraceText().find(text) != std::string::npos;
}

}  // namespace mvtest
