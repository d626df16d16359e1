// The setup library loaded into a program as the device's installer loads
// it, its hooks called directly. These tests keep the program itself off the
// device server: the library's own copy of the device layer talks to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProductDevice.h"
#include "ce/setuphooks.h"
#include "ce/windows.h"
#include "core/ProgramVersion.h"
#include "device/DeviceProfile.h"

namespace {

using namespace auxtest;
namespace fs = std::filesystem;

// The test program is another program of the product, with its own version
// and a string of its own.
const ProgramVersionRegistration g_version(kMvInstallVersion);
const ce::resources::StringEntry kProgramStrings[] = {{9999, u"only the program's"}};
CE_STRING_TABLE(kProgramStrings);

constexpr const char16_t* kVersion = u".95.19.08.4904";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetProductValue(const WCHAR* name, const std::u16string& text) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, 0, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

void SetLogLevel(DWORD level) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, 0, nullptr, &key, &disposition);
  RegSetValueExW(key, u"LOGLEVEL", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level),
                 sizeof level);
  RegCloseKey(key);
}

class SetupLibraryTest : public ::testing::Test {
 protected:
  // Loads a built library from the device's \Windows folder.
  HMODULE Load(const fs::path& built, const std::u16string& name) {
    fs::create_directories(device_.Host(u"\\Windows"));
    fs::copy_file(built, device_.Host(u"\\Windows\\" + name));
    return LoadLibraryW((u"\\Windows\\" + name).c_str());
  }

  void LoadSetupLibrary() {
    m_library =
        Load(fs::path(std::getenv("MV_BIN_DIR")) / "MirevoSetupDLL.dll", u"MirevoSetupDLL.dll");
    ASSERT_NE(m_library, nullptr);
    installExit = reinterpret_cast<pfnINSTALL_EXIT>(GetProcAddressW(m_library, u"Install_Exit"));
    uninstallInit =
        reinterpret_cast<pfnUNINSTALL_INIT>(GetProcAddressW(m_library, u"Uninstall_Init"));
    ASSERT_NE(installExit, nullptr);
    ASSERT_NE(uninstallInit, nullptr);
  }

  // An install folder holding the card launcher with the given bytes.
  void MakeInstallFolder(const std::u16string& folder, const std::string& launcher) {
    fs::create_directories(device_.Host(folder));
    std::ofstream(device_.Host(folder + u"\\autorun.exe"), std::ios::binary) << launcher;
  }

  codeINSTALL_EXIT InstallExit(const WCHAR* folder) {
    return installExit(nullptr, folder, 0, 0, 0, 0, 0);
  }

  ProductDevice device_;
  HMODULE m_library = nullptr;
  pfnINSTALL_EXIT installExit = nullptr;
  pfnUNINSTALL_INIT uninstallInit = nullptr;
};

TEST_F(SetupLibraryTest, ModuleHandleAndStringsAreTheLibrarysOwn) {
  HMODULE probe = Load(SETUP_PROBE_PATH, u"MirevoSetupProbe.dll");
  ASSERT_NE(probe, nullptr);
  auto module = reinterpret_cast<HMODULE (*)()>(GetProcAddressW(probe, u"SetupProbe_Module"));
  auto program =
      reinterpret_cast<HMODULE (*)()>(GetProcAddressW(probe, u"SetupProbe_ProgramModule"));
  auto loadString = reinterpret_cast<int (*)(UINT, WCHAR*, int)>(
      GetProcAddressW(probe, u"SetupProbe_LoadString"));
  ASSERT_TRUE(module && program && loadString);

  // DllMain's handle, the loader's and the module lookup's are one.
  EXPECT_EQ(module(), probe);
  EXPECT_EQ(GetModuleHandleW(u"MirevoSetupProbe.dll"), probe);
  EXPECT_EQ(program(), GetModuleHandleW(nullptr));

  // The product's texts come from the library's own table, and only those.
  WCHAR inLibrary[256] = {};
  WCHAR inProgram[256] = {};
  ASSERT_GT(loadString(428, inLibrary, 256), 0);
  ASSERT_GT(LoadStringW(nullptr, 428, inProgram, 256), 0);
  EXPECT_EQ(std::u16string(inLibrary), std::u16string(inProgram));
  EXPECT_EQ(loadString(9999, inLibrary, 256), 0);
  EXPECT_TRUE(FreeLibrary(probe));
}

