// cedevice card insert|remove ROOT [NAME]
//
// Inserts or removes a storage card ("Storage Card" unless NAME is given),
// doing what the device's shell does around it: after an insert it runs the
// card's autorun program "\<card>\2577\autorun.exe" with "install"; before a
// removal it runs it with "uninstall" and waits for it (at most 30 seconds),
// so the program can still read the card while it shuts the product down.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "ce/process.h"
#include "crt/Utf16.h"
#include "fs/Cards.h"

namespace cedevice {
namespace {

constexpr DWORD kAutorunWaitMs = 30000;

// Runs the card's autorun program with the command line; true when it ran.
bool RunAutorun(const std::u16string& card, const char16_t* commandLine, bool wait) {
  const std::u16string program = u"\\" + card + u"\\2577\\autorun.exe";
  if (GetFileAttributesW(program.c_str()) == 0xFFFFFFFF) return false;
  std::u16string line = commandLine;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      nullptr, &started)) {
    std::fprintf(stderr, "cedevice card: cannot start the card's autorun program (error %u)\n",
                 GetLastError());
    return false;
  }
  if (wait && WaitForSingleObject(started.hProcess, kAutorunWaitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "cedevice card: the autorun program is still running\n");
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

int Card(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args[0] != "insert" && args[0] != "remove")) {
    std::fprintf(stderr, "usage: cedevice card insert|remove ROOT [NAME]\n");
    return 2;
  }
  if (!OpenDevice(args[1])) return 1;
  const std::u16string name =
      ce::fs::CardName(ce::crt::ToUtf16(args.size() == 3 ? args[2] : "Storage Card"));
  if (name.empty()) {
    std::fprintf(stderr, "cedevice card: this device has no card of that name\n");
    return 1;
  }
  if (args[0] == "insert") {
    if (ce::fs::IsCardInserted(name)) return 0;
    if (DWORD error = ce::fs::InsertCard(name)) {
      std::fprintf(stderr, "cedevice card: cannot insert the card (error %u)\n", error);
      return 1;
    }
    RunAutorun(name, u"install", false);
    return 0;
  }
  if (!ce::fs::IsCardInserted(name)) return 0;
  RunAutorun(name, u"uninstall", true);
  if (DWORD error = ce::fs::RemoveCard(name)) {
    std::fprintf(stderr, "cedevice card: cannot remove the card (error %u)\n", error);
    return 1;
  }
  return 0;
}

const CommandRegistration kCard({"card", "insert|remove ROOT [NAME]", Card});

}  // namespace
}  // namespace cedevice
