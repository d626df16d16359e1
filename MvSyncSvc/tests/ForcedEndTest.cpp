// Content replaced by a swap survives the service being ended at any
// instruction: whatever state a cut-off swap leaves, the next start finds
// the old content or the new one whole. First every state the swap passes
// through, then a second program ended by force (SIGKILL) at random
// moments while it replaces a folder, a widget, the ads or a staged update.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContentTestSupport.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "sync/CAdManager.h"
#include "sync/FolderSwap.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kHelperPath = u"\\Program Files\\Mirevo\\ContentSwapHelper.exe";
constexpr const char16_t* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Swap\\";

void Fill(const fs::path& folder, const std::string& version) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteHostFile(folder / name, version);
}

// "old", "new", or what else the folder holds.
std::string Version(const fs::path& folder) {
  const auto files = FolderFiles(folder);
  if (files.size() != 3) return "incomplete (" + std::to_string(files.size()) + " files)";
  for (const auto& [name, bytes] : files) {
    if (bytes != files[0].second) return "mixed";
  }
  return files[0].second;
}

struct StateCase {
  const char* name;
  const char* live;  // null: no such folder
  const char* temp;
  const char* backup;
  const char* after;  // what the live folder holds after Recover
};

TEST(FolderSwapTest, RecoverSettlesEveryStateASwapPassesThrough) {
  const StateCase cases[] = {
      {"nothing begun", "old", nullptr, nullptr, "old"},
      {"new content being built", "old", "new", nullptr, "old"},
      {"live moved aside", nullptr, "new", "old", "old"},
      {"live moved aside, a folder made meanwhile", "", "new", "old", "old"},
      {"new content moved in", "new", nullptr, "old", "new"},
      {"backup half deleted", "new", nullptr, "o", "new"},
  };
  const fs::path live = HostPath(u"\\Temp\\swap\\live");
  for (const StateCase& c : cases) {
    fs::remove_all(live.parent_path());
    fs::create_directories(live.parent_path());
    auto make = [](const fs::path& folder, const char* version) {
      if (version == nullptr) return;
      fs::create_directories(folder);
      if (*version != 0) Fill(folder, version);
      if (std::string(version) == "o") fs::remove(folder / "a.txt");
    };
    make(live, c.live);
    make(live.string() + "_temp", c.temp);
    make(live.string() + "_backup", c.backup);
    FolderSwap(u"\\Temp\\swap\\live").Recover();
    EXPECT_EQ(Version(live), c.after) << c.name;
    EXPECT_FALSE(fs::exists(live.string() + "_backup")) << c.name;
  }
}

TEST(FolderSwapTest, SwapReplacesTheFolderWholeAndLeavesNoHelpers) {
  const fs::path live = HostPath(u"\\Temp\\swap2\\live");
  Fill(live, "old");
  FolderSwap swap(u"\\Temp\\swap2\\live");
  swap.PrepareTemp();
  Fill(live.string() + "_temp", "new");
  swap.Swap();
  EXPECT_EQ(Version(live), "new");
  EXPECT_FALSE(fs::exists(live.string() + "_temp"));
  EXPECT_FALSE(fs::exists(live.string() + "_backup"));
}

class Helper {
 public:
  explicit Helper(const std::u16string& commandLine) {
    RegistryKey(kHelperKey, HKEY_CURRENT_USER).DeleteTree();
    std::u16string line = commandLine;
    m_started = CreateProcessW(kHelperPath, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &m_info) != FALSE;
  }
  ~Helper() {
    Kill();
    if (m_started) {
      CloseHandle(m_info.hProcess);
      CloseHandle(m_info.hThread);
    }
  }
  bool Started() const { return m_started; }
  DWORD Rounds() {
    DWORD rounds = 0;
    RegistryKey(kHelperKey, HKEY_CURRENT_USER).GetDword(u"Rounds", &rounds);
    return rounds;
  }
  bool Exited() { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0; }
  std::string Failure() {
    DWORD code = 0;
    DWORD sysError = 0;
    RegistryKey key(kHelperKey, HKEY_CURRENT_USER);
    key.GetDword(u"Error", &code);
    key.GetDword(u"SysError", &sysError);
    return std::to_string(code) + ", " + std::to_string(sysError);
  }
  void Kill() {
    if (!m_started || m_killed) return;
    TerminateProcess(m_info.hProcess, 9);
    WaitForSingleObject(m_info.hProcess, 10000);
    m_killed = true;
  }

 private:
  bool m_started = false;
  bool m_killed = false;
  PROCESS_INFORMATION m_info = {};
};

class ForcedEndTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    fs::copy_file(SWAP_HELPER_BINARY, HostPath(kHelperPath), fs::copy_options::overwrite_existing);
  }

  // Ends the helper by force at random moments after its first round, then
  // settles the folder as the next start of the service does (or as settle
  // does, given the round) and lets check judge it.
  template <class Check>
  void EndAtRandom(const std::u16string& commandLine, const std::u16string& folder, int times,
                   Check check, const std::function<void(int)>& settle = nullptr) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMs(0, 40);
    for (int i = 0; i < times; ++i) {
      Helper helper(commandLine);
      ASSERT_TRUE(helper.Started());
      ASSERT_TRUE(WaitFor([&] { return helper.Rounds() >= 1 || helper.Exited(); }, 60));
      ASSERT_FALSE(helper.Exited()) << "the helper failed: " << helper.Failure() << "\n"
                                    << TraceTail();
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
      helper.Kill();
      if (settle) {
        settle(i);
      } else {
        FolderSwap(folder.c_str()).Recover();
      }
      check(i);
    }
  }
};

// What the service settles when it starts: every cut-off swap of a widget
// that no program holds, of the ads and of the staged update.
TEST_F(ForcedEndTest, StartUpSettlesEveryCutOffSwap) {
  const fs::path widgets = DataFile("widgets");
  const fs::path update = HostPath(kProductFolder) / "update";
  Fill(widgets / "101_backup", "old");  // moved aside, the new one half built
  Fill(widgets / "101_temp", "new");
  Fill(widgets / "102", "new");  // moved in, the backup not yet gone
  Fill(widgets / "102_backup", "old");
  Fill(widgets / "103_backup", "old");  // held by the browser: left to its sync
  Fill(widgets / "103_temp", "new");
  Fill(DataFile("ads_backup"), "old");
  Fill(update.string() + "_backup", "old");
  HANDLE browser = MirevoUserObject::ReadLock(OBJKIND_WIDGET | 103);
  ASSERT_NE(browser, nullptr);
  RecoverInterruptedSwaps();
  MirevoUserObject::ReadUnlock(browser);
  EXPECT_EQ(Version(widgets / "101"), "old");
  EXPECT_EQ(Version(widgets / "102"), "new");
  EXPECT_FALSE(fs::exists(widgets / "102_backup"));
  EXPECT_FALSE(fs::exists(widgets / "103"));
  EXPECT_TRUE(fs::exists(widgets / "103_backup"));
  EXPECT_EQ(Version(DataFile("ads")), "old");
  EXPECT_EQ(Version(update), "old");
}

TEST_F(ForcedEndTest, FolderOfVersionsIsNeverMixed) {
  const std::u16string folder = u"\\Program Files\\Mirevo\\data\\versions";
  EndAtRandom(u"versions versions 6", folder, 12, [&](int round) {
    const auto files = FolderFiles(HostPath(folder));
    ASSERT_EQ(files.size(), 6u) << "after end " << round;
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(bytes.substr(0, bytes.find('\n')),
                files[0].second.substr(0, files[0].second.find('\n')))
          << name << " after end " << round;
      EXPECT_EQ(bytes.size(), files[0].second.size()) << name;
    }
  });
}

TEST_F(ForcedEndTest, WidgetPackageIsWholeAfterAForcedEnd) {
  SignInDemo({101});
  const auto sample = Listing(SampleWidget("101"), {"index.html"});
  EndAtRandom(u"widget 101", u"\\Program Files\\Mirevo\\data\\widgets\\101", 6, [&](int round) {
    const fs::path folder = DataFile("widgets") / "101";
    EXPECT_EQ(Listing(folder, {"index.html", "cache_db"}), sample) << "after end " << round;
    EXPECT_NE(ReadHostFile(folder / "index.html").find("</html>"), std::string::npos);
  });
}

// The main program's ad manager settles what an ended service left as the
// service itself does.
TEST_F(ForcedEndTest, AdsAreWholeAfterAForcedEnd) {
  SignInDemo({});
  const auto sample = Listing(devserver::DefaultContentDir() / "ads");
  EndAtRandom(
      u"ads", u"\\Program Files\\Mirevo\\data\\ads", 6,
      [&](int round) {
        EXPECT_EQ(Listing(DataFile("ads")), sample) << "after end " << round;
        EXPECT_FALSE(fs::exists(DataFile("ads_backup"))) << "after end " << round;
      },
      [](int round) {
        if (round % 2 == 0) {
          RecoverInterruptedSwaps();
        } else {
          CAdManager::GetInstance()->LoadAdIndex();
        }
      });
}

TEST_F(ForcedEndTest, StagedUpdateIsWholeAfterAForcedEnd) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 8; ++i) {
    files.emplace_back("part" + std::to_string(i) + ".bin", std::string(50000, 'a' + i));
  }
  Server().Faults().Answer("GET", "/releases/pkg/big.zip", 200, MakeZip(files));
  WriteHostFile(HostPath(kProductFolder) / "update" / "versions.xml",
                "<mirevoversion><package name=\"big\" version=\"2\" url=\"" + Server().BaseUrl() +
                    "releases/pkg/big.zip\"/></mirevoversion>");
  EndAtRandom(u"update", u"\\Program Files\\Mirevo\\update", 6, [&](int round) {
    const auto staged = Listing(HostPath(kProductFolder) / "update");
    // The list alone (before the first staging went in) or everything.
    EXPECT_EQ(staged.size(), 1u + files.size()) << "after end " << round;
  });
}

}  // namespace
}  // namespace svctest
