/*
 * Gives each test a throwaway device folder and runs child programs on it. A TestDevice makes the
 * folder and sets it as the root, so it has to exist before a Probe is started and should outlive
 * it. Commands travel to a Probe through one pipe and answers return through another, where bytes
 * gather in a buffer until a whole line can be cut off. Tear-down kills and reaps the child, then
 * ends the device's programs, and only then removes the folder.
 */
#include "TestDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "ce/handleapi.h"
#include "ce/synch.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "kernel/ServerLink.h"

extern char** environ;

namespace ce::test {

std::u16string U16(const std::string& text) { return crt::ToUtf16(text); }
std::string U8(const std::u16string& text) { return crt::ToUtf8(text); }

std::string ProbePath() { return KERNEL_PROBE_PATH; }

pid_t SpawnWithOutput(const std::vector<std::string>& args, const std::filesystem::path& output) {
  // The spawn call wants writable char pointers, so the words are copied and argv points into the
  // copies, which must stay untouched until the spawn is done.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the open: descriptor 2 becomes a duplicate of 1, so both share one file offset
  // and do not write over each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  // waitpid takes 0 and -1 to mean a whole group of children, so the -1 of a failed spawn must not
  // reach it.
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestDevice::TestDevice() {
  char pattern[] = "/tmp/mv-kernel-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  // The device's server need not linger long after a test.
  setenv("CE_SERVER_IDLE_MS", "1000", 0);
  std::filesystem::create_directories(root_ / "fs");
  std::filesystem::create_directories(root_ / "state");
  device::SetRoot(root_);
}

TestDevice::~TestDevice() {
  // No program of the device outlives its test (a device whose server
  // never started has none).
  if (std::filesystem::exists(root_ / "state/server.sock")) {
    server::WireWriter request(static_cast<std::uint16_t>(server::Op::kTerminateAll));
    kernel::ServerReply reply;
    kernel::CallServer(request, reply);
  }
  // With an error code a failed removal is not thrown; an exception leaving a destructor would end
  // the test process.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

pid_t TestDevice::ServerPid() const {
  CloseHandle(CreateEventW(nullptr, FALSE, FALSE, u"any"));  // starts it
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed because string::copy writes no terminator; copying at most size - 1 characters leaves
  // one in place.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (root_ / "state/server.sock").string().copy(address.sun_path, sizeof address.sun_path - 1);
  ucred cred{};
  socklen_t length = sizeof cred;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0;
  close(fd);
  return ok ? cred.pid : -1;
}

std::u16string TestDevice::InstallProbe(const std::u16string& folder, const std::string& name) {
  std::string relative = U8(folder);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  // "\Program Files\Mirevo" has become "/Program Files/Mirevo" here. The leading slash must go,
  // since joining an absolute path would discard root_.
  const auto host = root_ / "fs" / relative.substr(1);
  std::filesystem::create_directories(host);
  std::filesystem::copy_file(ProbePath(), host / name,
                             std::filesystem::copy_options::overwrite_existing);
  return folder + u"\\" + U16(name);
}

Probe::Probe() {
  int toChild[2], fromChild[2];
  // Close-on-exec leaves the child only its copies at 0 and 1. If it also held the write end of
  // its own input, it would never see that input end.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::string path = ProbePath();
  char* argv[] = {path.data(), nullptr};
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("spawn");
  }
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // While this process held the write end too, reading out_ would not report the end after the
  // child's death.
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  ReadLine();  // "ready": registered with the device
}

Probe::~Probe() {
  if (pid_ > 0) Kill();
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

void Probe::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("probe gone");
  }
}

std::string Probe::ReadLine() { return ReadLine(-1); }

// Buffered lines are served first, so two lines that arrive in one read go to two calls. A
// negative time waits without limit; zero succeeds only if a line is already buffered.
std::string Probe::ReadLine(int milliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (milliseconds >= 0) {
      // Worked out anew each round, so a line arriving in pieces cannot stretch the wait: with 200
      // ms allowed and a piece after 150, about 50 remain.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
        return "<timeout>";
      }
    }
    char chunk[512];
    ssize_t got = read(out_, chunk, sizeof chunk);
    if (got <= 0) return "<eof>";
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string Probe::Ask(const std::string& command) {
  Send(command);
  return ReadLine();
}

void Probe::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

int Probe::Wait() {
  int status = -1;
  if (pid_ > 0) {
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared once reaped, so that a later Kill, the destructor's included, cannot signal a
    // process that was given the same pid. A second Wait returns -1.
    pid_ = -1;
  }
  return status;
}

}  // namespace ce::test
