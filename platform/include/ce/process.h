// Processes: starting the device's programs, ending them, who we are.
//
// Programs are the device's executables, named by device paths
// ("\Program Files\Mirevo\MvSyncSvc.exe"); a name without an extension gets
// ".exe". CreateProcessW hands the child its command line as one raw text
// (GetCommandLineW and WinMain's command line give exactly that text) and
// its device path (GetModuleFileNameW). Only programs of this device can be
// opened and ended; programs of the host are not seen.
//
// Exit codes are 32-bit on the device and 8-bit on the host: a program ends
// with the low 8 bits of its code, and GetExitCodeProcess gives back the
// full code the program ended with (or the code TerminateProcess gave).
#pragma once

#include "ce/handleapi.h"
#include "ce/types.h"

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 0x00000103
#endif

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define SYNCHRONIZE 0x00100000L
#define PROCESS_ALL_ACCESS 0x001F0FFF

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;
using PPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The security, inheritance, environment, folder and start-up arguments are
// accepted and ignored, as on the device. The child shares the caller's
// standard input, output and error and its environment.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// ERROR_INVALID_PARAMETER for an id that is not a running program of the device.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Returns once the program has ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);  // STILL_ACTIVE while it runs
[[noreturn]] void ExitProcess(UINT exitCode);
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();  // a pseudo handle that names the calling program

// The program's device path; `module` must be null (the program itself).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
LPWSTR GetCommandLineW();

#define CreateProcess CreateProcessW
#define GetModuleFileName GetModuleFileNameW
#define GetCommandLine GetCommandLineW

// Every program's entry, defined by the program; the layer's main() (the
// ceplatform_main library) sets up the process and calls it with the raw
// command line and SW_SHOW.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
