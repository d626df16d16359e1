// kernel_bench [ITERATIONS]
//
// Two programs on a fresh device, A (this one) and B (a copy of it), time:
//   - an uncontended wait and release of a named mutex B also holds open,
//   - a 0 ms probe of a named mutex that B owns,
//   - a queue round trip: A writes, B reads and writes a reply, A reads it,
//   - and, as the reference, a bare Unix-socket ping-pong between A and B.
// The mutex figures are medians of ITERATIONS runs (default 5000). Round
// trips and ping-pongs run in paired blocks of alternating order; the
// ratio is the median of the blocks' ratios of medians. Goals: a round trip
// no slower than a ping-pong, an uncontended wait and release under 1 us.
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

#include "BenchReport.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "device/DeviceRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRatioGoal = 1.0;
constexpr double kMutexGoalUs = 1.0;
constexpr int kBlocks = 10;

MSGQUEUEOPTIONS Options(bool read) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 64, read};
}

void Tell(int fd, char c) { (void)!write(fd, &c, 1); }
char Hear(int fd) {
  char c = 0;
  (void)!read(fd, &c, 1);
  return c;
}

double MedianMicroseconds(int iterations, const std::function<void()>& once, bool warm = true) {
  if (warm) {
    for (int i = 0; i < iterations / 10; ++i) once();
  }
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

// B: does what A asks over the socket, `block` exchanges at a time.
int Partner(int fd, int block) {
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
        for (int i = 0; i < block; ++i) {
          DWORD read = 0, flags = 0;
          ReadMsgQueue(ping, buffer, sizeof buffer, &read, INFINITE, &flags);
          WriteMsgQueue(pong, buffer, read, 0, 0);
        }
        break;
      case 'P':
        for (int i = 0; i < block; ++i) {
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
  // The partner serves each block's count of round trips or ping-pongs.
  const int block = std::max(10, iterations / kBlocks);
  bench::LoadWatch load;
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
    const std::string fd = std::to_string(pair[1]), count = std::to_string(block);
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

  // The first block of each kind warms up and is not counted.
  char message[4] = {'p', 'i', 'n', 'g'};
  char reply[64];
  auto roundTrips = [&] {
    Tell(fd, 'Q');
    return MedianMicroseconds(
        block,
        [&] {
          DWORD read = 0, flags = 0;
          WriteMsgQueue(ping, message, sizeof message, 0, 0);
          ReadMsgQueue(pong, reply, sizeof reply, &read, INFINITE, &flags);
        },
        false);
  };
  auto pingPongs = [&] {
    Tell(fd, 'P');
    return MedianMicroseconds(
        block,
        [&] {
          (void)!write(fd, message, sizeof message);
          (void)!read(fd, reply, sizeof message);
        },
        false);
  };
  roundTrips();
  pingPongs();
  bench::PairedRounds paired;
  paired.quiet = true;
  paired.Run(kBlocks, roundTrips, pingPongs);
  const double roundTrip = bench::Median(paired.ours);
  const double socketPingPong = bench::Median(paired.theirs);
  const std::vector<double> ratios = paired.Ratios();
  const double ratio = paired.Ratio();

  Tell(fd, 'X');
  waitpid(partner, nullptr, 0);
  CloseHandle(mutex);
  CloseMsgQueue(ping);
  CloseMsgQueue(pong);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);

  std::printf("two programs of one device, load %s:\n",
              bench::LoadText(bench::MachineLoad()).c_str());
  std::printf("  named mutex wait + release, uncontended  %8.2f us  (median of %d)\n", uncontended,
              iterations);
  std::printf("  named mutex 0 ms probe, owned elsewhere  %8.2f us  (median of %d)\n", probe,
              iterations);
  std::printf("  message queue round trip                 %8.2f us  (median of %d blocks of %d)\n",
              roundTrip, kBlocks, block);
  std::printf("  Unix socket ping-pong (reference)        %8.2f us\n", socketPingPong);
  std::printf("  round trip / ping-pong by block          %.2f to %.2f\n",
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
  char extra[96];
  std::snprintf(extra, sizeof extra, ", mutex wait+release %.2f us (goal under %.0f us)",
                uncontended, kMutexGoalUs);
  bench::PrintVerdict("kernel", ratio, kRatioGoal,
                      ratio <= kRatioGoal && uncontended < kMutexGoalUs, load.Load(), extra);
  return 0;
}
