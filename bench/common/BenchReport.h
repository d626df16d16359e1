// What every benchmark reports the same way: the machine's load beside its
// figures, paired rounds run in alternating order, and the last line,
//
//   NAME: ratio R (goal G): met (load L)
//
// so that a run can be read (and compared) by its last line alone.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The one-minute load average: how many runnable tasks competed for the
// machine's processors.
inline double MachineLoad() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// "2.31 on 8 processors": what a figure was measured beside.
inline std::string LoadText(double load) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f on %ld processors", load, sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

// The load over a run: the larger of the averages at its start and end.
class LoadWatch {
 public:
  LoadWatch() : m_start(MachineLoad()) {}
  double Load() const { return std::max(m_start, MachineLoad()); }

 private:
  double m_start;
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Rounds of ours beside theirs, each round a pair run back to back, the
// first of the pair alternating, so that neither side always meets the
// caches the other warmed or the load of the moment alone. The ratio is the
// median of the rounds' own ratios.
struct PairedRounds {
  std::vector<double> ours;
  std::vector<double> theirs;
  bool quiet = false;  // no line per round

  void Run(int rounds, const std::function<double()>& runOurs,
           const std::function<double()>& runTheirs) {
    for (int round = 0; round < rounds; ++round) {
      double a = 0, b = 0;
      if (round % 2 == 0) {
        a = runOurs();
        b = runTheirs();
      } else {
        b = runTheirs();
        a = runOurs();
      }
      ours.push_back(a);
      theirs.push_back(b);
      if (quiet) continue;
      std::printf("  round %d (%s first): ours %.3f s, reference %.3f s, ratio %.2f, load %.2f\n",
                  round + 1, round % 2 == 0 ? "ours" : "reference", a, b, a / b, MachineLoad());
      std::fflush(stdout);
    }
  }
  std::vector<double> Ratios() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
    return ratios;
  }
  double Ratio() const { return Median(Ratios()); }
  void PrintSummary() const {
    const std::vector<double> ratios = Ratios();
    std::printf("medians of %zu rounds: ours %.3f s, reference %.3f s; ratios %.2f to %.2f\n",
                ours.size(), Median(ours), Median(theirs),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
};

// The last line. `extra` adds further figures and their goals (", peak
// 15.2 MB (goal under 20 MB)"); `met` covers them all.
inline void PrintVerdict(const char* name, double ratio, double goal, bool met, double load,
                         const std::string& extra = {}) {
  std::printf("%s: ratio %.2f (goal %g)%s: %s (load %s)\n", name, ratio, goal, extra.c_str(),
              met ? "met" : "not met", LoadText(load).c_str());
}

// Runs a command to its end: its exit status, or -1.
inline int RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
