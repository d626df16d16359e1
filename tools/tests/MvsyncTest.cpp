// The sync client at the shell, run as a separate program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestDevice.h"
#include "ce/msgqueue.h"
#include "ce/registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The exit status, or -1 when the program has not ended within the time.
int EndOf(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST(MvsyncTest, ADeviceServerThatEndsMidSessionEndsTheSessionWithAnError) {
  const char* bin = std::getenv("MV_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "MV_BIN_DIR is not set";
  ce::test::TestDevice device;
  const fs::path root = device.root();
  const fs::path product = root / "fs/Program Files/Mirevo";
  fs::create_directories(product / "data");
  std::ofstream(product / "Mirevo.exe").put('\0');
  std::ofstream(product / "data/widgets.xml") << "<widgets/>";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, nullptr, 0, 0,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const WCHAR* value : {u"PATH", u"DATAPATH"}) {
    const WCHAR folder[] = u"\\Program Files\\Mirevo";
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
  }
  RegCloseKey(key);
  // No service is installed: the session's requests wait in the command queue.
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 256, TRUE};
  HANDLE commands = CreateMsgQueue(u"Mirevo_SyncProcessIncomingQueue", &options);
  ASSERT_NE(commands, nullptr);

  const std::string tool = (fs::path(bin) / "mvsync").string();
  const fs::path output = root / "output";
  std::string rootText = root.string();
  char* argv[] = {const_cast<char*>(tool.c_str()), rootText.data(), const_cast<char*>("sync"),
                  const_cast<char*>("101"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t mvsync = -1;
  ASSERT_EQ(posix_spawn(&mvsync, tool.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Its request has arrived: the session is under way.
  char buffer[256];
  DWORD read = 0, flags = 0;
  bool requested = false;
  for (int i = 0; i < 100 && !requested; ++i) {
    requested = ReadMsgQueue(commands, buffer, sizeof buffer, &read, 100, &flags) &&
                std::string(buffer, read).find("Sync") != std::string::npos;
  }
  EXPECT_TRUE(requested);
  const pid_t server = device.ServerPid();
  ASSERT_GT(server, 0);
  kill(server, SIGKILL);

  const int status = EndOf(mvsync, std::chrono::seconds(30));
  if (status == -1) {
    kill(mvsync, SIGKILL);
    waitpid(mvsync, nullptr, 0);
  }
  std::ifstream in(output);
  std::stringstream printed;
  printed << in.rdbuf();
  EXPECT_EQ(status, 1) << printed.str();
  EXPECT_NE(printed.str().find("mvsync: "), std::string::npos) << printed.str();
  CloseMsgQueue(commands);
}

}  // namespace
