// The logging program as a process on a test device: started by the logging
// client or by the test, fed through the logging queue, read back from the
// logs folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/LogFile.h"
#include "core/LoggerClient.h"
#include "core/ProcessUtils.h"
#include "core/ProgramVersion.h"
#include "core/RegistryKey.h"

using coretest::HostPath;
using coretest::ReadHostFile;
using coretest::WriteHostFile;

namespace {

constexpr const char16_t* kProduct = u"\\Program Files\\Mirevo";
constexpr const char16_t* kLoggerPath = u"\\Program Files\\Mirevo\\MvLogger.exe";
constexpr const char16_t* kSenderPath = u"\\Program Files\\Mirevo\\LogSender.exe";
constexpr size_t kRotateBytes = 5000000;

std::filesystem::path LogsFolder() { return HostPath(kProduct) / "data" / "logs"; }
std::filesystem::path TraceLogFile() { return LogsFolder() / "MVTraceLog.txt"; }
std::filesystem::path BackupFile() { return LogsFolder() / "MirevoLogBackup.txt"; }

std::string Banner() {
  return std::string("mvLogger (build ") + kMvLoggerVersion.second + " rev " +
         std::to_string(kMvLoggerVersion.build) + ")\r\n";
}

bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string TraceText() {
  std::error_code ignored;
  if (!std::filesystem::exists(TraceLogFile(), ignored)) return "";
  return ReadHostFile(TraceLogFile());
}

bool TraceHas(const std::string& text) { return TraceText().find(text) != std::string::npos; }

void Send(const std::string& text) { SendToLogger(text.c_str(), false, true); }

std::vector<std::string> CrashLogs() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(LogsFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("crash log ", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LoggerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device lives as long as the test program: what an earlier test
    // left goes first.
    for (const char16_t* folder : {kProduct, u"\\Decoy", u"\\Elsewhere", u"\\Unchecked"}) {
      std::filesystem::remove_all(HostPath(folder));
    }
    coretest::InstallProductAt(kProduct);
    std::filesystem::copy_file(MVLOGGER_BINARY, HostPath(kLoggerPath));
    std::filesystem::copy_file(LOG_SENDER_BINARY, HostPath(kSenderPath));
    m_processMutex = CreateMutexW(nullptr, FALSE, kLoggingProcessMutexName);
    ASSERT_NE(m_processMutex, nullptr);
  }

  void TearDown() override {
    for (HANDLE process : m_processes) {
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
    // A logging program started by a client shares the test's output, which
    // the test runner reads to its end.
    for (int i = 0; i < 10; ++i) {
      const DWORD id = FindProcessByName(u"MvLogger.exe");
      if (id == 0) break;
      KillProcess(id);
    }
    CloseHandle(m_processMutex);
  }

  HANDLE Start(const char16_t* program, const std::u16string& arguments = u"") {
    std::u16string line = arguments;
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(CreateProcessW(program, line.empty() ? nullptr : line.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, nullptr, &info));
    CloseHandle(info.hThread);
    m_processes.push_back(info.hProcess);
    return info.hProcess;
  }

  bool LoggerRuns() {
    const DWORD result = WaitForSingleObject(m_processMutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
      ReleaseMutex(m_processMutex);
      return false;
    }
    return true;
  }

  HANDLE StartLogger() {
    HANDLE logger = Start(kLoggerPath);
    EXPECT_TRUE(WaitFor([&] { return LoggerRuns(); }));
    return logger;
  }

  static DWORD ExitCode(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  }

  // Everything sent before it has been handled once the marker is in the log.
  static void Settle(const std::string& marker) {
    Send(marker);
    Send(kLoggerFlush);
    ASSERT_TRUE(WaitFor([&] { return TraceHas(marker); })) << marker;
  }

  HANDLE m_processMutex = nullptr;
  std::vector<HANDLE> m_processes;
};

// Programs that log at the same time start the logging program on demand,
// and every line of each reaches the trace log whole and in its order.
TEST_F(LoggerProcessTest, SeveralProgramsLogAtOnce) {
  constexpr int kLines = 150;
  std::vector<HANDLE> senders;
  for (const char16_t* tag : {u"alpha", u"beta", u"gamma"}) {
    senders.push_back(Start(kSenderPath, std::u16string(tag) + u" " + u"150"));
  }
  for (HANDLE sender : senders) EXPECT_EQ(ExitCode(sender), 0u);
  ASSERT_TRUE(LoggerRuns());
  Settle("all sent");

  const std::string log = TraceText();
  EXPECT_EQ(log.rfind(Banner(), 0), 0u);
  for (const std::string tag : {"alpha", "beta", "gamma"}) {
    size_t last = 0;
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "\r\n" + tag + " line " + std::to_string(i) + "\r\n";
      const size_t at = log.find(line);
      ASSERT_NE(at, std::string::npos) << line;
      EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
      EXPECT_GT(at, last);
      last = at;
    }
  }
}

// A program that sees the logging program run may write its text and end at
// once: the logging program must hold its queue open by then, or the text
// goes with the writer's handle. So the queue has a reader from the first
// moment the mutex shows the logging program running.
TEST_F(LoggerProcessTest, TheQueueHasItsReaderWhenTheLoggerIsSeenRunning) {
  for (int round = 0; round < 5; ++round) {
    HANDLE logger = Start(kLoggerPath);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!LoggerRuns() && std::chrono::steady_clock::now() < until) {
    }
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(options);
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.cbMaxMessage = kLoggingQueueMessageBytes;
    options.bReadAccess = FALSE;
    HANDLE queue = CreateMsgQueue(kLoggingQueueName, &options);
    ASSERT_NE(queue, nullptr);
    MSGQUEUEINFO info = {};
    info.dwSize = sizeof(info);
    EXPECT_TRUE(GetMsgQueueInfo(queue, &info));
    CloseMsgQueue(queue);
    EXPECT_EQ(info.wNumReaders, 1) << "round " << round;
    TerminateProcess(logger, 0);
    EXPECT_EQ(WaitForSingleObject(logger, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

// An exception raised in another program reaches the trace log with the
// scopes its thread was in.
TEST_F(LoggerProcessTest, AnExceptionOfAnotherProgramReachesTheLog) {
  StartLogger();
  EXPECT_EQ(ExitCode(Start(kSenderPath, u"raise")), 3u);
  Settle("after the exception");
  const std::string log = TraceText();
  const size_t exception = log.find("!!!!! MVException(47, 5)\r\n");
  ASSERT_NE(exception, std::string::npos);
  EXPECT_NE(log.find("LogSender::Raise()", exception), std::string::npos);
}

TEST_F(LoggerProcessTest, TextWaitsInTheBufferUntilAFlush) {
  StartLogger();
  Send("buffered text");
  Send("nothing happens yet");
  Settle("flushed");
  // A new log starts with the banner line, and so does every run's text.
  EXPECT_EQ(TraceText(),
            Banner() + Banner() + "buffered text\r\nnothing happens yet\r\nflushed\r\n");
}

// A message that would overfill the 20,480-byte buffer writes the buffer
// first and starts the new buffer with that message.
TEST_F(LoggerProcessTest, FullBufferIsWrittenBeforeItOverflows) {
  StartLogger();
  std::string buffer = Banner();
  std::vector<std::string> messages;
  for (int i = 0; i < 60; ++i) {
    std::string message = std::to_string(1000 + i) + std::string(394, 'm');
    messages.push_back(message + "\r\n");
    Send(message);
  }
  size_t inFirstWrite = 0;
  while (buffer.size() + messages[inFirstWrite].size() <= 20480) buffer += messages[inFirstWrite++];
  const std::string expected = Banner() + buffer;
  // The file may be read while the logging program is still writing it.
  ASSERT_TRUE(WaitFor([&] { return TraceText().size() >= expected.size(); }));
  EXPECT_EQ(TraceText(), expected);

  Settle("end");
  EXPECT_EQ(TraceText().find(messages[inFirstWrite]), expected.size());
}

// A log of exactly 5,000,000 bytes stays; one byte more moves it to the
// backup, and the next write starts a new log with the banner line.
TEST_F(LoggerProcessTest, RotatesPastFiveMillionBytes) {
  const std::string message = "x";
  const size_t prefill = kRotateBytes - Banner().size() - message.size();
  WriteHostFile(TraceLogFile(), std::string(prefill, '.'));
  StartLogger();
  SendToLogger(message.c_str(), false, false);
  Send(kLoggerFlush);
  ASSERT_TRUE(WaitFor([] { return std::filesystem::file_size(TraceLogFile()) == kRotateBytes; }));
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));

  WriteHostFile(BackupFile(), "an older backup");
  SendToLogger("y", false, false);
  Send(kLoggerFlush);
  ASSERT_TRUE(WaitFor([] { return !std::filesystem::exists(TraceLogFile()); }));
  EXPECT_EQ(std::filesystem::file_size(BackupFile()), kRotateBytes + 1);

  Settle("fresh");
  EXPECT_EQ(TraceText(), Banner() + "fresh\r\n");
}

TEST_F(LoggerProcessTest, ExitWritesTheBufferAndEnds) {
  HANDLE logger = StartLogger();
  Send("last words");
  Send(kLoggerExit);
  EXPECT_EQ(ExitCode(logger), 0u);
  EXPECT_TRUE(TraceHas("last words\r\n"));
  EXPECT_FALSE(LoggerRuns());
}

TEST_F(LoggerProcessTest, SecondCopyOnlyMakesTheFirstFlush) {
  StartLogger();
  Send("held by the first copy");
  HANDLE second = Start(kLoggerPath);
  EXPECT_EQ(ExitCode(second), 0u);
  EXPECT_TRUE(WaitFor([] { return TraceHas("held by the first copy"); }));
  EXPECT_TRUE(LoggerRuns());
}

// Each save keeps the trace log and its backup as a crash-log pair named by
// the time; a program that keeps crashing leaves only the newest pairs.
TEST_F(LoggerProcessTest, SaveKeepsCrashLogsAndOnlyTheNewest) {
  StartLogger();
  WriteHostFile(BackupFile(), "backup before the first crash");
  for (int i = 0; i < 7; ++i) {
    Send("crash " + std::to_string(i));
    Send(kLoggerSave);
  }
  Settle("after the crashes");
  EXPECT_FALSE(TraceHas("crash 6"));

  const std::vector<std::string> logs = CrashLogs();
  std::vector<std::string> texts;
  for (const std::string& name : logs) {
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "-2.txt") == 0) continue;
    texts.push_back(ReadHostFile(LogsFolder() / name));
  }
  ASSERT_EQ(texts.size(), 5u);
  std::vector<int> kept;
  for (const std::string& text : texts) {
    for (int i = 0; i < 7; ++i) {
      if (text.find("crash " + std::to_string(i) + "\r\n") != std::string::npos) kept.push_back(i);
    }
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{2, 3, 4, 5, 6}));
  // The first pair took the backup along, and it went with the oldest pairs.
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
  for (const std::string& name : logs) {
    EXPECT_EQ(ReadHostFile(LogsFolder() / name).find("backup before"), std::string::npos);
  }
}

