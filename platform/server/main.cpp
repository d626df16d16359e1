// ceserver: the device server of one device root.
//
//   ceserver [--root ROOT] [--foreground] [--ready-fd N]
//
// ROOT defaults to CE_DEVICE_ROOT. Unless --foreground is given the server
// detaches at once (the starting program need not wait for it). It writes a
// byte to the ready descriptor once it listens. The lock file
// <root>/state/server.lock makes it the only server of the device; a
// second one exits when the first already answers, and otherwise waits for
// the lock (the first may be on its way out). The socket is
// <root>/state/server.sock, mode 0600. CE_SERVER_IDLE_MS sets how long it
// stays after the last program and link are gone (default 5000), and
// CE_SERVER_FRAME_MS how long a link may take over one frame once it has
// begun to send it (default 2000); a link that takes longer is closed.
//
// What it has to say goes to <root>/state/server.log. A log past
// CE_SERVER_LOG_BYTES (default 1 MiB) becomes server.log.1, replacing the
// older one, so that a program that makes it complain without end cannot
// fill the device's disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "device/DeviceRoot.h"
#include "server/Server.h"

namespace {

// sun_path is short; a long state path is reached through the folder's
// descriptor instead.
bool SocketAddress(const std::filesystem::path& state, int stateFd, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = (state / "server.sock").string();
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(stateFd) + "/server.sock";
  }
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

constexpr long kDefaultLogBytes = 1024 * 1024;

struct ServerLog {
  std::filesystem::path path;
  long limit;
};

// Every text of stderr reaches the log through here; descriptor 2 is the
// current log, for whatever writes to it directly.
ssize_t WriteLog(void* cookie, const char* data, size_t size) {
  auto* log = static_cast<ServerLog*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(2, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  struct stat status {};
  if (fstat(2, &status) == 0 && status.st_size > log->limit) {
    std::filesystem::path older = log->path;
    older += ".1";
    rename(log->path.c_str(), older.c_str());
    if (int fresh = open(log->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        fresh >= 0) {
      dup2(fresh, 2);
      close(fresh);
    }
  }
  return static_cast<ssize_t>(size);
}

bool Answers(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  if (const char* env = std::getenv("CE_DEVICE_ROOT")) root = env;
  bool foreground = false;
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--foreground") {
      foreground = true;
    } else if (arg == "--ready-fd" && i + 1 < argc) {
      readyFd = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: ceserver [--root ROOT] [--foreground] [--ready-fd N]\n");
      return 2;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "ceserver: no device root (set CE_DEVICE_ROOT or pass --root)\n");
    return 2;
  }
  root = std::filesystem::absolute(root);
  const auto state = root / "state";
  if (!std::filesystem::is_directory(state)) {
    std::fprintf(stderr, "ceserver: %s is not a device\n", root.c_str());
    return 2;
  }

  if (!foreground) {
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) _exit(0);
    setsid();
  }
  signal(SIGPIPE, SIG_IGN);
  umask(077);
  // Nothing of the starter's stays open: a test runner waits for its pipes.
  if (int null = open("/dev/null", O_RDWR); null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    if (null > 2) close(null);
  }
  if (int log = open((state / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      log >= 0) {
    dup2(log, 2);
    close(log);
    static ServerLog serverLog{state / "server.log", kDefaultLogBytes};
    if (const char* bytes = std::getenv("CE_SERVER_LOG_BYTES")) {
      serverLog.limit = std::max(1L, std::atol(bytes));
    }
    if (FILE* stream = fopencookie(&serverLog, "w", {nullptr, WriteLog, nullptr, nullptr})) {
      setvbuf(stream, nullptr, _IONBF, 0);
      stderr = stream;
    }
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != readyFd) close(fd);
  }

  int stateFd = open(state.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  sockaddr_un address;
  if (stateFd < 0 || !SocketAddress(state, stateFd, address)) {
    std::fprintf(stderr, "ceserver: cannot address %s\n", state.c_str());
    return 1;
  }
  int lock = open((state / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (Answers(address) || std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const auto socketPath = state / "server.sock";
  unlink(socketPath.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(socketPath.c_str(), 0600) != 0 || listen(listener, 128) != 0) {
    std::fprintf(stderr, "ceserver: cannot listen on %s: %s\n", socketPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (readyFd >= 0) {
    char ready = 1;
    (void)!write(readyFd, &ready, 1);
    close(readyFd);
  }

  // The registry's owed flushes are done on this device (OwedFlush.h).
  ce::device::SetRoot(root);
  ce::server::Server::Options options;
  options.root = root;
  if (const char* idle = std::getenv("CE_SERVER_IDLE_MS"))
    options.idleMilliseconds = std::atoi(idle);
  if (const char* frame = std::getenv("CE_SERVER_FRAME_MS"))
    options.frameMilliseconds = std::max(1, std::atoi(frame));
  ce::server::Server server(options);
  return server.Run(listener, socketPath);
}
