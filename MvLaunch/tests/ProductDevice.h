// A test device with the product installed the way a person installs it:
// through the device tool, from a folder that holds the built card launcher,
// setup library and logging program and the stand-in for the main program.
// Shared by the tests of the card launcher and of the setup library.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/types.h"

namespace auxtest {

constexpr const char16_t* kMainMemoryFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kCardFolder = u"\\Storage Card\\Program Files\\Mirevo";
constexpr const char16_t* kCardAutorun = u"\\Storage Card\\2577\\autorun.exe";
constexpr const char16_t* kProductKey = u"Software\\VeltraGroup\\Mirevo";
constexpr const char16_t* kStandInKey = u"Software\\MirevoStandIn";

struct ToolResult {
  int code = -1;
  std::string out;  // standard output and error together
};

class ProductDevice {
 public:
  ProductDevice();

  const std::filesystem::path& root() const { return m_device.root(); }
  // The host path of a device path.
  std::filesystem::path Host(const std::u16string& devicePath) const;
  // The folder the product is installed from.
  const std::filesystem::path& stage() const { return m_stage; }

  // Runs the device tool on this device: Tool({"card", "insert"}) runs
  // "cedevice card insert ROOT", and `rest` follows ROOT.
  ToolResult Tool(const std::vector<std::string>& command,
                  const std::vector<std::string>& rest = {}) const;
  // cedevice install from the stage into a device folder.
  ToolResult Install(const std::u16string& folder);
  // Gives the installed product a data folder, which the folder locator
  // wants to see before it names the program folder.
  void AddDataFolder(const std::u16string& folder);

  // Starts a device program and returns its process handle (closed by the
  // caller), or null.
  HANDLE Start(const std::u16string& program, const std::u16string& commandLine = u"");
  // Runs a device program to its end and returns its exit code (-1 when it
  // did not start or end).
  int Run(const std::u16string& program, const std::u16string& commandLine);

 private:
  ce::test::TestDevice m_device;
  std::filesystem::path m_stage;
};

bool WaitFor(const std::function<bool()>& done, int seconds = 20);

// Registry reads under HKEY_CURRENT_USER; false when missing.
bool ReadString(const std::u16string& key, const std::u16string& name, std::u16string& out);
DWORD ReadCount(const std::u16string& key, const std::u16string& name);
bool KeyExists(const std::u16string& key);

std::string Narrow(const std::u16string& text);

}  // namespace auxtest
