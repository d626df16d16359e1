// The device tool's install, run, ps, kill and queue commands, run as a
// person or a script would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestDevice.h"
#include "ce/msgqueue.h"

// Handed to posix_spawn so that the tool inherits the PROBE_ variables the tests set.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ce::test::TestDevice;

// The code stays -1 when the tool could not be started or was ended by a signal, so it matches no
// expected exit code.
struct Result {
  int code = -1;
  std::string out;
};

class DeviceTool : public ::testing::Test {
 protected:
  // Runs the tool to its end and returns its exit code and standard output. Errors still go to the
  // test's own stream.
  Result Tool(std::vector<std::string> args) {
    const fs::path tool = fs::path(std::getenv("MV_BIN_DIR")) / "cedevice";
    const fs::path out = device_.root() / "tool.out";
    args.insert(args.begin(), tool.string());
    // These pointers lead into the strings of args, which must not change until the spawn is done.
    // The null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A file cannot fill up and block the tool as an unread pipe could, and reading it does not
    // wait for other holders to close it. Truncating drops the output of the call before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    Result result;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    result.out = text.str();
    return result;
  }
  std::string Root() const { return device_.root().string(); }

  TestDevice device_;
};

TEST_F(DeviceTool, InstallRunPsAndKillTheDevicesPrograms) {
  // A build folder with one product program (the probe stands in for it).
  const fs::path build = device_.root() / "build";
  fs::create_directories(build);
  fs::copy_file(ce::test::ProbePath(), build / "MvLogger.exe");
  Result installed = Tool({"install", Root(), "--from", build.string()});
  EXPECT_EQ(installed.code, 0);
  EXPECT_EQ(installed.out, "\\Program Files\\Mirevo\\MvLogger.exe\n");
  EXPECT_TRUE(fs::exists(device_.root() / "fs/Program Files/Mirevo/MvLogger.exe"));

  // The probe takes its orders from the environment, which passes through the tool. The exit code
  // 9 then comes back the same way.
  setenv("PROBE_SCRIPT", "return 9", 1);
  EXPECT_EQ(Tool({"run", Root(), "MvLogger.exe"}).code, 9);

  setenv("PROBE_SCRIPT", "sleep 20000", 1);
  // With --no-wait the tool returns while the probe sleeps for 20 seconds. The first line it
  // prints is the process id, which ps must list.
  Result started = Tool({"run", Root(), "MvLogger.exe", "launched_from", "installer", "--no-wait"});
  unsetenv("PROBE_SCRIPT");
  ASSERT_EQ(started.code, 0);
  const std::string pid = started.out.substr(0, started.out.find('\n'));
  Result listed = Tool({"ps", Root()});
  EXPECT_NE(listed.out.find(pid), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\\Program Files\\Mirevo\\MvLogger.exe launched_from installer"),
            std::string::npos)
      << listed.out;

  // The name matches in any case. Afterwards the program is no longer listed, so the same command
  // finds nothing and ends with 1.
  EXPECT_EQ(Tool({"kill", Root(), "mvlogger.exe"}).code, 0);
  EXPECT_EQ(Tool({"ps", Root()}).out.find(pid), std::string::npos);
  EXPECT_EQ(Tool({"kill", Root(), "mvlogger.exe"}).code, 1);
  EXPECT_EQ(Tool({"kill", Root(), std::to_string(getpid())}).code, 1);  // a host program
}

