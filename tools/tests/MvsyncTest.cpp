// The sync client at the shell, run as a separate program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestDevice.h"
#include "ce/msgqueue.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "sync/SyncProtocol.h"

namespace {

namespace fs = std::filesystem;

// The exit status, or -1 when the program has not ended within the time
// (it is then ended).
int EndOf(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class MvsyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("MV_BIN_DIR"), nullptr) << "MV_BIN_DIR is not set";
    const fs::path product = root() / "fs/Program Files/Mirevo";
    fs::create_directories(product / "data");
    std::ofstream(product / "Mirevo.exe").put('\0');
    std::ofstream(product / "data/widgets.xml") << "<widgets/>";
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.SetString(u"PATH", u"\\Program Files\\Mirevo");
    key.SetString(u"DATAPATH", u"\\Program Files\\Mirevo");
  }

  const fs::path& root() const { return device_.root(); }

  // Starts mvsync on the device; no sync service is installed on it.
  pid_t Spawn(const std::vector<std::string>& words) {
    std::vector<std::string> args = {(fs::path(std::getenv("MV_BIN_DIR")) / "mvsync").string(),
                                     root().string()};
    args.insert(args.end(), words.begin(), words.end());
    return ce::test::SpawnWithOutput(args, root() / "output");
  }

  std::string Printed() const {
    std::ifstream in(root() / "output");
    std::stringstream printed;
    printed << in.rdbuf();
    return printed.str();
  }

  // The command queue as the service reads it.
  static HANDLE ReadCommands() {
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0,
                            sync_protocol::kMaxMessageBytes, TRUE};
    return CreateMsgQueue(sync_protocol::kCommandQueueName, &options);
  }

  // The next Sync command within the time; false when none came.
  static bool NextSync(HANDLE commands, DWORD milliseconds) {
    char buffer[sync_protocol::kMaxMessageBytes];
    DWORD read = 0, flags = 0;
    return ReadMsgQueue(commands, buffer, sizeof buffer, &read, milliseconds, &flags) &&
           std::string(buffer, read).find("<cmd>Sync<") != std::string::npos;
  }

  // Takes whatever waits in the queue.
  static void Drain(HANDLE commands) {
    char buffer[sync_protocol::kMaxMessageBytes];
    DWORD read = 0, flags = 0;
    while (ReadMsgQueue(commands, buffer, sizeof buffer, &read, 0, &flags)) {
    }
  }

  ce::test::TestDevice device_;
};

TEST_F(MvsyncTest, ADeviceServerThatEndsMidSessionEndsTheSessionWithAnError) {
  // The session's requests wait in the command queue.
  HANDLE commands = ReadCommands();
  ASSERT_NE(commands, nullptr);
  const pid_t mvsync = Spawn({"sync", "101"});
  ASSERT_GT(mvsync, 0);

  // Its request has arrived: the session is under way.
  bool requested = false;
  for (int i = 0; i < 100 && !requested; ++i) requested = NextSync(commands, 100);
  EXPECT_TRUE(requested);
  const pid_t server = device_.ServerPid();
  ASSERT_GT(server, 0);
  kill(server, SIGKILL);

  EXPECT_EQ(EndOf(mvsync, std::chrono::seconds(30)), 1) << Printed();
  EXPECT_NE(Printed().find("mvsync: "), std::string::npos) << Printed();
  CloseMsgQueue(commands);
}

// A service whose replies cannot reach the client (its reply calls fail)
// runs the session to its end, stores the result and stays for the next
// one, as a fresh copy does. The client tells the session's end from the
// service's own state within seconds, with the stored result, instead of
// waiting minutes for a report that never comes.
TEST_F(MvsyncTest, ASessionWhoseEndReportIsLostEndsWithTheStoredResult) {
  const struct {
    DWORD endReason;
    DWORD code;
    int exitCode;
    const char* printed;
  } cases[] = {
      {1, 0, 0, "  Success"},
      {3, MVERR_HTTP_STATUS, 1, "  Failure: "},
  };
  HANDLE serviceMutex = CreateMutexW(nullptr, TRUE, sync_protocol::kServiceMutexName);
  HANDLE isSyncing = CreateMutexW(nullptr, FALSE, sync_protocol::kIsSyncingMutexName);
  HANDLE commands = ReadCommands();
  ASSERT_TRUE(serviceMutex != nullptr && isSyncing != nullptr && commands != nullptr);
  for (const auto& c : cases) {
    const pid_t mvsync = Spawn({"sync", "catalogue"});
    ASSERT_GT(mvsync, 0);
    bool requested = false;
    for (int i = 0; i < 100 && !requested; ++i) requested = NextSync(commands, 100);
    ASSERT_TRUE(requested) << Printed();
    ASSERT_EQ(WaitForSingleObject(isSyncing, 0), WAIT_OBJECT_0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    StoreSetFinal(OBJKIND_WIDGET_CATALOGUE, c.endReason, c.code, c.code != 0 ? 500 : 0);
    ReleaseMutex(isSyncing);

    // Well before the minutes a client waits for a silent session.
    EXPECT_EQ(EndOf(mvsync, std::chrono::seconds(30)), c.exitCode) << Printed();
    EXPECT_NE(Printed().find(c.printed), std::string::npos) << Printed();
    Drain(commands);
  }
  CloseMsgQueue(commands);
  CloseHandle(isSyncing);
  ReleaseMutex(serviceMutex);
  CloseHandle(serviceMutex);
}

}  // namespace
