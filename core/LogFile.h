// The shared line writer of the trace and usage logs.
//
// Both logs are 8-bit text, appended by every thread of every program under
// the mutex Mirevo_LogFileMutex. A line is the local time, the text and "\n";
// an empty file first gets the program's version header "-v%s.%s.%i-\n".
// A line that cannot be written is dropped; callers never see a failure.
//
// The trace log is kept within its size by whoever writes to it, the
// logging program or any program's own lines: past kTraceLogRotateBytes it
// becomes MirevoLogBackup.txt beside it, and the next line starts a new log.
#pragma once

#include <string>

#include "ce/types.h"

constexpr const WCHAR* kLogFileMutexName = u"Mirevo_LogFileMutex";
constexpr DWORD kLogFileMutexWaitMs = 1000;
constexpr DWORD kTraceLogRotateBytes = 5000000;
constexpr const WCHAR* kTraceBackupName = u"MirevoLogBackup.txt";

// Moves the closed log at path over the backup in its folder when it holds
// more than kTraceLogRotateBytes; the caller holds the log-file mutex (or
// writes without it, as the logging program may).
void RotateTraceLog(const WCHAR* path, DWORD size);

class LogFile {
 public:
  void WriteLine(const char* text);
  // The text cut to 8 bits per unit, then WriteLine.
  void Write(const WCHAR* text);
  virtual const WCHAR* GetPath() = 0;

 protected:
  // rotates: the log is kept within kTraceLogRotateBytes.
  explicit LogFile(bool rotates = false) : m_rotates(rotates) {}
  ~LogFile() = default;

  // Builds the path of a log file in the data folder's logs folder; the bare
  // file name (at the device's root) when no data folder can be found.
  static void BuildPath(std::u16string& path, const WCHAR* fileName);

 private:
  bool m_rotates;
};
