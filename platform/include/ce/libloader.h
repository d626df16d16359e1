// Loading libraries and finding their exports.
//
// Two kinds of library answer LoadLibraryW:
// - the device's system libraries ("cellcore.dll", "aygshell.dll"), which
//   the layer itself provides: their exports are found by ordinal or name;
// - libraries installed in the device's file system (a CE path, or a bare
//   name looked up in the program's folder and then \Windows), which are
//   host shared objects loaded with dlopen; their exports are found by name.
#pragma once

#include "ce/resources.h"  // MAKEINTRESOURCEW, IS_INTRESOURCE
#include "ce/types.h"

using FARPROC = void (*)();

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
// The export named by procName, or by the ordinal MAKEINTRESOURCEW(n).
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
#define GetProcAddress GetProcAddressW

// Text to the kernel debugger: the device shows it to nobody unless a
// debugger listens. Here it goes to standard error when CE_DEBUG_OUTPUT=1.
void NKDbgPrintfW(LPCWSTR format, ...);
