// The product's main job through MvSyncSvc as a process, driven by the
// product's sync client at the shell (mvsync) as the run command drives it:
// sign in, sync everything (catalogue, account, subscribed widgets, usage
// log, update check, ads), then download and stage the update; and the same
// sync while the sample server misbehaves for one widget, which fails that
// widget alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ContentTestSupport.h"
#include "ServiceProcess.h"
#include "ce/windows.h"
#include "core/ObjectId.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "device/DeviceRoot.h"

extern char** environ;

namespace svctest {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kWidget101 = OBJKIND_WIDGET | 101;
constexpr DWORD kWidget102 = OBJKIND_WIDGET | 102;

DWORD ObjectError(DWORD objectId) {
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  for (const SyncErrorRecord& error : errors) {
    if (error.objectId == objectId) return error.code;
  }
  return 0;
}

class MainJobTest : public ServiceProcessTest {
 protected:
  // Starts mvsync on the test device, its output going to a file of its own.
  pid_t SpawnMvsync(const std::vector<std::string>& args) {
    std::vector<std::string> words = {MVSYNC_BINARY, ce::device::Root().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, OutputFile().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, MVSYNC_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  // The exit code of a started mvsync (-1 when it did not end within the
  // limit: it is then ended), with what it printed kept for a failure message.
  int EndOfMvsync(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(600)) {
    int status = -1;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid > 0 && !ended && std::chrono::steady_clock::now() < deadline) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    m_output = ReadHostFile(OutputFile());
    fs::remove(OutputFile());
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs mvsync on the test device to its end.
  int Mvsync(const std::vector<std::string>& args) { return EndOfMvsync(SpawnMvsync(args)); }

  static fs::path OutputFile() {
    return fs::temp_directory_path() / ("mvsync-" + std::to_string(getpid()));
  }

  void SignIn() {
    ASSERT_EQ(Mvsync({"signin", "demo@mirevo.invalid", "demo"}), 0) << m_output << TraceTail();
    std::u16string userId;
    GetRegString(kProductKey, u"USERID", userId);
    ASSERT_EQ(userId, u"1000");
  }

  std::string m_output;
};

TEST_F(MainJobTest, SignInSyncEverythingAndStageTheUpdate) {
  WriteHostFile(DataFile("logs") / "MVKeltoLog.txt",
                "-v.95.19.08.4904-\n2026-12-17 10:00:00;Mirevo;start;;;\n");
  SignIn();

  ASSERT_EQ(Mvsync({"sync", "all"}), 0) << m_output << TraceTail();
  for (const char* id : {"101", "102"}) {
    EXPECT_EQ(Listing(DataFile("widgets") / id, {"index.html", "cache_db"}),
              Listing(SampleWidget(id), {"index.html"}))
        << id;
  }
  EXPECT_EQ(Listing(DataFile("ads")), Listing(devserver::DefaultContentDir() / "ads"));
  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].userId, 1000u);
  EXPECT_NE(logs[0].data.find(";Mirevo;start;"), std::string::npos);
  EXPECT_FALSE(RequestsTo(Server(), "/users/1000").empty());  // the account exchange
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"2\",\"101\",\"102\"");
  DWORD available = 0;
  GetRegDword(kProductKey, u"UPDATE_AVAILABLE", &available);
  EXPECT_EQ(available, 1u);
  EXPECT_EQ(StoreHasErrors(), 0);

  ASSERT_EQ(Mvsync({"sync", "update"}), 0) << m_output << TraceTail();
  DWORD staged = 0;
  GetRegDword(kProductKey, u"UPDATE_STAGED", &staged);
  EXPECT_EQ(staged, 1u);
  EXPECT_TRUE(HostFileExists(HostPath(kProductFolder) / "update" / "ReleaseNotes.txt"));
}

