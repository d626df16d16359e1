// A program of the logging tests: sends text to the logging program through
// the logging client, starting the logging program when it does not run.
//
//   <tag> <count>   sends "<tag> line <n>" count times
//   raise           raises an MVException inside a scope and exits
#include <cstdlib>
#include <string>

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  std::string line;
  WideToNarrow(line, commandLine);
  if (line == "raise") {
    Scoper scope("LogSender::Raise()");
    try {
      throw MVException(MVERR_FILE_CREATE, 5);
    } catch (const MVException&) {
      return 3;
    }
  }
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return 2;
  const std::string tag = line.substr(0, blank);
  const int count = std::atoi(line.c_str() + blank + 1);
  for (int i = 0; i < count; ++i) {
    SendToLogger((tag + " line " + std::to_string(i)).c_str(), true, true);
  }
  return 0;
}
