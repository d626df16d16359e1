// A fresh device for one test program, and the helpers the core tests share.
//
// Every kernel object the library keeps for the life of a process (the
// logging queue, the log-file mutex, the tracer's mutex) belongs to the
// device the process first used, so a test program keeps one device from
// start to end and resets it before each test case (tests/DeviceReset.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"
#include "tests/DeviceFiles.h"

namespace coretest {

// The host folder of the device's root, "<root>/fs".
std::filesystem::path DeviceFileSystem();

// A host path for a device path such as u"\\Program Files\\Mirevo".
using mvtest::HostPath;

// The read end of the logging queue; Drain returns every message waiting.
class LoggingQueueReader {
 public:
  LoggingQueueReader();
  ~LoggingQueueReader();
  std::vector<std::string> Drain();
  // All waiting messages joined, as the logging program would write them.
  std::string DrainText();

 private:
  HANDLE m_queue;
};

using mvtest::ReadHostFile;

// The product's folder on the device, also its data root.
constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";

// Points DATAPATH at the product folder, makes its data\logs folder and sets
// LOGLEVEL (0 removes the value).
void EnableTrace(DWORD level);
void RemoveLogs();
std::filesystem::path TraceLogPath();
std::filesystem::path UsageLogPath();
// The texts of the trace log's lines, each without its time, thread id and
// line end.
std::vector<std::string> TraceTexts();

}  // namespace coretest
