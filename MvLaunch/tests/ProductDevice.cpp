/*
 * Sets up a device under a temporary root for tests and drives it from the host. The constructor
 * fills a stage folder, Install hands that folder to the device tool, and Start and Run then
 * launch programs by their device paths. Host maps device paths to files under the root, so tests
 * can check or change what the tool left there. The free functions poll for a condition and read
 * the registry values that the started programs leave behind.
 */
#include "ProductDevice.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ce/windows.h"
#include "crt/Utf16.h"

namespace auxtest {
namespace fs = std::filesystem;

namespace {

fs::path BinDir() { return fs::path(std::getenv("MV_BIN_DIR")); }

}  // namespace

ProductDevice::ProductDevice() {
  m_stage = root() / "stage";
  fs::create_directories(m_stage);
  // copy_file throws when a source is missing or the target exists, so a program that was not
  // built stops the test here.
  for (const char* name : {"autorun.exe", "MirevoSetupDLL.dll", "MvLogger.exe"}) {
    fs::copy_file(BinDir() / name, m_stage / name);
  }
  fs::copy_file(STANDIN_MAIN_PATH, m_stage / "Mirevo.exe");
}

// Splits at backslashes and skips empty parts: \Storage Card\2577\autorun.exe becomes fs/Storage
// Card/2577/autorun.exe under the root. Each UTF-16 unit is cut to one char, so device paths must
// be ASCII.
fs::path ProductDevice::Host(const std::u16string& devicePath) const {
  fs::path path = root() / "fs";
  std::string part;
  for (char16_t c : devicePath) {
    if (c == u'\\') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part.push_back(static_cast<char>(c));
    }
  }
  if (!part.empty()) path /= part;
  return path;
}

ToolResult ProductDevice::Tool(const std::vector<std::string>& command,
                               const std::vector<std::string>& rest) const {
  // The root goes between the two lists, so Install runs "cedevice install ROOT --from STAGE --to
  // FOLDER".
  std::vector<std::string> args = {(BinDir() / "cedevice").string()};
  args.insert(args.end(), command.begin(), command.end());
  args.push_back(root().string());
  args.insert(args.end(), rest.begin(), rest.end());

  // Calls on one device share this output file, so they must not overlap.
  const fs::path out = root() / "tool.out";
  ToolResult result;
  result.code = ce::test::ExitCodeOf(ce::test::SpawnWithOutput(args, out));
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  result.out = text.str();
  return result;
}

ToolResult ProductDevice::Install(const std::u16string& folder) {
  return Tool({"install"}, {"--from", m_stage.string(), "--to", Narrow(folder)});
}

void ProductDevice::AddDataFolder(const std::u16string& folder) {
  const fs::path data = Host(folder) / "data";
  fs::create_directories(data);
  std::ofstream(data / "widgets.xml") << "<widgets/>";
}

HANDLE ProductDevice::Start(const std::u16string& program, const std::u16string& commandLine) {
  // CreateProcessW may write to its command line buffer, hence the copy.
  std::u16string line = commandLine;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(program.c_str(), line.empty() ? nullptr : line.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, nullptr, &started)) {
    return nullptr;
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

int ProductDevice::Run(const std::u16string& program, const std::u16string& commandLine) {
  HANDLE process = Start(program, commandLine);
  if (process == nullptr) return -1;
  // Stays -1 when the program is still running after 30 seconds; it is not ended then.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition met during the final sleep; with zero seconds it is the only
  // one.
  return done();
}

bool ReadString(const std::u16string& key, const std::u16string& name, std::u16string& out) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS) return false;
  WCHAR text[1024] = {};
  // Holds back one WCHAR, so text stored without a terminator still ends in a zero. More than 2046
  // bytes makes the query fail, and out keeps its old value.
  DWORD size = sizeof text - sizeof(WCHAR);
  DWORD type = 0;
  const bool found = RegQueryValueExW(handle, name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
                     type == REG_SZ;
  RegCloseKey(handle);
  if (found) out = text;
  return found;
}

// A missing key or value reads as 0, the same as a stored zero.
DWORD ReadCount(const std::u16string& key, const std::u16string& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS) return 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                       &size) != ERROR_SUCCESS) {
    value = 0;
  }
  RegCloseKey(handle);
  return value;
}

bool KeyExists(const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, 0, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::string Narrow(const std::u16string& text) { return ce::crt::ToUtf8(text); }

}  // namespace auxtest
