// The update steps on the files and registry of a test device.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "device/DeviceProfile.h"
#include "sync/system_update.h"

namespace {

using namespace synctest;
namespace fs = std::filesystem;

// Every file below folder with its content, by relative path.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  // A folder that does not exist gives the same empty map as an empty one. Subfolders get an entry
  // of their own, so a comparison of two trees also notices an empty folder left behind or lost.
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    files[relative] = entry.is_directory() ? "<dir>" : ReadHostFile(entry.path());
  }
  return files;
}

// Gives each case a product folder made from nothing and no recorded versions. The order in SetUp
// matters: the old folder has to go before SetUpProduct writes the new markers into it. The update
// folder is only named here; a case that needs it creates it, mostly by writing files below it.
class SystemUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One device serves the whole test program: each case starts from a
    // product folder and versions of its own.
    fs::remove_all(ProductHostPath());
    RegistryKey(system_update::kVersionsKeyPath, HKEY_CURRENT_USER).DeleteTree();
    SetUpProduct();
    m_product = ProductHostPath();
    m_update = m_product / "update";
  }

  // Opened while the fixture is constructed, so before the body of SetUp runs. SetUpProduct writes
  // to the same key through an object of its own.
  RegistryKey m_key{kProductKeyPath, HKEY_CURRENT_USER};
  fs::path m_product;
  fs::path m_update;
};

TEST_F(SystemUpdateTest, FlagsReadMissingAsFalseAndAnyOtherValueAsTrue) {
  EXPECT_FALSE(system_update::IsUpdateAvailable(m_key));
  EXPECT_FALSE(system_update::IsUpdateStaged(m_key));
  // 7 stands for any value other than 0 and 1: a flag counts as set as soon as it is not zero.
  m_key.SetDword(system_update::kUpdateAvailableValue, 7);
  EXPECT_TRUE(system_update::IsUpdateAvailable(m_key));
  EXPECT_FALSE(system_update::IsUpdateStaged(m_key));
  system_update::SetUpdateAvailable(m_key, false);
  system_update::SetUpdateStaged(m_key, true);
  // 9 is a value neither setter writes, so a read that finds nothing cannot pass for the expected
  // 0 or 1.
  DWORD available = 9, staged = 9;
  m_key.GetDword(system_update::kUpdateAvailableValue, &available);
  m_key.GetDword(system_update::kUpdateStagedValue, &staged);
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(staged, 1u);
  EXPECT_FALSE(system_update::IsUpdateAvailable(m_key));
  EXPECT_TRUE(system_update::IsUpdateStaged(m_key));
}

TEST_F(SystemUpdateTest, InstallMovesEntriesInAndMergesTheDataFolder) {
  WriteHostFile(m_product / "Mirevo.exe", "old main");
  WriteHostFile(m_product / "support" / "old.png", "old picture");
  WriteHostFile(m_product / "support" / "kept.png", "old kept");
  WriteHostFile(m_product / "data" / "Mirevo_SubStatus", "user's subscriptions");
  WriteHostFile(m_product / "data" / "widgets.xml", "old catalogue");
  WriteHostFile(m_update / "versions.xml", "<mirevoversion/>");
  WriteHostFile(m_update / "MvInstall.exe", "new installer");
  WriteHostFile(m_update / "Mirevo.exe", "new main");
  WriteHostFile(m_update / "support" / "kept.png", "new kept");
  WriteHostFile(m_update / "data" / "widgets.xml", "new catalogue");
  WriteHostFile(m_update / "data" / "widgets" / "5" / "index.html", "new page");

  EXPECT_TRUE(system_update::InstallUpdates());

  // The whole staging tree is compared, folders included, so the emptied support and data folders
  // must be gone too. What stays is the version list and the installer, which RegisterVersions
  // needs later.
  EXPECT_EQ(Tree(m_update), (std::map<std::string, std::string>{
                                {"MvInstall.exe", "new installer"},
                                {"versions.xml", "<mirevoversion/>"},
                            }));
  const auto installed = Tree(m_product);
  EXPECT_EQ(installed.at("Mirevo.exe"), "new main");
  // A program folder replaces its namesake whole...
  EXPECT_EQ(installed.at("support/kept.png"), "new kept");
  // old.png was only in the old support folder, and the new folder does not bring it. A merge
  // would have left it there.
  EXPECT_EQ(installed.count("support/old.png"), 0u);
  // ...but the data folder keeps what the update does not bring.
  EXPECT_EQ(installed.at("data/Mirevo_SubStatus"), "user's subscriptions");
  EXPECT_EQ(installed.at("data/widgets.xml"), "new catalogue");
  EXPECT_EQ(installed.at("data/widgets/5/index.html"), "new page");
  // InstallUpdates leaves the staged installer where it is; it reaches the product folder in a
  // later step, shown in the RegisterVersions case.
  EXPECT_EQ(installed.count("MvInstall.exe"), 0u);
  // Looks through every path, at any depth, for the backup name, so a copy set aside during the
  // moves may not be left behind.
  for (const auto& [path, content] : installed) {
    EXPECT_EQ(path.find(".mvbackup"), std::string::npos) << path;
  }

  // Only the exact name is kept back: "Versions.xml" is installed.
  fs::remove(m_update / "versions.xml");
  WriteHostFile(m_update / "Versions.xml", "other case");
  // No FinishInstall ran after the first install, so this also shows that an install whose closing
  // steps are still due does not block another one.
  EXPECT_TRUE(system_update::InstallUpdates());
  EXPECT_EQ(ReadHostFile(m_product / "Versions.xml"), "other case");
  EXPECT_FALSE(fs::exists(m_update / "Versions.xml"));
}