// While the trace log cannot be opened the text stays in the program; an
// exit waits until it is written.
TEST_F(LoggerProcessTest, TextOutlivesALogThatCannotBeOpened) {
  HANDLE logger = StartLogger();
  Settle("first");
  HANDLE blocker = CreateFileW(u"\\Program Files\\Mirevo\\data\\logs\\MVTraceLog.txt", GENERIC_READ,
                               0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  Send("crash text");
  Send(kLoggerFlush);
  Send(kLoggerExit);
  // Still there a while later: it does not end with the text unwritten.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  DWORD code = 0;
  GetExitCodeProcess(logger, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  CloseHandle(blocker);
  EXPECT_EQ(ExitCode(logger), 0u);
  EXPECT_TRUE(TraceHas("first\r\ncrash text\r\n"));
}

// A trace log that stays closed to it does not keep an exit waiting for
// ever: the text it held is kept as a crash log of its own.
TEST_F(LoggerProcessTest, AnExitThatCannotWriteTheLogEndsAndKeepsTheTextAsACrashLog) {
  HANDLE logger = StartLogger();
  Settle("first");
  HANDLE blocker = CreateFileW(u"\\Program Files\\Mirevo\\data\\logs\\MVTraceLog.txt", GENERIC_READ,
                               0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  Send("crash text");
  Send(kLoggerExit);
  EXPECT_EQ(ExitCode(logger), 0u);
  CloseHandle(blocker);
  EXPECT_FALSE(TraceHas("crash text"));
  const std::vector<std::string> logs = CrashLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadHostFile(LogsFolder() / logs[0]).find("crash text\r\n"), std::string::npos);
  EXPECT_FALSE(LoggerRuns());
}

// The logging program is started from the sending program's own folder,
// whatever PATH names; PATH serves only a program that runs from elsewhere,
// and only when it names the install folder.
TEST_F(LoggerProcessTest, TheLoggingProgramStartsFromTheSendersFolderAndPathOnlyWhenChecked) {
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  auto runSender = [&](const char16_t* sender, const std::u16string& tag) {
    EXPECT_EQ(ExitCode(Start(sender, tag + u" 1")), 0u);
  };
  // A folder with the main program and a "logging program" that ends at
  // once and reads nothing.
  WriteHostFile(HostPath(u"\\Decoy") / "Mirevo.exe", "program");
  std::filesystem::copy_file(LOG_SENDER_BINARY, HostPath(u"\\Decoy\\MvLogger.exe"));
  product.SetString(u"PATH", u"\\Decoy");
  runSender(kSenderPath, u"own");
  Settle("from the own folder");
  EXPECT_TRUE(TraceHas("own line 0"));
  Send(kLoggerExit);
  ASSERT_TRUE(WaitFor([&] { return FindProcessByName(u"MvLogger.exe") == 0; }));

  // From a folder without one, PATH is taken only when the main program is
  // there beside the logging program.
  constexpr const char16_t* kElsewhere = u"\\Elsewhere\\LogSender.exe";
  std::filesystem::create_directories(HostPath(u"\\Elsewhere"));
  std::filesystem::create_directories(HostPath(u"\\Unchecked"));
  std::filesystem::copy_file(LOG_SENDER_BINARY, HostPath(kElsewhere));
  std::filesystem::copy_file(MVLOGGER_BINARY, HostPath(u"\\Unchecked\\MvLogger.exe"));
  product.SetString(u"PATH", u"\\Unchecked");
  runSender(kElsewhere, u"refused");
  EXPECT_EQ(FindProcessByName(u"MvLogger.exe"), 0u);
  product.SetString(u"PATH", kProduct);
  runSender(kElsewhere, u"fallback");
  Settle("through PATH");
  EXPECT_TRUE(TraceHas("fallback line 0"));
}

TEST_F(LoggerProcessTest, ProgramsAreFoundAndEndedByName) {
  HANDLE logger = StartLogger();
  const DWORD id = FindProcessByName(u"mvlogger.EXE");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(FindProcessByName(u"Nothing.exe"), 0u);
  EXPECT_TRUE(KillProcess(id));
  EXPECT_EQ(WaitForSingleObject(logger, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(FindProcessByName(u"MvLogger.exe"), 0u);
  EXPECT_FALSE(KillProcess(id));
}

}  // namespace
