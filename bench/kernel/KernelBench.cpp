// kernel_bench [ITERATIONS]
//
// Two programs on a fresh device, A (this one) and B (a copy of it), time:
//   - an uncontended wait and release of a named mutex B also holds open,
//   - a 0 ms probe of a named mutex that B owns,
//   - a queue round trip: A writes, B reads and writes a reply, A reads it,
//   - and, as the reference, a bare Unix-socket ping-pong between A and B.
// Each is reported as the median of ITERATIONS runs (default 5000), with
// the queue round trip's ratio to the ping-pong.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "device/DeviceRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

MSGQUEUEOPTIONS Options(bool read) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 64, read};
}

void Tell(int fd, char c) { (void)!write(fd, &c, 1); }
char Hear(int fd) {
  char c = 0;
  (void)!read(fd, &c, 1);
  return c;
}

double MedianMicroseconds(int iterations, const std::function<void()>& once) {
  for (int i = 0; i < iterations / 10; ++i) once();  // warm up
  std::vector<double> samples;
  samples.reserve(iterations);
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    once();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(samples.begin(), samples.begin() + iterations / 2, samples.end());
  return samples[iterations / 2];
}

// B: does what A asks over the socket.
int Partner(int fd, int iterations) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"bench-mutex");
  MSGQUEUEOPTIONS in = Options(true), out = Options(false);
  HANDLE ping = CreateMsgQueue(u"bench-ping", &in);
  HANDLE pong = CreateMsgQueue(u"bench-pong", &out);
  Tell(fd, 'k');
  char buffer[64];
  for (;;) {
    switch (Hear(fd)) {
      case 'H':
        WaitForSingleObject(mutex, INFINITE);
        Tell(fd, 'h');
        break;
      case 'R':
        ReleaseMutex(mutex);
        Tell(fd, 'r');
        break;
      case 'Q':
        for (int i = 0; i < iterations + iterations / 10; ++i) {
          DWORD read = 0, flags = 0;
          ReadMsgQueue(ping, buffer, sizeof buffer, &read, INFINITE, &flags);
          WriteMsgQueue(pong, buffer, read, 0, 0);
        }
        break;
      case 'P':
        for (int i = 0; i < iterations + iterations / 10; ++i) {
          char message[4];
          if (read(fd, message, sizeof message) != 4) return 1;
          (void)!write(fd, message, sizeof message);
        }
        break;
      default:
        return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--partner") {
    return Partner(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  const int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  char pattern[] = "/tmp/mv-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "fs");
  std::filesystem::create_directories(root / "state");
  ce::device::SetRoot(root);

  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  const pid_t partner = fork();
  if (partner == 0) {
    close(pair[0]);
    const std::string fd = std::to_string(pair[1]), count = std::to_string(iterations);
    execl("/proc/self/exe", argv[0], "--partner", fd.c_str(), count.c_str(), nullptr);
    _exit(127);
  }
  close(pair[1]);
  const int fd = pair[0];

  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"bench-mutex");
  MSGQUEUEOPTIONS out = Options(false), in = Options(true);
  HANDLE ping = CreateMsgQueue(u"bench-ping", &out);
  HANDLE pong = CreateMsgQueue(u"bench-pong", &in);
  if (Hear(fd) != 'k') {
    std::fprintf(stderr, "kernel_bench: the partner did not start\n");
    return 1;
  }

  const double uncontended = MedianMicroseconds(iterations, [&] {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  });

  Tell(fd, 'H');
  Hear(fd);
  const double probe = MedianMicroseconds(iterations, [&] { WaitForSingleObject(mutex, 0); });
  Tell(fd, 'R');
  Hear(fd);

  Tell(fd, 'Q');
  char message[4] = {'p', 'i', 'n', 'g'};
  char reply[64];
  const double roundTrip = MedianMicroseconds(iterations, [&] {
    DWORD read = 0, flags = 0;
    WriteMsgQueue(ping, message, sizeof message, 0, 0);
    ReadMsgQueue(pong, reply, sizeof reply, &read, INFINITE, &flags);
  });

  Tell(fd, 'P');
  const double socketPingPong = MedianMicroseconds(iterations, [&] {
    (void)!write(fd, message, sizeof message);
    (void)!read(fd, reply, sizeof message);
  });

  Tell(fd, 'X');
  waitpid(partner, nullptr, 0);
  CloseHandle(mutex);
  CloseMsgQueue(ping);
  CloseMsgQueue(pong);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);

  const double ratio = roundTrip / socketPingPong;
  std::printf("medians of %d runs, two programs of one device:\n", iterations);
  std::printf("  named mutex wait + release, uncontended  %8.1f us\n", uncontended);
  std::printf("  named mutex 0 ms probe, owned elsewhere  %8.1f us\n", probe);
  std::printf("  message queue round trip                 %8.1f us  (goal: under 100 us)\n",
              roundTrip);
  std::printf("  Unix socket ping-pong (reference)        %8.1f us\n", socketPingPong);
  std::printf("  round trip / ping-pong                   %8.2f     (goal: at most 3)\n", ratio);
  return 0;
}
