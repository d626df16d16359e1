// cedevice kill ROOT PID|NAME...
//
// Ends programs of the device, by process id or by file name ("MvSyncSvc.exe",
// any case), as TerminateProcess does. Programs of the host are out of reach.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/crt.h"
#include "ce/lasterror.h"
#include "ce/process.h"
#include "ce/tlhelp32.h"
#include "crt/Utf16.h"

namespace cedevice {
namespace {

// Turns each argument after ROOT into process ids and terminates those processes one by one. A
// number is taken as an id directly; other text is looked up in a fresh process snapshot, so one
// name can yield several ids. A failure is reported and counted while the remaining arguments are
// still handled, and that count decides between exit codes 0 and 1.
std::vector<DWORD> ProcessesNamed(const std::u16string& name) {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32 entry{};
  // Process32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name.c_str()) == 0) ids.push_back(entry.th32ProcessID);
  }
  CloseToolhelp32Snapshot(snapshot);
  return ids;
}

int Kill(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: cedevice kill ROOT PID|NAME...\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;
  int failures = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(args[i].c_str(), &end, 10);
    std::vector<DWORD> ids;
    // Text counts as an id when strtoul consumes it to its end: "120" does, "120.exe" stops at the
    // dot and becomes a name. An empty argument also leaves end on the terminator, hence the
    // separate test.
    if (end && *end == 0 && !args[i].empty()) {
      ids.push_back(static_cast<DWORD>(number));
    } else {
      ids = ProcessesNamed(ce::crt::ToUtf16(args[i]));
    }
    if (ids.empty()) {
      std::fprintf(stderr, "cedevice kill: no program %s\n", args[i].c_str());
      ++failures;
    }
    for (DWORD id : ids) {
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
      if (!process || !TerminateProcess(process, 0)) {
        std::fprintf(stderr, "cedevice kill: cannot end %u (error %u)\n", id, GetLastError());
        ++failures;
      }
      if (process) CloseHandle(process);
    }
  }
  return failures ? 1 : 0;
}

const CommandRegistration kKill({"kill", "ROOT PID|NAME...", Kill});

}  // namespace
}  // namespace cedevice
