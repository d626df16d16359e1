// The shared line writer of the trace and usage logs.
//
// Both logs are 8-bit text, appended by every thread of every program under
// the mutex Mirevo_LogFileMutex. A line is the local time, the text and "\n";
// an empty file first gets the program's version header "-v%s.%s.%i-\n".
// A line that cannot be written is dropped; callers never see a failure.
#pragma once

#include <string>

#include "ce/types.h"

constexpr const WCHAR* kLogFileMutexName = u"Mirevo_LogFileMutex";
constexpr DWORD kLogFileMutexWaitMs = 1000;

class LogFile {
 public:
  void WriteLine(const char* text);
  // The text cut to 8 bits per unit, then WriteLine.
  void Write(const WCHAR* text);
  virtual const WCHAR* GetPath() = 0;

 protected:
  LogFile() = default;
  ~LogFile() = default;

  // Builds the path of a log file in the data folder's logs folder; the bare
  // file name (at the device's root) when no data folder can be found.
  static void BuildPath(std::u16string& path, const WCHAR* fileName);
};
