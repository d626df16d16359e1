// An install ended at any point leaves, once a program of the product has
// started again, every program file in place and all of one version, with
// the versions recorded for that version; and while it is ended, before any
// program has started again, the program files are there, the old or the
// new, so that the user can start the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "InstallSet.h"
#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "sync/InstallJournal.h"
#include "sync/system_update.h"

namespace synctest {
namespace {

namespace fs = std::filesystem;

constexpr const WCHAR* kReportKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Install\\";
constexpr const WCHAR* kHelperPath = u"\\Program Files\\Mirevo\\InstallHelper.exe";
// The program files the user or the shell may start at any time.
const char* const kPrograms[] = {"Mirevo.exe", "MvLogger.exe", "MvSyncSvc.exe", "MvInstall.exe"};

class InstallKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpProduct(1);
    InstallProgram(INSTALL_HELPER_BINARY, "InstallHelper.exe");
    for (const std::string& name : installset::Files()) {
      WriteHostFile(Host(name), installset::Content(0, name));
    }
    WriteHostFile(Host("MvInstall.exe"), installset::Content(0, "MvInstall.exe"));
    RegistryKey versions(system_update::kVersionsKeyPath, HKEY_CURRENT_USER);
    for (const WCHAR* name : {u"Mirevo.exe", u"MvInstall.exe"}) versions.SetString(name, u"0");
    m_report.DeleteTree();
  }

  static fs::path Host(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return ProductHostPath() / name;
  }

  DWORD Rounds() {
    DWORD rounds = 0;
    m_report.GetDword(u"Rounds", &rounds);
    return rounds;
  }

  static std::u16string Version(const WCHAR* package) {
    std::u16string value;
    RegistryKey(system_update::kVersionsKeyPath, HKEY_CURRENT_USER).GetString(package, value);
    return value;
  }

  // Every file of one version, nothing of an install left beside them, and
  // the versions recorded for what is in place; the version found.
  int ExpectWholeProduct(int round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string main = ReadHostFile(Host("Mirevo.exe"));
    const int version = main.size() > 1 && main[0] == 'v' ? std::atoi(main.c_str() + 1) : -1;
    EXPECT_GE(version, 0) << main;
    std::vector<std::string> files = installset::Files();
    files.push_back("MvInstall.exe");
    for (const std::string& name : files) {
      std::error_code missing;
      EXPECT_TRUE(fs::exists(Host(name), missing)) << name;
      if (fs::exists(Host(name), missing)) {
        EXPECT_EQ(ReadHostFile(Host(name)), installset::Content(version, name));
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(ProductHostPath())) {
      EXPECT_EQ(entry.path().string().find(".mvbackup"), std::string::npos) << entry.path();
      EXPECT_EQ(entry.path().string().find(".mvnew"), std::string::npos) << entry.path();
    }
    EXPECT_FALSE(fs::exists(ProductHostPath() / "install.journal"));
    EXPECT_EQ(Version(u"Mirevo.exe"), Wide(std::to_string(version)));
    EXPECT_EQ(Version(u"MvInstall.exe"), Wide(std::to_string(version)));
    return version;
  }

  void ExpectProgramsThere() {
    for (const char* name : kPrograms) EXPECT_TRUE(fs::exists(Host(name))) << name;
  }

  // The next version staged, as the sync service stages one.
  static void StageVersion(int version) {
    fs::remove_all(ProductHostPath() / "update");
    for (const std::string& name : installset::Files()) {
      WriteHostFile(ProductHostPath() / "update" / Host(name).lexically_relative(ProductHostPath()),
                    installset::Content(version, name));
    }
    WriteHostFile(ProductHostPath() / "update" / "MvInstall.exe",
                  installset::Content(version, "MvInstall.exe"));
    WriteHostFile(ProductHostPath() / "update" / "versions.xml", installset::VersionsXml(version));
    RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
    system_update::SetUpdateStaged(product, true);
  }

  RegistryKey m_report{kReportKey, HKEY_CURRENT_USER};
};

TEST_F(InstallKillTest, EndedAnywhereInAnInstallTheProductIsWholeAtTheNextStart) {
  std::mt19937 random(20090611);
  int installs = 0;
  int interrupted = 0;
  for (int round = 0; round < 16; ++round) {
    m_report.DeleteTree();
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(kHelperPath, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    // Time one round, then end it at a random point of the next.
    for (int i = 0; i < 5000 && Rounds() < 1; ++i) Sleep(1);
    const DWORD first = GetTickCount();
    for (int i = 0; i < 10000 && Rounds() < 2; ++i) Sleep(1);
    const int period = static_cast<int>(GetTickCount() - first);
    Sleep(std::uniform_int_distribution<int>(0, period)(random));
    ASSERT_TRUE(TerminateProcess(info.hProcess, 9));
    WaitForSingleObject(info.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 9u) << "the helper ended by itself";
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    installs += static_cast<int>(Rounds());

    if (fs::exists(ProductHostPath() / "install.journal")) ++interrupted;
    ExpectProgramsThere();
    // What every program of the product does first at its start.
    system_update::RecoverInstall();
    ExpectWholeProduct(round);
    if (HasFailure()) break;
  }
  EXPECT_GE(installs, 16);
  EXPECT_GE(interrupted, 1);
}

// The install cut off after each of its records in turn (as a program
// ended there would be): every program file is there at that moment, and
// the next start makes the product whole.
TEST_F(InstallKillTest, CutOffAfterAnyStepTheProgramFilesAreThere) {
  struct CutOff {};
  static int cutAt;
  InstallJournal::SetStepHook(+[](int step) {
    if (step == cutAt) throw CutOff{};
  });
  int version = 0;
  bool whole = false;
  for (cutAt = 1; !whole && cutAt < 1000; ++cutAt) {
    SCOPED_TRACE("cut off at step " + std::to_string(cutAt));
    // An install undone leaves its staging as it was, to be installed again.
    if (!fs::exists(ProductHostPath() / "update" / "Mirevo.exe")) StageVersion(version + 1);
    try {
      whole = system_update::InstallUpdates() && system_update::RegisterVersions();
      system_update::FinishInstall();
    } catch (const CutOff&) {
      ExpectProgramsThere();
      system_update::RecoverInstall();
    }
    version = ExpectWholeProduct(cutAt);
    if (HasFailure()) break;
  }
  InstallJournal::SetStepHook(nullptr);
  EXPECT_TRUE(whole);
  EXPECT_GT(version, 1);
}

}  // namespace
}  // namespace synctest
