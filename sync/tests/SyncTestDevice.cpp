#include "SyncTestDevice.h"

#include <gtest/gtest.h>

#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"

namespace synctest {
namespace {

const bool g_device = mvtest::UseTestDevice({.rootPrefix = "mvsync"});

std::u16string TestKeyPath(const char16_t* key) {
  std::u16string path = kTestKey;
  path += key;
  path += u"\\";
  return path;
}

}  // namespace

std::filesystem::path ProductHostPath() { return HostPath(kProductFolder); }

void SetUpProduct(DWORD logLevel) {
  mvtest::InstallProduct({.logLevel = logLevel, .configFolder = false});
}

Program::Program(const std::u16string& devicePath, const std::u16string& commandLine) {
  std::u16string line = commandLine;
  m_started = CreateProcessW(devicePath.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, nullptr, &m_info) != FALSE;
}

Program::~Program() {
  if (!m_started) return;
  if (WaitForSingleObject(m_info.hProcess, 0) != WAIT_OBJECT_0)
    TerminateProcess(m_info.hProcess, 1);
  CloseHandle(m_info.hProcess);
  CloseHandle(m_info.hThread);
}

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
      if (attempt == 10) throw;
    }
  }
}

void SetTestDword(const char16_t* key, const char16_t* name, DWORD value) {
  RegistryKey(TestKeyPath(key).c_str(), HKEY_CURRENT_USER).SetDword(name, value);
}

bool WaitForTestValue(const char16_t* key, const char16_t* name) {
  return WaitUntil([&] {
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
