// The guards at the framework's edges: the window procedure, the dialog
// procedure and the message loop. A fault (access violation and the like)
// is reported to the logging program with the scope stack, the user is told
// in the crash box, and the program ends with exit code 42. The dialog
// procedure and the loop take C++ exceptions the same way; the window
// procedure catches those itself (see CeWindowImpl).
#pragma once

#include <exception>

#include "ce/seh.h"
#include "ce/types.h"

// The code a C++ exception carries when it is reported as a structured one.
constexpr DWORD kCppExceptionCode = 0xE06D7363;

[[noreturn]] void ReportStructuredException(const char* source, const EXCEPTION_POINTERS* pointers);
[[noreturn]] void ReportCppException(const char* source);

// body() under the fault guard; source names the edge in the report
// ("CeWnd", "CeDialog", "CeModule").
template <typename Result, typename Body>
Result GuardFaults(const char* source, Body&& body) {
  volatile Result result{};
  CE_SEH_TRY { result = body(); }
  CE_SEH_EXCEPT(pointers) { ReportStructuredException(source, pointers); }
  CE_SEH_END
  return result;
}

// The same, with every C++ exception reported as a crash too.
template <typename Result, typename Body>
Result GuardEverything(const char* source, Body&& body) {
  return GuardFaults<Result>(source, [&]() -> Result {
    try {
      return body();
    } catch (...) {
      ReportCppException(source);
    }
  });
}
