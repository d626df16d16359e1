// The trace log, data\logs\MVTraceLog.txt, written directly by every program.
//
// A line is written when the registry value LOGLEVEL is at least the line's
// level: 1 errors and program marks, 2 sync milestones, 3 navigation and
// timing, 4 detail. LOGLEVEL is read anew on every call, so a change takes
// effect at once everywhere; 0 or a missing value writes nothing.
#pragma once

#include <string>

#include "core/LogFile.h"

class TraceLog : public LogFile {
 public:
  static constexpr const WCHAR* kFileName = u"MVTraceLog.txt";
  static constexpr const WCHAR* kLogLevelValue = u"LOGLEVEL";

  TraceLog();
  const WCHAR* GetPath() override { return m_path.c_str(); }

  // Writes " %lx " with the thread id, the text and a carriage return.
  void Write(const WCHAR* text);

  static void Log(const WCHAR* text, int level);
  static int GetLogLevel();
  // "%s (error %ld)" at level 1.
  static void LogError(const WCHAR* text, LONG error);
  // "%s (error %ld, %ld)" at level 1; handlers pass an MVException's fields.
  static void LogException(const WCHAR* text, LONG code, LONG sysError);
  static void LogHttpError(int httpStatus, const WCHAR* serverCode, const WCHAR* description,
                           const WCHAR* location, int level);
  static void LogHttpRequestError(int status, const WCHAR* code, const WCHAR* message,
                                  const WCHAR* method, const WCHAR* url, const WCHAR* data,
                                  int level);
  static void LogEnter(std::u16string& out, const WCHAR* name, const WCHAR* a, const WCHAR* b);
  static void LogExit(const WCHAR* text);

 private:
  std::u16string m_path;
};