// A program the device starts writes into the device's log, not into its
// starter's streams: "cedevice run ... | cat" ends when the tool ends, even
// while the program it started runs on.
TEST_F(DeviceTool, AProgramThatRunsOnDoesNotHoldItsStartersOutput) {
  const fs::path build = device_.root() / "build";
  fs::create_directories(build);
  fs::copy_file(ce::test::ProbePath(), build / "MvLogger.exe");
  ASSERT_EQ(Tool({"install", Root(), "--from", build.string()}).code, 0);

  int pipeEnds[2];
  // Close-on-exec keeps the original pipe ends out of the tool. It gets just the copies made as
  // streams 1 and 2, since dup2 clears the flag on a copy.
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const fs::path tool = fs::path(std::getenv("MV_BIN_DIR")) / "cedevice";
  std::vector<std::string> args = {tool.string(), "run", Root(), "MvLogger.exe", "--no-wait"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  // The probe reports itself and then sleeps, so it is still running when the pipe has to end.
  setenv("PROBE_SCRIPT", "identity;sleep 20000", 1);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
  unsetenv("PROBE_SCRIPT");
  posix_spawn_file_actions_destroy(&actions);
  // The test's own write end must go too, or the read below would never see the end of the pipe.
  close(pipeEnds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

  // Once the tool has gone, the pipe ends: nobody else writes into it.
  std::string out;
  bool ended = false;
  pollfd readable{pipeEnds[0], POLLIN, 0};
  // Each wait is bounded by 5 seconds. If the running program held the pipe, poll would time out
  // with ended still false, and the test would fail instead of hanging.
  while (!ended && poll(&readable, 1, 5000) > 0) {
    char buffer[256];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) ended = true;
    if (got > 0) out.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  EXPECT_TRUE(ended);
  // The first line is the program's process id, used below to find its log entry and to end it.
  const std::string started = out.substr(0, out.find('\n'));
  EXPECT_FALSE(started.empty());
  // What the program printed is in the device's log.
  std::string log;
  // The program writes its log in its own time, so look up to 100 times, 50 ms apart: about 5
  // seconds.
  for (int i = 0; i < 100 && log.find("MvLogger.exe|" + started) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(device_.root() / "state" / "programs.log");
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  EXPECT_NE(log.find("MvLogger.exe|" + started), std::string::npos) << log;
  // Kill takes a process id as well as a name.
  EXPECT_EQ(Tool({"kill", Root(), started}).code, 0);
}

TEST_F(DeviceTool, QueueWriteAndReadWhileAProgramHoldsTheQueue) {
  // The reading end, with messages of up to 102 bytes. Its handle stays open through the tool
  // calls below, so a message one call writes is there for the next to read.
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 102, TRUE};
  HANDLE holder = CreateMsgQueue(u"MIREVO1", &options);
  EXPECT_EQ(
      Tool({"queue", "write", Root(), "MIREVO1", "<SYNCLOCK=ASK>", "--utf16", "--size", "102"})
          .code,
      0);
  char block[102];
  DWORD read = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(holder, block, sizeof block, &read, 0, &flags));
  // The text is 14 characters, 28 bytes in UTF-16; --size fills the message up to 102. The
  // comparison below stops at the first zero character.
  EXPECT_EQ(read, 102u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block)), u"<SYNCLOCK=ASK>");

  EXPECT_EQ(Tool({"queue", "write", Root(), "MIREVO1", "<SYNCLOCK=TRUE>", "--utf16"}).code, 0);
  Result got = Tool({"queue", "read", Root(), "MIREVO1", "--utf16", "--timeout", "0"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, "<SYNCLOCK=TRUE>\n");
  // The queue is empty again, and with no time to wait the read ends with 1.
  EXPECT_EQ(Tool({"queue", "read", Root(), "MIREVO1", "--timeout", "0"}).code, 1);
  CloseMsgQueue(holder);
}

TEST_F(DeviceTool, CardRemovalAndInsertionRunTheCardsAutorunProgram) {
  EXPECT_EQ(Tool({"card", "insert", Root()}).code, 0);  // no autorun program yet
  const fs::path autorun = device_.root() / "fs/Storage Card/2577/autorun.exe";
  fs::create_directories(autorun.parent_path());
  fs::copy_file(ce::test::ProbePath(), autorun);

  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 1024, TRUE};
  HANDLE reports = CreateMsgQueue(u"CardReports", &options);
  setenv("PROBE_REPORT", "CardReports", 1);
  setenv("PROBE_SCRIPT", "identity", 1);
  // Waits up to 20 seconds for the next report. A timeout gives an empty string, which fails the
  // comparison that follows.
  const auto next = [&] {
    char text[1024];
    DWORD read = 0, flags = 0;
    if (!ReadMsgQueue(reports, text, sizeof text, &read, 20000, &flags)) return std::string();
    return std::string(text, read);
  };

  EXPECT_EQ(Tool({"card", "remove", Root()}).code, 0);
  // The report starts with the command line and the program's path: 10 characters for "uninstall|"
  // and 30 for the path. The rest is cut off, as it differs from run to run.
  EXPECT_EQ(next().substr(0, 40), "uninstall|\\Storage Card\\2577\\autorun.exe");
  EXPECT_FALSE(fs::exists(autorun));  // put away after the program ran

  EXPECT_EQ(Tool({"card", "insert", Root()}).code, 0);
  // Insertion has put the program back before running it. "install|" is two characters shorter,
  // hence 38.
  EXPECT_EQ(next().substr(0, 38), "install|\\Storage Card\\2577\\autorun.exe");
  EXPECT_TRUE(fs::exists(autorun));
  unsetenv("PROBE_SCRIPT");
  unsetenv("PROBE_REPORT");

  // A card that is not there gives 1; a card command the tool does not know gives 2.
  EXPECT_EQ(Tool({"card", "remove", Root(), "SD Card"}).code, 1);
  EXPECT_EQ(Tool({"card", "eject", Root()}).code, 2);
  CloseMsgQueue(reports);
}

}  // namespace