TEST_F(SystemUpdateTest, AFailedInstallPutsEverythingBack) {
  WriteHostFile(m_product / "Mirevo.exe", "old main");
  WriteHostFile(m_product / "MvSyncSvc.exe", "old service");
  WriteHostFile(m_product / "config" / "MVSettings.xml", "old settings");
  WriteHostFile(m_product / "data" / "widgets.xml", "old catalogue");
  WriteHostFile(m_update / "versions.xml", "<mirevoversion/>");
  WriteHostFile(m_update / "Mirevo.exe", "new main");
  WriteHostFile(m_update / "MvSyncSvc.exe", "new service");
  WriteHostFile(m_update / "data" / "widgets.xml", "new catalogue");
  WriteHostFile(m_update / "config" / "MVSettings.xml", "new settings");
  // Both trees are taken after the last file is written and before the attempt, so they are
  // exactly what a rollback has to restore.
  const auto productBefore = Tree(m_product);
  const auto updateBefore = Tree(m_update);

  {
    // A program still holds the service open: it cannot move, and the
    // folders, the merged data and the main program went before it.
    HANDLE busy = CreateFileW(u"\\Program Files\\Mirevo\\MvSyncSvc.exe", GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle was opened with share mode 0, which keeps others from opening the file while it
    // lives. If it were not valid, the install would go through and the rollback would not be
    // tested.
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(system_update::InstallUpdates());
    CloseHandle(busy);
  }
  EXPECT_TRUE(TraceHas("system_update::InstallUpdates() failed."));
  auto productAfter = Tree(m_product);
  // The failed install writes its message to the trace log, so that file differs by design. It is
  // taken out of both maps, as it may also exist beforehand.
  productAfter.erase("data/logs/MVTraceLog.txt");
  auto expected = productBefore;
  expected.erase("data/logs/MVTraceLog.txt");
  EXPECT_EQ(productAfter, expected);
  // The staged files have to be back in the update folder too, otherwise the second attempt below
  // would have nothing to install.
  EXPECT_EQ(Tree(m_update), updateBefore);

  // Once nothing holds it, the same staging installs.
  EXPECT_TRUE(system_update::InstallUpdates());
  EXPECT_EQ(ReadHostFile(m_product / "config" / "MVSettings.xml"), "new settings");
  EXPECT_EQ(ReadHostFile(m_product / "MvSyncSvc.exe"), "new service");
}

// Only what the install put in place gets a new version: the staged
// installer goes in place as a copy, and a package that was not staged
// keeps its version. The record goes once no update waits any more.
TEST_F(SystemUpdateTest, RegisterVersionsRecordsWhatTheInstallPutInPlace) {
  RegistryKey versions(system_update::kVersionsKeyPath, HKEY_CURRENT_USER);
  // Four names start with an older version and MvSyncSvc.exe with none, so the case covers both
  // replacing a value and adding one.
  versions.SetString(u"Mirevo.exe", u"0.90");
  versions.SetString(u"support", u"0.80");
  versions.SetString(u"config", u"0.70");
  versions.SetString(u"MvInstall.exe", u"0.60");

  fs::create_directories(m_update);
  EXPECT_FALSE(system_update::RegisterVersions());
  // The file wrapper made an empty file where none was.
  EXPECT_TRUE(fs::exists(m_update / "versions.xml"));
  EXPECT_EQ(ReadHostFile(m_update / "versions.xml"), "");

  // The list breaks off inside a tag. Text that does not parse is refused just like the empty file
  // before it.
  WriteHostFile(m_update / "versions.xml", "<mirevoversion><package name=");
  EXPECT_FALSE(system_update::RegisterVersions());

  // Besides two plain entries the list holds one without a version, one with an empty name, one
  // under another element name, one whose name differs in case from the staged file, and one for a
  // package that is never staged. Each has its effect, or none, in the expected map below.
  WriteHostFile(m_update / "versions.xml",
                "<mirevoversion>"
                "<package name=\"Mirevo.exe\" version=\"0.95\"/>"
                "<package name=\"support\"/>"
                "<package name=\"\" version=\"1.0\"/>"
                "<other name=\"config\" version=\"0.99\"/>"
                "<package name=\"MvSyncSvc.exe\" version=\"0.96\"/>"
                "<package name=\"mvinstall.exe\" version=\"0.97\"/>"
                "<package name=\"config\" version=\"0.98\"/>"
                "</mirevoversion>");
  // Nothing installed yet: nothing to record.
  EXPECT_TRUE(system_update::RegisterVersions());
  // No InstallUpdates has run for this list, so 0.95 must not replace 0.90 yet, although the call
  // itself succeeds.
  std::u16string value;
  EXPECT_TRUE(versions.GetString(u"Mirevo.exe", value));
  EXPECT_EQ(value, u"0.90");

  WriteHostFile(m_update / "Mirevo.exe", "new main");
  WriteHostFile(m_update / "MvSyncSvc.exe", "new service");
  WriteHostFile(m_update / "support" / "icon.png", "new icon");
  WriteHostFile(m_update / "MvInstall.exe", "new installer");
  ASSERT_TRUE(system_update::InstallUpdates());
  EXPECT_TRUE(system_update::RegisterVersions());
  // support was installed but its entry has no version, so 0.80 stays. config has an entry but was
  // not staged, so 0.70 stays. The entry spelled mvinstall.exe updates the existing MvInstall.exe
  // value to 0.97.
  const std::map<std::u16string, std::u16string> expected = {{u"Mirevo.exe", u"0.95"},
                                                             {u"support", u"0.80"},
                                                             {u"config", u"0.70"},
                                                             {u"MvSyncSvc.exe", u"0.96"},
                                                             {u"MvInstall.exe", u"0.97"}};
  std::vector<std::u16string> names;
  versions.EnumValues(names);
  // The count together with the loop makes the match exact: five values, and none for the empty
  // name.
  EXPECT_EQ(names.size(), expected.size());
  for (const auto& [name, version] : expected) {
    EXPECT_TRUE(versions.GetString(name.c_str(), value));
    EXPECT_EQ(value, version) << Narrow(name);
  }
  // RegisterVersions copies the installer instead of moving it, so it is found in both places.
  EXPECT_EQ(ReadHostFile(m_product / "MvInstall.exe"), "new installer");
  EXPECT_EQ(ReadHostFile(m_update / "MvInstall.exe"), "new installer");
  // InstallUpdates does not need this flag, so the case sets it itself to see FinishInstall clear
  // it. The journal has to go in the same step.
  system_update::SetUpdateStaged(m_key, true);
  system_update::FinishInstall();
  EXPECT_FALSE(system_update::IsUpdateStaged(m_key));
  EXPECT_FALSE(fs::exists(m_product / "install.journal"));
}

// The storage fills up at each write that finishes an install in turn: the
// installer reports the failure, and the next start of any program puts the
// staged installer in place, records every version and clears the flag,
// from the record that stays until all of that is written.
TEST_F(SystemUpdateTest, AnInstallThatCannotRecordItsVersionsIsFinishedAtTheNextStart) {
  // Both counters are static because the hook is a plain function pointer: the lambda may not
  // capture, and the plus sign makes the conversion explicit.
  static int failAt;
  static int writes;
  system_update::SetFinishWriteHook(+[] {
    if (++writes == failAt) ce::device::SetProfileString("storage", "full", "1");
  });
  const char* const packages[] = {"Mirevo.exe", "MvSyncSvc.exe", "MvInstall.exe", "MvLogger.exe"};
  RegistryKey versions(system_update::kVersionsKeyPath, HKEY_CURRENT_USER);
  bool whole = false;
  // Each round fails one write later, until a round gets through without a failure. With 7 writes,
  // rounds 1 to 7 fail and round 8 is whole, since 7 is less than 8. The limit of 100 only keeps
  // the loop from running on if that never happens.
  for (failAt = 1; !whole && failAt < 100; ++failAt) {
    SCOPED_TRACE("storage full at write " + std::to_string(failAt));
    writes = 0;
    // The rounds share one device, so each puts back old files, versions of 0.90, a full staging
    // folder and the flag. Without this a version of 0.95 left by the round before would hide a
    // missing write.
    fs::remove_all(m_update);
    std::string list = "<mirevoversion>";
    for (const char* name : packages) {
      versions.SetString(Wide(name).c_str(), u"0.90");
      list += std::string("<package name=\"") + name + "\" version=\"0.95\"/>";
      WriteHostFile(m_product / name, std::string("old ") + name);
      WriteHostFile(m_update / name, std::string("new ") + name);
    }
    WriteHostFile(m_update / "versions.xml", list + "</mirevoversion>");
    system_update::SetUpdateStaged(m_key, true);
    ASSERT_TRUE(system_update::InstallUpdates());

    // The installer's last steps, as its screen runs them.
    bool installed = system_update::RegisterVersions();
    // The two steps report failure differently: RegisterVersions returns false, FinishInstall
    // throws. Both end up in one variable, and FinishInstall is not reached when the versions
    // could not be recorded.
    try {
      if (installed) system_update::FinishInstall();
    } catch (const MVException&) {
      installed = false;
    }
    // writes stays below failAt only when the hook never filled the storage in this round.
    whole = writes < failAt;
    // There has to be room again before RecoverInstall runs, as it repeats the writes that failed.
    ce::device::SetProfileString("storage", "full", "0");
    // The installer's copy, the key, four versions and the flag.
    if (whole) {
      EXPECT_EQ(writes, 7);
    }
    // A failure at any of the writes must be reported, and a round without one must not be.
    EXPECT_EQ(installed, whole);
    if (!whole) {
      // The journal and the flag are what the recovery works from, so neither may be gone while a
      // write is still due.
      EXPECT_TRUE(fs::exists(m_product / "install.journal"));
      EXPECT_TRUE(system_update::IsUpdateStaged(m_key));
      // Stands for the next start of a program. From here on the checks are the same for a
      // recovered round and a whole one.
      system_update::RecoverInstall();
    }
    for (const char* name : packages) {
      std::u16string version;
      EXPECT_TRUE(versions.GetString(Wide(name).c_str(), version));
      EXPECT_EQ(version, u"0.95") << name;
    }
    EXPECT_EQ(ReadHostFile(m_product / "MvInstall.exe"), "new MvInstall.exe");
    EXPECT_FALSE(system_update::IsUpdateStaged(m_key));
    EXPECT_FALSE(fs::exists(m_product / "install.journal"));
    // Stops at the first round with a failure, so the output names the write that caused it and
    // later rounds do not start from a broken state.
    if (HasFailure()) break;
  }
  // The hook outlives the case, so it is taken out before other cases install anything.
  system_update::SetFinishWriteHook(nullptr);
  // Fails when the loop ended at its limit or at a failure instead of at a whole round.
  EXPECT_TRUE(whole);
}

TEST_F(SystemUpdateTest, ShortcutsAreMadeAndRemovedByName) {
  const fs::path menu = HostPath(u"\\Windows\\Start Menu");
  fs::create_directories(menu / "Programs");
  fs::create_directories(HostPath(u"\\Windows\\Startup"));
  EXPECT_EQ(system_update::CreateShortcuts(u"\\Program Files\\Mirevo\\Mirevo.exe",
                                           u"\\Program Files\\Mirevo\\MvSyncSvc.exe"),
            0);
  // The main program's link goes to the Programs folder of the start menu, the service's link to
  // the startup folder, each named after its program.
  EXPECT_TRUE(fs::exists(menu / "Programs" / "Mirevo.lnk"));
  EXPECT_TRUE(fs::exists(HostPath(u"\\Windows\\Startup\\MvSyncSvc.lnk")));

  // The names show the rule for removal: "Mirevo" anywhere in the name and in this case. "Mirevo
  // Help.lnk" goes, while "mirevo.lnk" and "Calendar.lnk" stay.
  for (const char* name : {"Mirevo Help.lnk", "mirevo.lnk", "Calendar.lnk"}) {
    WriteHostFile(menu / name, "link");
  }
  // The name does not have to begin with the word, and the Programs subfolder is searched as well
  // as the menu itself.
  WriteHostFile(menu / "Programs" / "Old Mirevo.lnk", "link");
  EXPECT_TRUE(system_update::RemoveShortcuts());
  EXPECT_FALSE(fs::exists(menu / "Programs" / "Mirevo.lnk"));
  EXPECT_FALSE(fs::exists(menu / "Programs" / "Old Mirevo.lnk"));
  EXPECT_FALSE(fs::exists(menu / "Mirevo Help.lnk"));
  EXPECT_TRUE(fs::exists(menu / "mirevo.lnk"));
  EXPECT_TRUE(fs::exists(menu / "Calendar.lnk"));
  // The startup folder is not looked at.
  EXPECT_TRUE(fs::exists(HostPath(u"\\Windows\\Startup\\MvSyncSvc.lnk")));
}

TEST_F(SystemUpdateTest, PackagesPassOnlyWithTheirDigestOrWhenNoneIsRequired) {
  WriteHostFile(m_product / "pkg.zip", "abc");
  const WCHAR* path = u"\\Program Files\\Mirevo\\pkg.zip";
  CeString digest;
  ASSERT_TRUE(system_update::FileSha256(path, digest));
  // The well-known SHA-256 of the three bytes "abc", so the expected value does not come from the
  // code under test.
  const std::u16string abc = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(std::u16string(digest), abc);

  const std::u16string upper = u"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // Differs from the right digest in its first character only, c instead of b.
  const std::u16string other = u"ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // A digest that is given has to match even when none is required, and upper case counts as
  // equal. Without one, whether empty or null, the package fails as soon as verification is
  // required.
  const struct {
    const char16_t* expected;
    bool required;
    bool passes;
  } cases[] = {
      {abc.c_str(), true, true}, {upper.c_str(), true, true}, {other.c_str(), false, false},
      {u"", false, true},        {u"", true, false},          {nullptr, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_update::CheckPackage(path, c.expected, c.required), c.passes)
        << (c.expected ? Narrow(c.expected) : "null") << " required " << c.required;
  }
  // Comes from the case with an empty digest and nothing required, the only one that passes
  // without a comparison.
  EXPECT_TRUE(TraceHas("WARNING: installing unverified package"));
  // A file that cannot be read fails against its digest, although no verification is required
  // here.
  EXPECT_FALSE(
      system_update::CheckPackage(u"\\Program Files\\Mirevo\\none.zip", abc.c_str(), false));
}

TEST_F(SystemUpdateTest, WithoutAnyInstallerTheLaunchFails) {
  try {
    system_update::LaunchInstaller();
    // Reached only when LaunchInstaller returns normally, which would otherwise let the case pass
    // without checking anything.
    ADD_FAILURE() << "no installer to start";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 95u);
  }
  // SetUp left neither an installer in the product folder nor an update folder, and the message
  // names the one in the product folder.
  EXPECT_TRUE(TraceHas("Couldn't launch \\Program Files\\Mirevo\\MvInstall.exe."));
}

}  // namespace
