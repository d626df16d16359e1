/*
 * Gives a test program a device of its own in a temporary folder, with the helpers that reach it
 * from both sides: files by their host paths, the registry and programs by device calls. The
 * environment sets the device root before the first test and removes the folder after the last, so
 * the helpers that touch the device belong inside tests. Helper programs report back through
 * registry values under the Test key, which tests poll for and then read.
 */
#include "SyncTestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "device/DeviceRoot.h"
#include "tests/DeviceReset.h"

namespace synctest {
namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string, which
    // afterwards holds the folder's real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "mvsync-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "state");
    ce::device::SetRoot(m_root);
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a file that cannot be deleted does not
    // fail a finished run.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

// googletest owns the environment from here on. The variables exist so that both registrations run
// during static initialisation, before the tests start.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);
const bool g_reset = mvtest::ResetDeviceBeforeEachTest();

std::u16string TestKeyPath(const char16_t* key) {
  std::u16string path = kTestKey;
  path += key;
  path += u"\\";
  return path;
}

}  // namespace

std::filesystem::path ProductHostPath() { return HostPath(kProductFolder); }

void SetUpProduct(DWORD logLevel) {
  const std::filesystem::path product = ProductHostPath();
  std::filesystem::create_directories(product / "data" / "logs");
  // An existing Mirevo.exe is kept, so a program installed under that name survives another call,
  // while widgets.xml is written anew.
  if (!std::filesystem::exists(product / "Mirevo.exe")) WriteHostFile(product / "Mirevo.exe", "");
  WriteHostFile(product / "data" / "widgets.xml", "<subscriptions/>");
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", kProductFolder);
  key.SetString(u"DATAPATH", kProductFolder);
  key.SetDword(u"LOGLEVEL", logLevel);
}

std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  std::istringstream lines(ReadHostFile(ProductHostPath() / "data" / "logs" / "MVTraceLog.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    // "YYYY-MM-DD HH:MM:SS <thread> <text>\r"
    const size_t thread = line.find(' ', 20);
    if (thread == std::string::npos) continue;
    // Date, time and their spaces take indexes 0 to 19, so the search from 20 finds the space
    // after the thread id. With a two-character id that space is at 22 and the text starts at 23.
    std::string text = line.substr(thread + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

bool TraceHas(const std::string& text) {
  for (const std::string& line : TraceTexts()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void InstallProgram(const char* builtPath, const std::string& deviceName) {
  const std::filesystem::path folder = ProductHostPath();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(builtPath, folder / deviceName,
                             std::filesystem::copy_options::overwrite_existing);
}

Program::Program(const std::u16string& devicePath, const std::u16string& commandLine) {
  // CreateProcessW takes a writable command line, hence the copy of the const argument.
  std::u16string line = commandLine;
  m_started = CreateProcessW(devicePath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, nullptr, &m_info) != FALSE;
}

Program::~Program() {
  if (!m_started) return;
  // A timeout of 0 only asks whether the process has ended; one that has is not terminated, just
  // its handles are closed.
  if (WaitForSingleObject(m_info.hProcess, 0) != WAIT_OBJECT_0)
    TerminateProcess(m_info.hProcess, 1);
  CloseHandle(m_info.hProcess);
  CloseHandle(m_info.hThread);
}

// 0xDEAD also stands for a program that was never started.
DWORD Program::Wait() {
  if (!m_started || WaitForSingleObject(m_info.hProcess, 20000) != WAIT_OBJECT_0) return 0xDEAD;
  DWORD code = 0xDEAD;
  GetExitCodeProcess(m_info.hProcess, &code);
  return code;
}

bool Program::IsRunning() {
  return m_started && WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD GetTestDword(const char16_t* key, const char16_t* name, DWORD missing) {
  RegistryKey test(TestKeyPath(key).c_str(), HKEY_CURRENT_USER);
  DWORD value = missing;
  test.GetDword(name, &value);
  return value;
}

std::u16string GetTestString(const char16_t* key, const char16_t* name) {
  RegistryKey test(TestKeyPath(key).c_str(), HKEY_CURRENT_USER);
  std::u16string value;
  // A helper may make the value longer between the size and the read.
  for (int attempt = 0;; ++attempt) {
    try {
      test.GetString(name, value);
      return value;
    } catch (const MVException&) {
      // Attempts 0 to 9 are swallowed and the next one follows without a pause; the eleventh
      // failure reaches the test.
      if (attempt == 10) throw;
    }
  }
}

void SetTestDword(const char16_t* key, const char16_t* name, DWORD value) {
  RegistryKey(TestKeyPath(key).c_str(), HKEY_CURRENT_USER).SetDword(name, value);
}

bool WaitForTestValue(const char16_t* key, const char16_t* name) {
  return WaitUntil([&] {
    // The key is opened again on each poll. Only the name is compared, so a value that is empty or
    // 0 counts as present.
    RegistryKey test(TestKeyPath(key).c_str(), HKEY_CURRENT_USER);
    std::vector<std::u16string> names;
    test.EnumValues(names);
    for (const std::u16string& value : names) {
      if (value == name) return true;
    }
    return false;
  });
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  WideToNarrow(out, text.c_str());
  return out;
}

std::u16string Wide(const std::string& text) {
  std::u16string out;
  NarrowToWide(out, text.c_str());
  return out;
}

}  // namespace synctest
