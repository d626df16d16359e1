// Trace lines of the sync service, formatted only when the line's level is
// written at all.
#pragma once

#include <string>

#include "core/TextHelpers.h"
#include "core/TraceLog.h"

template <typename... Args>
void ServiceLog(int level, const WCHAR* format, Args... args) {
  if (TraceLog::GetLogLevel() < level) return;
  std::u16string line;
  TraceLog::Log(FormatString(line, format, args...), level);
}