// The test program exports its own copy of the library and of the layer;
// the setup library must still log with its own version, and leave the
// program's alone.
TEST_F(SetupLibraryTest, KeepsItsOwnCopyOfTheCommonLibrary) {
  fs::create_directories(device_.Host(kMainMemoryFolder) / "data" / "logs");
  std::ofstream(device_.Host(kMainMemoryFolder) / "Mirevo.exe") << "";
  std::ofstream(device_.Host(kMainMemoryFolder) / "data" / "widgets.xml") << "<widgets/>";
  SetProductValue(u"PATH", kMainMemoryFolder);
  SetProductValue(u"DATAPATH", kMainMemoryFolder);
  SetLogLevel(1);
  LoadSetupLibrary();

  // Without an install folder the installer is asked to take the install out.
  EXPECT_EQ(InstallExit(nullptr), codeINSTALL_EXIT_UNINSTALL);
  EXPECT_EQ(InstallExit(u"Mirevo"), codeINSTALL_EXIT_UNINSTALL);
  EXPECT_EQ(uninstallInit(nullptr, nullptr), codeUNINSTALL_INIT_CANCEL);

  const std::string trace =
      ReadFile(device_.Host(kMainMemoryFolder) / "data" / "logs" / "MVTraceLog.txt");
  EXPECT_EQ(trace.rfind("-v.95.19.08.4904-\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("Install_Exit() no install folder."), std::string::npos) << trace;
  EXPECT_EQ(GetProgramVersion().build, kMvInstallVersion.build);
  std::u16string path;
  EXPECT_TRUE(ReadString(kProductKey, u"PATH", path));
  EXPECT_EQ(path, kMainMemoryFolder);
}

TEST_F(SetupLibraryTest, InstallExitPutsTheLauncherOnTheCardItWasInstalledTo) {
  ASSERT_TRUE(ce::device::SetProfileString("cards", "names", "Storage Card,SD Card"));
  ASSERT_EQ(device_.Tool({"card", "insert"}, {"Storage Card"}).code, 0);
  ASSERT_EQ(device_.Tool({"card", "insert"}, {"SD Card"}).code, 0);
  LoadSetupLibrary();
  const struct {
    const char16_t* installDir;
    const char16_t* autorun;  // null: none anywhere
  } cases[] = {
      {u"\\Program Files\\Mirevo", nullptr},
      {u"\\Storage Card\\Program Files\\Mirevo", u"\\Storage Card\\2577\\autorun.exe"},
      {u"\\SD Card\\Program Files\\Mirevo", u"\\SD Card\\2577\\autorun.exe"},
      // Only the exact spelling names main memory.
      {u"\\program files\\Mirevo", u"\\program files\\2577\\autorun.exe"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.installDir));
    const std::string launcher = "launcher " + std::to_string(++round);
    MakeInstallFolder(c.installDir, launcher);
    ASSERT_EQ(InstallExit(c.installDir), codeINSTALL_EXIT_DONE);
    if (c.autorun != nullptr) {
      EXPECT_EQ(ReadFile(device_.Host(c.autorun)), launcher);
    } else {
      EXPECT_FALSE(fs::exists(device_.Host(u"\\Program Files\\2577")));
      EXPECT_FALSE(fs::exists(device_.Host(u"\\2577")));
    }
    std::u16string value;
    EXPECT_TRUE(ReadString(kProductKey, u"PATH", value));
    EXPECT_EQ(value, c.installDir);
    EXPECT_TRUE(ReadString(kProductKey, u"DATAPATH", value));
    EXPECT_EQ(value, c.installDir);
  }
  for (const char16_t* package : {u"autorun.exe", u"Mirevo.exe", u"MvInstall.exe", u"MvSyncSvc.exe",
                                  u"MvLogger.exe", u"config", u"support"}) {
    std::u16string version;
    EXPECT_TRUE(ReadString(std::u16string(kProductKey) + u"\\Versions", package, version));
    EXPECT_EQ(version, kVersion) << Narrow(package);
  }

  // Installing again replaces the card's launcher.
  MakeInstallFolder(kCardFolder, "a newer launcher");
  EXPECT_EQ(InstallExit(kCardFolder), codeINSTALL_EXIT_DONE);
  EXPECT_EQ(ReadFile(device_.Host(kCardAutorun)), "a newer launcher");
}

TEST_F(SetupLibraryTest, ALauncherThatCannotBeCopiedIsLoggedAndTheInstallGoesOn) {
  ASSERT_EQ(device_.Tool({"card", "insert"}).code, 0);
  fs::create_directories(device_.Host(kCardFolder) / "data" / "logs");
  std::ofstream(device_.Host(kCardFolder) / "Mirevo.exe") << "";
  std::ofstream(device_.Host(kCardFolder) / "data" / "widgets.xml") << "<widgets/>";
  SetProductValue(u"PATH", kCardFolder);
  SetProductValue(u"DATAPATH", kCardFolder);
  SetLogLevel(1);
  LoadSetupLibrary();

  EXPECT_EQ(InstallExit(kCardFolder), codeINSTALL_EXIT_DONE);  // no autorun.exe to copy
  EXPECT_FALSE(fs::exists(device_.Host(kCardAutorun)));
  std::u16string version;
  EXPECT_TRUE(ReadString(std::u16string(kProductKey) + u"\\Versions", u"Mirevo.exe", version));
  const std::string trace =
      ReadFile(device_.Host(kCardFolder) / "data" / "logs" / "MVTraceLog.txt");
  EXPECT_NE(trace.find("Failed to install autorun. (error 47, 2)"), std::string::npos) << trace;
}

}  // namespace
