#include "TestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "tests/DeviceReset.h"

namespace coretest {
namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mvcore-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "state");
    ce::device::SetRoot(m_root);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);
const bool g_reset = mvtest::ResetDeviceBeforeEachTest();

}  // namespace

std::filesystem::path DeviceFileSystem() { return ce::device::FileSystemRoot(); }

LoggingQueueReader::LoggingQueueReader() {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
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
    HKEY open = key.Open(true);
    RegDeleteValueW(open, u"LOGLEVEL");
    key.Close(open);
  } else {
    key.SetDword(u"LOGLEVEL", level);
  }
  std::filesystem::create_directories(HostPath(kProductFolder) / "data" / "logs");
}

void RemoveLogs() {
  std::error_code ignored;
  std::filesystem::remove(TraceLogPath(), ignored);
  std::filesystem::remove(UsageLogPath(), ignored);
}

std::filesystem::path TraceLogPath() {
  return HostPath(kProductFolder) / "data" / "logs" / "MVTraceLog.txt";
}

std::filesystem::path UsageLogPath() {
  return HostPath(kProductFolder) / "data" / "logs" / "MVKeltoLog.txt";
}

std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  std::istringstream lines(ReadHostFile(TraceLogPath()));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    // "YYYY-MM-DD HH:MM:SS <thread> <text>\r"
    const size_t thread = line.find(' ', 20);
    if (thread == std::string::npos) continue;
    std::string text = line.substr(thread + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

}  // namespace coretest
