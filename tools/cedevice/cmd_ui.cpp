// cedevice ui ROOT [--class CLASS] REQUEST...
// Drives and reads the user interface of a running program: the one whose
// window is in front, or the one with a top-level window of CLASS.
// REQUEST is one of: list, tap X Y, key VK, softkey 0|1, softkeys, type TEXT,
// choose ID, answer ID, ok, close, cursor, boxes, items, screenshot FILE.png.
#include <cstdio>
#include <filesystem>

#include "Command.h"
#include "shell/UiRequests.h"

namespace cedevice {
namespace {

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: cedevice ui ROOT [--class CLASS] REQUEST...\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;
  size_t i = 1;
  std::string cls;
  if (args[i] == "--class" && i + 2 < args.size() + 1) {
    cls = args[i + 1];
    i += 2;
  }
  if (i >= args.size()) return 2;
  std::string request;
  for (size_t k = i; k < args.size(); ++k) {
    std::string part = args[k];
    if (k == i + 1 && args[i] == "screenshot") part = std::filesystem::absolute(part).string();
    request += (k == i ? "" : " ") + part;
  }
  std::string answer;
  bool asked = ce::shell::AskUi(cls, request, answer);
  std::printf("%s\n", answer.c_str());
  return asked && answer.rfind("ok", 0) == 0 ? 0 : 1;
}

const CommandRegistration kUi(
    {"ui",
     "ROOT [--class CLASS] list|tap X Y|key VK|softkey N|softkeys|type TEXT|"
     "choose ID|answer ID|ok|close|cursor|boxes|items|screenshot FILE",
     Run});

}  // namespace
}  // namespace cedevice