// A misbehaving answer for one widget fails that widget: its error is
// stored, its content stays, the other widget and the rest of the sync go
// on, and nothing outside the data folder changes.
TEST_F(MainJobTest, OneWidgetsFailureLeavesTheRestOfTheSync) {
  struct Case {
    const char* name;
    std::string rule;
  };
  const std::vector<Case> cases = {
      {"server error", "GET /widgets/101.zip status:500"},
      {"dropped mid-package", "GET /widgets/101.zip drop:600"},
      {"hostile package", ""},
  };
  SignIn();
  ASSERT_EQ(Mvsync({"sync", "101"}), 0) << m_output;
  for (const Case& c : cases) {
    fs::remove(DataFile("widgets") / "101" / "cache_db");
    fs::remove_all(DataFile("widgets") / "102");
    const auto widget = Listing(DataFile("widgets") / "101", {"cache_db"});
    const auto program = Listing(HostPath(kProductFolder), {});
    Server().Faults().Clear();
    if (c.rule.empty()) {
      Server().Faults().Answer("GET", "/widgets/101.zip", 200,
                               MakeZip({{"index.html", "<html/>"}, {"../../Mirevo.exe", "evil"}}));
    } else {
      ASSERT_TRUE(Server().Faults().Add(c.rule)) << c.rule;
    }
    EXPECT_EQ(Mvsync({"sync", "all"}), 0) << c.name << "\n" << m_output;
    EXPECT_NE(ObjectError(kWidget101), 0u) << c.name;
    EXPECT_EQ(ObjectError(kWidget102), 0u) << c.name;
    EXPECT_EQ(Listing(DataFile("widgets") / "101", {"cache_db"}), widget) << c.name;
    EXPECT_EQ(Listing(DataFile("widgets") / "102", {"index.html", "cache_db"}),
              Listing(SampleWidget("102"), {"index.html"}))
        << c.name;
    EXPECT_EQ(ReadHostFile(HostPath(kProductFolder) / "Mirevo.exe"), "") << c.name;
    // Outside the data folder only the update check's list may change.
    for (const std::string& line : Listing(HostPath(kProductFolder), {})) {
      if (line.rfind("data/", 0) == 0 || line.rfind("update/", 0) == 0) continue;
      EXPECT_NE(std::find(program.begin(), program.end(), line), program.end())
          << c.name << ": " << line;
    }
  }
}

// The service ended by force (SIGKILL) at random moments of a sync of
// everything and of the staging of an update: the copy started next finds
// every widget, the ads and the staged update whole, before anything else.
TEST_F(MainJobTest, ContentIsWholeWhenTheServiceIsEndedByForce) {
  SignIn();
  ASSERT_EQ(Mvsync({"sync", "all"}), 0) << m_output;
  ASSERT_EQ(Mvsync({"sync", "update"}), 0) << m_output;
  const auto ads = Listing(devserver::DefaultContentDir() / "ads");
  const auto staged = Listing(HostPath(kProductFolder) / "update");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayMs(0, 600);
  for (int round = 0; round < 6; ++round) {
    // Everything is fetched and put in place again.
    fs::remove(DataFile("widgets") / "101" / "cache_db");
    fs::remove(DataFile("widgets") / "102" / "cache_db");
    RegistryKey(u"Software\\VeltraGroup\\Mirevo\\LastAdSync", HKEY_CURRENT_USER).DeleteTree();
    SetRegDword(kProductKey, u"UPDATE_AVAILABLE", 1);
    ServiceClient client(1, 0x40 + round);
    client.Send("RegQueue");
    client.Send("Sync", OBJID_EVERYTHING);
    client.Send("Sync", OBJKIND_UPDATE_DOWNLOAD);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ASSERT_TRUE(KillEveryService());

    // The next copy settles the folders before it takes a command.
    Start();
    ServiceClient after(4, 0x80 + round);
    ASSERT_FALSE(after.AskIsSyncing(0).empty());
    for (const char* id : {"101", "102"}) {
      EXPECT_EQ(Listing(DataFile("widgets") / id, {"index.html", "cache_db"}),
                Listing(SampleWidget(id), {"index.html"}))
          << id << " after end " << round;
    }
    EXPECT_EQ(Listing(DataFile("ads")), ads) << "after end " << round;
    EXPECT_EQ(Listing(HostPath(kProductFolder) / "update"), staged) << "after end " << round;
    after.Send("Exit");
    ASSERT_TRUE(WaitForNoService());
  }
}

// The service ended by force in the middle of a session: the client at the
// shell says so and fails within seconds instead of waiting for a report
// that cannot come.
TEST_F(MainJobTest, TheClientSeesTheServiceEndBeforeTheSession) {
  SignIn();
  ASSERT_TRUE(Server().Faults().Add("GET /widgets/101.zip slow:20000"));
  const pid_t mvsync = SpawnMvsync({"sync", "101"});
  ASSERT_GT(mvsync, 0);
  ASSERT_TRUE(WaitFor([&] { return !RequestsTo(Server(), "/widgets/101.zip").empty(); }));
  // Ended only once the client follows the session: before it has heard
  // anything it asks again, and a fresh copy of the service runs the sync.
  ASSERT_TRUE(WaitFor([&] { return ReadHostFile(OutputFile()).find("%]") != std::string::npos; }));
  ASSERT_TRUE(KillEveryService());
  EXPECT_EQ(EndOfMvsync(mvsync, std::chrono::seconds(60)), 1) << m_output;
  EXPECT_NE(m_output.find("mvsync: the sync service ended"), std::string::npos) << m_output;
}

}  // namespace
}  // namespace svctest
