// Trace lines of the sync service, formatted only when the line's level is
// written at all.
#pragma once

#include <string>

#include "ce/seh.h"
#include "core/CrashReport.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

template <typename... Args>
void ServiceLog(int level, const WCHAR* format, Args... args) {
  if (TraceLog::GetLogLevel() < level) return;
  std::u16string line;
  TraceLog::Log(FormatString(line, format, args...), level);
}

// text with the exception's code and system error, at level 1.
inline void LogException(const WCHAR* text, const MVException& e) {
  TraceLog::LogException(text, static_cast<LONG>(e.GetCode()), e.GetSysError());
}

// A structured exception under one of the service's guards, reported to the
// logging program as "<head> !!!!! Structured Exception:...", with the
// thread's scope stack and "***save***".
inline void ReportStructuredException(const char* head, const EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  SendCrashReport((std::string(head) + " !!!!!").c_str(),
                  CrashDetails{record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                               record.NumberParameters, record.ExceptionInformation[0],
                               record.ExceptionInformation[1]});
}
