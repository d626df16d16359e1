// MvLogger: collects the text that the product's programs send to the logging
// queue and appends it to the trace log, so that crash reports, exception
// traces and scope dumps reach the file even when their sender is about to
// die. One instance per device, by the mutex Mirevo_LoggingProcessMutex.
#pragma once

#include <string>

#include "ce/windows.h"
#include "core/LogFile.h"

constexpr size_t kLogBufferBytes = 20480;
constexpr DWORD kQueueReadWaitMs = 10000;
constexpr DWORD kProcessMutexWaitMs = 500;
constexpr DWORD kLoggerFileMutexWaitMs = 2000;
// An exit waits this many seconds at most for the trace log to take what
// is held, before the text goes to a crash log.
constexpr int kExitWriteTries = 5;
constexpr DWORD kExitRetryMs = 1000;
// How many saved crash-log pairs are kept; older ones are deleted.
constexpr size_t kCrashLogsKept = 5;
// While the trace log cannot be written, held text may grow up to this;
// beyond it the oldest held text goes.
constexpr size_t kMaxHeldBytes = 1024 * 1024;

constexpr const WCHAR* kTraceLogName = u"MVTraceLog.txt";

int LoggerMain();

// The process-wide text buffer.
void PutInBuffer(const char* text, size_t length);
void PutInBuffer(const std::string& text);
size_t BufferedBytes();

// Appends the buffer to the trace log (holding fileMutex when it is given
// and can be had within 2 s) and moves a log past 5,000,000 bytes to the
// backup. False, keeping the text, when the log cannot be written now.
bool FlushLogBuffer(HANDLE fileMutex);
// Writes the buffer out, then keeps the trace log and its backup as a pair
// of crash logs named by the time; only the newest pairs are kept.
void SaveCrashLogs(HANDLE fileMutex);
// Keeps the buffer, which the trace log would not take, as a crash log of
// its own in the logs folder, else in the device's root; false when neither
// could be written.
bool SaveBufferAsCrashLog();
// Writes the buffer into a new file at path and empties it; false, keeping
// it, when the file cannot be made or written.
bool WriteBufferToNewFile(const std::u16string& path);
// The data folder's logs folder.
void GetLogFolder(std::u16string& path);
// The line that starts every run's text and every new trace log.
std::string BannerLine();

// Holds a mutex for a scope when it can be had within waitMs (an abandoned
// one counts as had); otherwise the scope goes on without it.
class HeldMutex {
 public:
  HeldMutex(HANDLE mutex, DWORD waitMs) {
    if (mutex == nullptr) return;
    const DWORD result = WaitForSingleObject(mutex, waitMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) m_mutex = mutex;
  }
  ~HeldMutex() {
    if (m_mutex != nullptr) ReleaseMutex(m_mutex);
  }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  HANDLE m_mutex = nullptr;
};
