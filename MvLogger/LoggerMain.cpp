#include <cstring>
#include <string>

#include "Logger.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/LogFile.h"
#include "core/LoggerClient.h"
#include "core/ProgramVersion.h"
#include "core/TextHelpers.h"
#include "sync/system_update.h"

namespace {

const ProgramVersionRegistration g_version(kMvLoggerVersion);

constexpr size_t kFlushLength = 11;  // "***flush***"
constexpr size_t kExitLength = 10;   // "***exit***"
constexpr size_t kSaveLength = 10;   // "***save***"

bool StartsWith(const char* message, size_t length, const char* control, size_t controlLength) {
  return length >= controlLength && std::memcmp(message, control, controlLength) == 0;
}

HANDLE OpenLoggingQueue(DWORD* error) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = kLoggingQueueMessageBytes;
  options.bReadAccess = TRUE;
  HANDLE queue = CreateMsgQueue(kLoggingQueueName, &options);
  *error = queue == nullptr ? GetLastError() : 0;
  return queue;
}

class Logger {
 public:
  Logger(HANDLE processMutex, HANDLE fileMutex, HANDLE queue)
      : m_processMutex(processMutex), m_fileMutex(fileMutex), m_queue(queue) {}

  int Run() {
    int errors = 0;
    char message[kLoggingQueueMessageBytes];
    while (true) {
      if (m_queue == nullptr) {
        DWORD error = 0;
        m_queue = OpenLoggingQueue(&error);
        if (m_queue == nullptr) {
          FlushLogBuffer(m_fileMutex);
          std::string line;
          PutInBuffer(FormatStringA(
              line, "!!!!! mvLogger failed to create message queue. (Error %d) Exiting.\r\n",
              error));
          return End(1);
        }
      }
      DWORD read = 0;
      DWORD flags = 0;
      if (ReadMsgQueue(m_queue, message, sizeof(message), &read, kQueueReadWaitMs, &flags)) {
        errors = 0;
        if (read == 0 || message[0] == '\0' || (flags & MSGQUEUE_MSGALERT) != 0) continue;
        if (StartsWith(message, read, kLoggerFlush, kFlushLength)) {
          FlushLogBuffer(m_fileMutex);
        } else if (StartsWith(message, read, kLoggerExit, kExitLength)) {
          return End(0);
        } else if (StartsWith(message, read, kLoggerSave, kSaveLength)) {
          FlushLogBuffer(m_fileMutex);
          SaveCrashLogs(m_fileMutex);
        } else {
          if (BufferedBytes() + read > kLogBufferBytes) FlushLogBuffer(m_fileMutex);
          PutInBuffer(message, read);
        }
        continue;
      }
      const DWORD error = GetLastError();
      // Ten seconds without a message, or a failed read: what is buffered
      // goes to the file now.
      FlushLogBuffer(m_fileMutex);
      if (error == ERROR_TIMEOUT) continue;
      ++errors;
      std::string line;
      PutInBuffer(FormatStringA(line, "!!!!! MvLogger.exe: Error %d reading message queue. %s.\r\n",
                                error, errors >= 2 ? "Exiting" : "Recreating handle"));
      FlushLogBuffer(m_fileMutex);
      if (errors >= 2) return End(1);
      CloseMsgQueue(m_queue);
      m_queue = nullptr;
    }
  }

 private:
  // Writes what is buffered, then gives up the program's mutex. Text that
  // the trace log cannot take yet (a missing card, say) keeps the program
  // a few seconds, reading on what other programs send meanwhile; then it
  // goes to a crash log of its own, so that the program ends in bounded
  // time without losing crash text it could write anywhere.
  int End(int exitCode) {
    for (int tries = 1; !FlushLogBuffer(m_fileMutex); ++tries) {
      if (tries >= kExitWriteTries) {
        if (!SaveBufferAsCrashLog()) exitCode = 1;
        break;
      }
      if (m_queue == nullptr) {
        Sleep(kExitRetryMs);
        continue;
      }
      char message[kLoggingQueueMessageBytes];
      DWORD read = 0;
      DWORD flags = 0;
      if (ReadMsgQueue(m_queue, message, sizeof(message), &read, kExitRetryMs, &flags) &&
          read > 0 && message[0] != '\0' && (flags & MSGQUEUE_MSGALERT) == 0 &&
          !StartsWith(message, read, kLoggerFlush, kFlushLength) &&
          !StartsWith(message, read, kLoggerExit, kExitLength) &&
          !StartsWith(message, read, kLoggerSave, kSaveLength)) {
        PutInBuffer(message, read);
      }
    }
    if (m_queue != nullptr) CloseMsgQueue(m_queue);
    ReleaseMutex(m_processMutex);
    return exitCode;
  }

  HANDLE m_processMutex;
  HANDLE m_fileMutex;
  HANDLE m_queue = nullptr;
};

}  // namespace

int LoggerMain() {
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  HANDLE processMutex = CreateMutexW(nullptr, FALSE, kLoggingProcessMutexName);
  if (processMutex == nullptr) return 1;
  // A program that sees the mutex held may write and end at once; a queue
  // that nobody holds open then goes with its text. So the read end is open
  // before this copy shows itself by the mutex. A copy that does not get
  // the mutex closes it unread.
  DWORD queueError = 0;
  HANDLE queue = OpenLoggingQueue(&queueError);
  const DWORD wait = WaitForSingleObject(processMutex, kProcessMutexWaitMs);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    if (queue != nullptr) CloseMsgQueue(queue);
    // Another logging program runs: it only has to write out what it holds.
    SendToLogger(kLoggerFlush, false, true);
    return 0;
  }
  HANDLE fileMutex = CreateMutexW(nullptr, FALSE, kLogFileMutexName);
  if (fileMutex == nullptr) {
    PutInBuffer(std::string("!!!!! Failure creating logfile mutex\n"));
    FlushLogBuffer(nullptr);
    if (queue != nullptr) CloseMsgQueue(queue);
    ReleaseMutex(processMutex);
    return 1;
  }
  system_update::RecoverInstall();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  PutInBuffer(BannerLine());
  // Without a queue now, the loop tries again and reports what stops it.
  Logger logger(processMutex, fileMutex, queue);
  return logger.Run();
}

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return LoggerMain(); }
