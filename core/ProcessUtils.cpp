/*
 * Searches a snapshot of the running processes for a program's file name, and ends a process by
 * its id. An answer of 0 from FindProcessByName stands for no match, a null name and a failed
 * snapshot alike, so a caller cannot tell these apart.
 */
#include "core/ProcessUtils.h"

#include "ce/tlhelp32.h"
#include "ce/windows.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"

DWORD FindProcessByName(const WCHAR* name) {
  Scoper scope("FindProcessByName()");
  if (name == nullptr) return 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless the structure's size has been filled in beforehand.
  entry.dwSize = sizeof(entry);
  DWORD found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) {
      found = entry.th32ProcessID;
      break;
    }
  }
  // Windows CE has its own call for closing a snapshot, used here in place of CloseHandle. The
  // break above leads here too, so a match does not leak the snapshot.
  CloseToolhelp32Snapshot(snapshot);
  return found;
}

bool KillProcess(DWORD processId) {
  Scoper scope("KillProcess()");
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
  if (process == nullptr) {
    TraceLog::LogError(u"OpenProcess() error", static_cast<LONG>(GetLastError()));
    return false;
  }
  const BOOL ended = TerminateProcess(process, 0);
  // Saved before CloseHandle, which may change the last error that the log line reports.
  const DWORD error = GetLastError();
  CloseHandle(process);
  if (!ended) {
    TraceLog::LogError(u"TerminateProcess() error", static_cast<LONG>(error));
    return false;
  }
  return true;
}
