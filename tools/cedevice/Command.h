// A command of the device tool: "cedevice <name> ROOT args...".
#pragma once

#include <string>
#include <vector>

namespace cedevice {

struct Command {
  const char* name;
  const char* usage;  // one line: arguments after the name
  // Runs with the arguments after the name (ROOT first, when the command
  // takes one). Returns the process exit code.
  int (*run)(const std::vector<std::string>& args);
};

// Adds a command to the tool; use from a static object in the command's file.
struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

// Points this process at the device in ROOT; prints an error and returns
// false when ROOT is not a device (no state folder).
bool OpenDevice(const std::string& root);

}  // namespace cedevice
