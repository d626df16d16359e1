// cedevice run ROOT PROGRAM [ARGUMENT...] [--no-wait]
//
// Starts a program of the device, as another program would with
// CreateProcessW: PROGRAM is a device path, or a file name in
// "\Program Files\Mirevo"; the arguments, joined by blanks, are its command
// line. What the program prints goes to the device's log,
// ROOT/state/programs.log, as for every program the device starts. The tool
// waits for it and ends with its exit code, or with --no-wait prints its
// process id.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/lasterror.h"
#include "ce/process.h"
#include "crt/Utf16.h"

namespace cedevice {
namespace {

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  bool wait = true;
  for (const auto& arg : args) {
    if (arg == "--no-wait") {
      wait = false;
    } else {
      words.push_back(arg);
    }
  }
  if (words.size() < 2) {
    std::fprintf(stderr, "usage: cedevice run ROOT PROGRAM [ARGUMENT...] [--no-wait]\n");
    return 2;
  }
  if (!OpenDevice(words[0])) return 1;
  std::u16string program = ce::crt::ToUtf16(words[1]);
  if (program.find_first_of(u"\\/") == std::u16string::npos) {
    program = u"\\Program Files\\Mirevo\\" + program;
  }
  std::string line;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (i > 2) line += ' ';
    line += words[i];
  }
  std::u16string commandLine = ce::crt::ToUtf16(line);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &started)) {
    std::fprintf(stderr, "cedevice run: cannot start %s (error %u)\n", words[1].c_str(),
                 GetLastError());
    return 1;
  }
  CloseHandle(started.hThread);
  if (!wait) {
    std::printf("%u\n", started.dwProcessId);
    CloseHandle(started.hProcess);
    return 0;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return static_cast<int>(code & 0xff);
}

const CommandRegistration kRun({"run", "ROOT PROGRAM [ARGUMENT...] [--no-wait]", Run});

}  // namespace
}  // namespace cedevice
