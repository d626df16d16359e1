// A fresh device for each test program of the sync tests, the product's
// folders on it, and the helpers the tests share.
//
// The program keeps its device from start to end; each test case starts on
// it as it was made (tests/DeviceReset.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "tests/DeviceFiles.h"

namespace synctest {

// The product folder, also its data root: "\Program Files\Mirevo".
constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kTestKey = u"Software\\VeltraGroup\\Mirevo\\Test\\";

using mvtest::HostPath;
std::filesystem::path ProductHostPath();

// Makes the product folder with its markers (Mirevo.exe, data\widgets.xml,
// data\logs), points PATH and DATAPATH at it, and sets LOGLEVEL.
void SetUpProduct(DWORD logLevel = 4);
// The texts of the trace log's lines, without time, thread id and line end.
std::vector<std::string> TraceTexts();
bool TraceHas(const std::string& text);

using mvtest::ReadHostFile;
using mvtest::WriteHostFile;

// Copies a built program into the product folder under its device name.
void InstallProgram(const char* builtPath, const std::string& deviceName);

// A program started on the device, ended when it still runs when the
// object goes.
class Program {
 public:
  Program(const std::u16string& devicePath, const std::u16string& commandLine);
  ~Program();
  bool Started() const { return m_started; }
  DWORD Id() const { return m_info.dwProcessId; }
  // The exit code, 0xDEAD when it did not end within 20 s.
  DWORD Wait();
  bool IsRunning();

 private:
  bool m_started = false;
  PROCESS_INFORMATION m_info = {};
};

// Values under the product key's Test\<name> subkey, which the helper
// programs write.
DWORD GetTestDword(const char16_t* key, const char16_t* name, DWORD missing = 0xFFFFFFFF);
std::u16string GetTestString(const char16_t* key, const char16_t* name);
void SetTestDword(const char16_t* key, const char16_t* name, DWORD value);
// Polls until the value exists (at most 10 s).
bool WaitForTestValue(const char16_t* key, const char16_t* name);
// Polls until predicate holds (at most 10 s).
template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    Sleep(10);
  }
  return predicate();
}

std::string Narrow(const std::u16string& text);
std::u16string Wide(const std::string& text);

}  // namespace synctest
