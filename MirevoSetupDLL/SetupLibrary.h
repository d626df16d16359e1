// MirevoSetupDLL, the setup library the product's package names. The device's
// installer loads it and calls its hooks around installing and removing the
// product: they end the product's running programs, clear old Start-menu
// shortcuts, put the card launcher on a storage card, and write or remove the
// product's registry values. On removal they delete the program folder and
// the product's whole registry key.
//
// The library carries its own copy of the common library and of the device
// layer, and exports nothing but the hooks and DllMain, so nothing of it
// clashes with the program that loads it.
#pragma once

#include "ce/setuphooks.h"
#include "ce/types.h"

#define MV_SETUP_EXPORT extern "C" __attribute__((visibility("default")))

// The folder below the root that marks an install into main memory; any
// other first folder is a storage card's.
constexpr const WCHAR* kMainMemoryProgramFolder = u"Program Files";
// The card's autorun folder and program, which the device's shell runs on
// insertion and removal.
constexpr const WCHAR* kAutorunFolder = u"2577";
constexpr const WCHAR* kAutorunProgram = u"autorun.exe";
// The packages recorded under Versions with the version of this build.
constexpr const WCHAR* kInstalledPackages[] = {u"autorun.exe",   u"Mirevo.exe",   u"MvInstall.exe",
                                               u"MvSyncSvc.exe", u"MvLogger.exe", u"config",
                                               u"support"};

MV_SETUP_EXPORT BOOL DllMain(HANDLE module, DWORD reason, LPVOID reserved);
MV_SETUP_EXPORT codeINSTALL_INIT Install_Init(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                              LPCWSTR installDir);
MV_SETUP_EXPORT codeINSTALL_EXIT Install_Exit(HWND parent, LPCWSTR installDir, WORD failedDirs,
                                              WORD failedFiles, WORD failedRegKeys,
                                              WORD failedRegValues, WORD failedShortcuts);
MV_SETUP_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND parent, LPCWSTR installDir);
MV_SETUP_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND parent);

// The module handle DllMain was given.
HMODULE SetupLibraryModule();
