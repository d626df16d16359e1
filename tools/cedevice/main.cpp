// cedevice: create, inspect and drive emulated devices from the shell.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Command.h"
#include "device/DeviceRoot.h"

namespace cedevice {
namespace {

// Runs the command named by the first argument. Each CommandRegistration object, such as the
// namespace-scope kUninstall, adds its command to one shared map during static initialization, and
// main then looks the name up and returns the command's result as the exit code. The map is a
// function-local static, so it exists for whichever registration is constructed first.
std::map<std::string, Command>& Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const auto& [name, command] : Commands()) {
    std::fprintf(stderr, "  cedevice %s %s\n", name.c_str(), command.usage);
  }
  return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
  // emplace keeps the first entry when a name is registered twice.
  Commands().emplace(command.name, command);
}

bool OpenDevice(const std::string& root) {
  if (!std::filesystem::is_directory(std::filesystem::path(root) / "state")) {
    std::fprintf(stderr, "cedevice: %s is not a device (create one with 'cedevice create')\n",
                 root.c_str());
    return false;
  }
  ce::device::SetRoot(root);
  return true;
}

}  // namespace cedevice

int main(int argc, char** argv) {
  if (argc < 2) return cedevice::Usage();
  auto it = cedevice::Commands().find(argv[1]);
  if (it == cedevice::Commands().end()) {
    std::fprintf(stderr, "cedevice: unknown command '%s'\n", argv[1]);
    return cedevice::Usage();
  }
  // `cedevice uninstall ROOT` hands over just {"ROOT"}.
  return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
}
