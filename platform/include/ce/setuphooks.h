// The device installer's setup-library convention.
//
// A package may name a setup library. The installer loads it (LoadLibraryW)
// and calls up to four exports around its own work:
//   Install_Init    before any file is copied; may cancel the install
//   Install_Exit    after the files, registry entries and shortcuts are in
//                   place, with the counts of what failed; may ask the
//                   installer to take the install back out
//   Uninstall_Init  before anything is removed; may cancel the removal
//   Uninstall_Exit  after everything is removed
// A missing export is simply not called.
#pragma once

#include "ce/types.h"

enum codeINSTALL_INIT {
  codeINSTALL_INIT_CONTINUE = 0,
  codeINSTALL_INIT_CANCEL = 1,
};

enum codeINSTALL_EXIT {
  codeINSTALL_EXIT_DONE = 0,
  codeINSTALL_EXIT_UNINSTALL = 1,
};

enum codeUNINSTALL_INIT {
  codeUNINSTALL_INIT_CONTINUE = 0,
  codeUNINSTALL_INIT_CANCEL = 1,
};

enum codeUNINSTALL_EXIT {
  codeUNINSTALL_EXIT_DONE = 0,
};

// firstCall is TRUE on the installer's first call for this package;
// previouslyInstalled when the package was installed on the device before.
using pfnINSTALL_INIT = codeINSTALL_INIT (*)(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                             LPCWSTR installDir);
using pfnINSTALL_EXIT = codeINSTALL_EXIT (*)(HWND parent, LPCWSTR installDir, WORD failedDirs,
                                             WORD failedFiles, WORD failedRegKeys,
                                             WORD failedRegValues, WORD failedShortcuts);
using pfnUNINSTALL_INIT = codeUNINSTALL_INIT (*)(HWND parent, LPCWSTR installDir);
using pfnUNINSTALL_EXIT = codeUNINSTALL_EXIT (*)(HWND parent);

#define INSTALL_INIT_EXPORT u"Install_Init"
#define INSTALL_EXIT_EXPORT u"Install_Exit"
#define UNINSTALL_INIT_EXPORT u"Uninstall_Init"
#define UNINSTALL_EXIT_EXPORT u"Uninstall_Exit"
