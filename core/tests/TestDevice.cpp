/*
 * Puts the test program on a device of its own and gives the core tests access to the logging
 * queue and the log files. The device is set up while statics are initialized, before a case runs.
 * LoggingQueueReader then takes what the library has sent, and EnableTrace writes the registry
 * values and makes the folder that tracing uses.
 */
#include "TestDevice.h"

#include <gtest/gtest.h>

#include "ce/windows.h"
#include "core/LogFolder.h"
#include "core/LoggerClient.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"

namespace coretest {
namespace {

// The core's cases find the data folder through DATAPATH. The folder
// locator installs itself as the lookup when its object is linked in, which
// depends on the build's inlining, so each case starts without it.
void UseDataPathLookup() { SetDataFolderLookup(nullptr); }

// The variable exists so that the call runs before main.
const bool g_device =
    mvtest::UseTestDevice({.rootPrefix = "mvcore", .prepare = &UseDataPathLookup});

}  // namespace

std::filesystem::path DeviceFileSystem() { return ce::device::FileSystemRoot(); }

LoggingQueueReader::LoggingQueueReader() {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  // This flag lets the queue exist while its other end is not open.
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  // Drain's buffer has the same size, so a message of the largest size fits.
  options.cbMaxMessage = kLoggingQueueMessageBytes;
  options.bReadAccess = TRUE;
  m_queue = CreateMsgQueue(kLoggingQueueName, &options);
}

LoggingQueueReader::~LoggingQueueReader() {
  if (m_queue != nullptr) CloseMsgQueue(m_queue);
}

std::vector<std::string> LoggingQueueReader::Drain() {
  std::vector<std::string> messages;
  char buffer[kLoggingQueueMessageBytes];
  DWORD read = 0;
  DWORD flags = 0;
  // A timeout of 0 makes the read fail at once on an empty queue, which ends the loop. If the
  // queue could not be opened, the result is an empty list.
  while (m_queue != nullptr && ReadMsgQueue(m_queue, buffer, sizeof(buffer), &read, 0, &flags)) {
    messages.emplace_back(buffer, read);
  }
  return messages;
}

std::string LoggingQueueReader::DrainText() {
  std::string text;
  for (const std::string& message : Drain()) text += message;
  return text;
}

void EnableTrace(DWORD level) {
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"DATAPATH", kProductFolder);
  if (level == 0) {
    // The handle from Open belongs to the caller, so it is closed below. The delete's result is
    // ignored, as the value may not be there.
    HKEY open = key.Open(true);
    RegDeleteValueW(open, u"LOGLEVEL");
    key.Close(open);
  } else {
    key.SetDword(u"LOGLEVEL", level);
  }
  std::filesystem::create_directories(HostPath(kProductFolder) / "data" / "logs");
}

void RemoveLogs() {
  // The overload with an error code does not throw, so a log that cannot be removed does not stop
  // a test.
  std::error_code ignored;
  std::filesystem::remove(TraceLogPath(), ignored);
  std::filesystem::remove(UsageLogPath(), ignored);
}

std::filesystem::path TraceLogPath() { return mvtest::DataFile("logs") / "MVTraceLog.txt"; }

std::filesystem::path UsageLogPath() { return mvtest::DataFile("logs") / "MVKeltoLog.txt"; }

}  // namespace coretest
