// Special folders and shortcuts of the device's shell.
#pragma once

#include "ce/types.h"

#define CSIDL_PROGRAMS 0x0002
#define CSIDL_STARTUP 0x0007
#define CSIDL_STARTMENU 0x000b

// The device path of a special folder, written to `path` (MAX_PATH
// characters): CSIDL_PROGRAMS "\Windows\Start Menu\Programs", CSIDL_STARTUP
// "\Windows\Startup", CSIDL_STARTMENU "\Windows\Start Menu". Fails when the
// folder is missing, unless `create` asks for it to be made.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int csidl, BOOL create);

// Writes a shortcut file: "<length>#<target>" in the system code page, the
// target (at most 256 characters, quotes and arguments included) as given.
// Fails when the shortcut exists.
BOOL SHCreateShortcut(LPCWSTR shortcut, LPCWSTR target);
