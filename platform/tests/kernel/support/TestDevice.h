// A fresh device root per test, and helpers to drive other programs on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::test {

// Makes <tmp>/fs and <tmp>/state and points the process at them; ends the
// device's programs and removes the folder afterwards.
class TestDevice {
 public:
  TestDevice();
  ~TestDevice();
  const std::filesystem::path& root() const { return root_; }
  // The process of the device's server (started when needed), or -1.
  pid_t ServerPid() const;
  // Copies the probe program into the device; returns its device path.
  std::u16string InstallProbe(const std::u16string& folder = u"\\Program Files\\Mirevo",
                              const std::string& name = "KernelProbe.exe");

 private:
  std::filesystem::path root_;
};

// Starts a host program (args[0] is its path) with its output and errors
// going to the file; its pid, or -1 when it could not start.
pid_t SpawnWithOutput(const std::vector<std::string>& args, const std::filesystem::path& output);
// Waits for a started program: its exit code, or -1 when it ended otherwise.
int ExitCodeOf(pid_t pid);

// The probe program (tests/kernel/probe) run as a host child with pipes:
// one command per line in, one answer per line out.
class Probe {
 public:
  Probe();  // starts it on the current device
  ~Probe();
  std::string Ask(const std::string& command);
  void Send(const std::string& command);  // no answer awaited
  std::string ReadLine();
  // The next line, or "<timeout>" when none comes within `milliseconds`.
  std::string ReadLine(int milliseconds);
  // SIGKILL and reap: the program is gone when this returns.
  void Kill();
  int Wait();  // exit status as waitpid reports it
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

std::string ProbePath();
std::u16string U16(const std::string& text);
std::string U8(const std::u16string& text);

}  // namespace ce::test
