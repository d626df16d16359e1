/*
 * Packs a structured fault, or a C++ exception under its fixed code with no address or parameters,
 * into the details that ReportCrashAndExit takes; neither function returns.
 */
#include "ui/CrashGuard.h"

#include "core/CrashReport.h"

void ReportStructuredException(const char* source, const EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  ReportCrashAndExit(
      source, CrashDetails{record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                           record.NumberParameters, record.ExceptionInformation[0],
                           record.ExceptionInformation[1]});
}

void ReportCppException(const char* source) {
  ReportCrashAndExit(source, CrashDetails{kCppExceptionCode, 0, nullptr, 0, 0, 0});
}
