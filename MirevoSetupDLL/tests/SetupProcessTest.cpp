// The setup library as the device tool's installer calls it: the product
// installed and removed with `cedevice install` and `cedevice uninstall`
// while the product's programs (stand-ins) run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProductDevice.h"
#include "ce/windows.h"

namespace {

using namespace auxtest;
namespace fs = std::filesystem;

// Device paths: Start and the Win32 calls take them as they are, while device_.Host() gives the
// path that std::filesystem needs.
constexpr const char16_t* kInstalledMain = u"\\Program Files\\Mirevo\\Mirevo.exe";
constexpr const char16_t* kProgramsFolder = u"\\Windows\\Start Menu\\Programs";

class SetupProcessTest : public ::testing::Test {
 protected:
  ProductDevice device_;
};

// Builds an older installation by hand with its main program running, then installs over it. The
// install has to end that process, swap the old shortcut for its own and record the folder in the
// registry, yet leave another program's shortcut alone.
TEST_F(SetupProcessTest, InstallEndsTheRunningProductAndReplacesItsShortcuts) {
  // An older installation whose main program runs, with its shortcut.
  fs::create_directories(device_.Host(kMainMemoryFolder));
  fs::copy_file(STANDIN_MAIN_PATH, device_.Host(kInstalledMain));
  fs::create_directories(device_.Host(kProgramsFolder));
  std::ofstream(device_.Host(u"\\Windows\\Start Menu\\Programs\\Mirevo Classic.lnk")) << "x";
  std::ofstream(device_.Host(u"\\Windows\\Start Menu\\Programs\\Notes.lnk")) << "x";
  HANDLE running = device_.Start(kInstalledMain);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(WaitFor([] { return ReadCount(kStandInKey, u"Starts") == 1; }));

  const ToolResult installed = device_.Install(kMainMemoryFolder);
  ASSERT_EQ(installed.code, 0) << installed.out;
  // A timeout of 0 only polls: the process must have ended by the time the install returns, or
  // this gives WAIT_TIMEOUT. The open handle keeps the process object valid after its end.
  EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(running);

  EXPECT_FALSE(fs::exists(device_.Host(u"\\Windows\\Start Menu\\Programs\\Mirevo Classic.lnk")));
  // Shows that the removal picks out shortcuts instead of emptying the Programs folder.
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Windows\\Start Menu\\Programs\\Notes.lnk")));
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Windows\\Start Menu\\Programs\\Mirevo.lnk")));
  std::u16string value;
  EXPECT_TRUE(ReadString(kProductKey, u"PATH", value));
  EXPECT_EQ(value, kMainMemoryFolder);
  EXPECT_TRUE(ReadString(kProductKey, u"DATAPATH", value));
  EXPECT_EQ(value, kMainMemoryFolder);
  EXPECT_TRUE(ReadString(std::u16string(kProductKey) + u"\\Versions", u"autorun.exe", value));
  // Main memory: the launcher stays in the program folder only.
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Program Files\\Mirevo\\autorun.exe")));
  EXPECT_FALSE(fs::exists(device_.Host(u"\\Program Files\\2577")));
}

// Uninstalls with the main program running and an extra registry key in place, then tries again
// with nothing left to remove.
TEST_F(SetupProcessTest, UninstallEndsTheProductAndRemovesItsFilesAndKey) {
  fs::create_directories(device_.Host(u"\\Program Files"));  // the device's, not the product's
  ASSERT_EQ(device_.Install(kMainMemoryFolder).code, 0);
  HKEY results = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo\\SyncResults\\08000001", 0,
                      nullptr, 0, 0, nullptr, &results, &disposition),
      ERROR_SUCCESS);
  // Closed before the uninstall, so the test itself holds no open handle on the key.
  RegCloseKey(results);
  HANDLE running = device_.Start(kInstalledMain);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(WaitFor([] { return ReadCount(kStandInKey, u"Starts") == 1; }));

  const ToolResult removed = device_.Tool({"uninstall"});
  ASSERT_EQ(removed.code, 0) << removed.out;
  EXPECT_EQ(WaitForSingleObject(running, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(running);
  EXPECT_FALSE(fs::exists(device_.Host(kMainMemoryFolder)));
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Program Files")));
  EXPECT_FALSE(KeyExists(kProductKey));
  EXPECT_FALSE(fs::exists(device_.Host(u"\\Windows\\Start Menu\\Programs\\Mirevo.lnk")));
  EXPECT_FALSE(fs::exists(device_.Host(u"\\Windows\\AppMgr\\MirevoSetupDLL.dll")));

  const ToolResult again = device_.Tool({"uninstall"});
  // A cancelled removal exits with 1 too, so the message is needed to tell the two apart.
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("not installed"), std::string::npos) << again.out;
}

// One read-only file is enough to keep the program folder from being deleted. The uninstall must
// then leave the PATH value and the shortcut in place, so that a later attempt still finds an
// installed product.
TEST_F(SetupProcessTest, UninstallIsCancelledWhenTheProgramFolderCannotBeDeleted) {
  ASSERT_EQ(device_.Install(kMainMemoryFolder).code, 0);
  const std::u16string pinned = u"\\Program Files\\Mirevo\\MvLogger.exe";
  ASSERT_TRUE(SetFileAttributesW(pinned.c_str(), FILE_ATTRIBUTE_READONLY));

  const ToolResult refused = device_.Tool({"uninstall"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("cancelled"), std::string::npos) << refused.out;
  std::u16string path;
  EXPECT_TRUE(ReadString(kProductKey, u"PATH", path));
  EXPECT_TRUE(fs::exists(device_.Host(u"\\Windows\\Start Menu\\Programs\\Mirevo.lnk")));

  // Still installed: once the file can go, the removal goes through.
  ASSERT_TRUE(SetFileAttributesW(pinned.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(device_.Tool({"uninstall"}).code, 0);
  EXPECT_FALSE(KeyExists(kProductKey));
}

}  // namespace
