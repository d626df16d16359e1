// A program ended at any point of a package swap leaves the widget's old or
// new content whole, and the next use of the widget finds it; ended while
// it installs the sponsor package, it leaves the ads whole for the sync
// service, which settles them by the same rule.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "sync/CStrandDef.h"
#include "sync/FolderSwap.h"

namespace synctest {
namespace {

constexpr const WCHAR* kReportKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Swap\\";
constexpr const WCHAR* kHelperPath = u"\\Program Files\\Mirevo\\SwapHelper.exe";

class SwapKillTest : public ContentSyncTest {
 protected:
  SwapKillTest() : ContentSyncTest(devserver::SessionPolicy::kNone) {}
  void SetUp() override {
    ContentSyncTest::SetUp();
    std::filesystem::copy_file(SWAP_HELPER_BINARY, HostPath(kProductFolder) / "SwapHelper.exe",
                               std::filesystem::copy_options::overwrite_existing);
    m_report.DeleteTree();
  }
  DWORD Rounds() {
    DWORD rounds = 0;
    m_report.GetDword(u"Rounds", &rounds);
    return rounds;
  }
  // Starts the helper with line, lets it finish one round, ends it at a
  // random point of the next and returns how many rounds it finished.
  DWORD EndAtRandom(const std::u16string& line, std::mt19937& random) {
    m_report.DeleteTree();
    std::u16string command = line;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(kHelperPath, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        nullptr, &info)) {
      ADD_FAILURE() << "the helper did not start";
      return 0;
    }
    for (int i = 0; i < 2000 && Rounds() < 1; ++i) Sleep(1);
    const DWORD first = GetTickCount();
    for (int i = 0; i < 10000 && Rounds() < 2; ++i) Sleep(1);
    const int period = static_cast<int>(GetTickCount() - first);
    Sleep(std::uniform_int_distribution<int>(0, period)(random));
    EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return Rounds();
  }
  RegistryKey m_report{kReportKey, HKEY_CURRENT_USER};
};

// The widget's content must be one whole version: the old files or the
// package's, each with its own bytes.
void ExpectWholeContent(const std::map<std::string, std::string>& oldFiles,
                        const std::map<std::string, std::string>& newFiles, int round) {
  std::map<std::string, std::string> found;
  for (const std::string& name : HostTree(WidgetHost("101"))) {
    if (name.back() == '/') continue;  // the icon folder a preparation adds
    found[name] = ReadHostFile(WidgetHost("101") / name);
  }
  // The sync stamps the index page of what it installs.
  auto stampless = [](std::map<std::string, std::string> files) {
    files.erase("index.html");
    return files;
  };
  const bool isOld = found == oldFiles;
  const bool isNew = found.count("index.html") != 0 && stampless(found) == stampless(newFiles);
  EXPECT_TRUE(isOld || isNew) << "round " << round << ": " << found.size() << " files";
}

TEST_F(SwapKillTest, EndedAnywhereInASwapTheContentIsWhole) {
  Subscribe({u"101"});
  // Many files, so that an end often falls inside the moves of a swap.
  std::map<std::string, std::string> oldFiles;
  std::map<std::string, std::string> newFiles;
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    oldFiles["old" + n + ".html"] = "old page " + n;
    newFiles["new" + n + ".html"] = "new page " + n;
    members.emplace_back("new" + n + ".html", "new page " + n);
  }
  oldFiles["index.html"] = "old index";
  newFiles["index.html"] = "new index";
  members.emplace_back("index.html", "new index");
  Server().Faults().Answer("GET", "/widgets/101.zip", 200, ZipBytes(members),
                           {{"ETag", "\"big\""}});
  for (const auto& [name, data] : oldFiles) WriteHostFile(WidgetHost("101") / name, data);

  std::mt19937 random(20090416);
  int swaps = 0;
  for (int round = 0; round < 12; ++round) {
    m_report.DeleteTree();
    std::u16string line = u"101";
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(kHelperPath, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    // Time one round, then end it at a random point of the next.
    for (int i = 0; i < 2000 && Rounds() < 1; ++i) Sleep(1);
    const DWORD first = GetTickCount();
    for (int i = 0; i < 10000 && Rounds() < 2; ++i) Sleep(1);
    const int period = static_cast<int>(GetTickCount() - first);
    Sleep(std::uniform_int_distribution<int>(0, period)(random));
    ASSERT_TRUE(TerminateProcess(info.hProcess, 9));
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    swaps += static_cast<int>(Rounds());

    // Run again: the widget is prepared before any use.
    ASSERT_EQ(Widget(u"101")->PrepareContentFolder(), 0);
    ExpectWholeContent(oldFiles, newFiles, round);
    EXPECT_FALSE(std::filesystem::exists(DataHost() / "widgets" / "101_backup"));
    if (round % 3 == 2) {
      // Back to the old version, so that later ends hit an old-to-new swap.
      std::filesystem::remove_all(WidgetHost("101"));
      for (const auto& [name, data] : oldFiles) WriteHostFile(WidgetHost("101") / name, data);
    }
  }
  EXPECT_GE(swaps, 12);
  // And a full sync afterwards installs the package.
  ASSERT_EQ(SyncWidget(u"101"), 0);
  ExpectWholeContent({}, newFiles, -1);
}

TEST_F(SwapKillTest, EndedAnywhereInAnAdsInstallTheServiceFindsThemWhole) {
  // Many files, so that an end often falls inside the moves of an install.
  std::map<std::string, std::string> oldFiles;
  std::map<std::string, std::string> newFiles;
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    oldFiles["old" + n + ".png"] = "old ad " + n;
    newFiles["new" + n + ".png"] = "new ad " + n;
    members.emplace_back("new" + n + ".png", "new ad " + n);
  }
  oldFiles["ad_index.xml"] = "<ads location=\"old\"/>";
  newFiles["ad_index.xml"] = "<ads location=\"new\"/>";
  members.emplace_back("ad_index.xml", newFiles["ad_index.xml"]);
  Server().Faults().Answer("GET", "/ads.zip", 200, ZipBytes(members));
  auto installOld = [&] {
    std::filesystem::remove_all(DataHost() / "ads");
    for (const auto& [name, data] : oldFiles) WriteHostFile(DataHost() / "ads" / name, data);
  };
  installOld();

  std::mt19937 random(20090417);
  DWORD installs = 0;
  for (int round = 0; round < 10; ++round) {
    installs += EndAtRandom(u"ads", random);
    // The service's next start settles what the program left.
    RecoverInterruptedSwaps();
    std::map<std::string, std::string> found;
    for (const std::string& name : HostTree(DataHost() / "ads")) {
      found[name] = ReadHostFile(DataHost() / "ads" / name);
    }
    EXPECT_TRUE(found == oldFiles || found == newFiles)
        << "round " << round << ": " << found.size() << " files";
    for (const char* helper : {"ads_backup", "ads_old"}) {
      EXPECT_FALSE(std::filesystem::exists(DataHost() / helper)) << helper << ", round " << round;
    }
    if (round % 3 == 2) installOld();
  }
  EXPECT_GE(installs, 10u);
}

}  // namespace
}  // namespace synctest
