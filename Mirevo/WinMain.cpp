// Mirevo.exe, the main program.
#include <cstdio>

#include "Mirevo/browser/CMainApp.h"
#include "ce/seh.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/ProgramVersion.h"
#include "core/Scoper.h"

namespace {

const ProgramVersionRegistration g_version(kMirevoVersion);
// The module object DoWinMain drives.
CMainApp g_app;

// Reports a fault that reached the entry and ends the process with its code.
[[noreturn]] void ReportFault(const EXCEPTION_POINTERS* pointers) {
  EXCEPTION_RECORD record = *pointers->ExceptionRecord;
  char text[500] = {};
  std::snprintf(text, sizeof text - 1,
                "!!!!! Mirevo::WinMain Structured Exception:\nCode = %x\n__EXCEPTION RECORD__\n"
                "Flags = %x\nAddress = %p\nNum Parameters = %d\nParameter 1 = %x\n"
                "Parameter 2 = %x\n",
                record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                static_cast<int>(record.NumberParameters),
                static_cast<DWORD>(record.ExceptionInformation[0]),
                static_cast<DWORD>(record.ExceptionInformation[1]));
  SendToLogger(text, true, true);
  Scoper::DumpStack(true, 0);
  SendToLogger(kLoggerSave, true, true);
  MessageBoxW(nullptr, MainCrashText(), u"Mirevo", MB_TOPMOST);
  // What the fault left behind is not unwound: the process ends here.
  ExitProcess(record.ExceptionCode);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
  volatile int exitCode = 0;
  CE_SEH_TRY { exitCode = DoWinMain(instance, previous, commandLine, showCommand); }
  CE_SEH_EXCEPT(pointers) { ReportFault(pointers); }
  CE_SEH_END
  return exitCode;
}
