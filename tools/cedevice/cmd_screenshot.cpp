// cedevice screenshot ROOT FILE.png
// Saves the screen of the program whose window is in front as a PNG file.
#include <cstdio>
#include <filesystem>

#include "Command.h"
#include "shell/UiRequests.h"

namespace cedevice {
namespace {

int Run(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: cedevice screenshot ROOT FILE.png\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;
  std::string path = std::filesystem::absolute(args[1]).string();
  std::string answer;
  if (!ce::shell::AskUi("", "screenshot " + path, answer) || answer.rfind("ok", 0) != 0) {
    std::fprintf(stderr, "cedevice screenshot: %s\n", answer.c_str());
    return 1;
  }
  return 0;
}

const CommandRegistration kScreenshot({"screenshot", "ROOT FILE.png", Run});

}  // namespace
}  // namespace cedevice
