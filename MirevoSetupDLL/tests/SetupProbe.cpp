// Extra exports of a test build of the setup library, to look at its own
// module handle and string table from the program that loads it.
#include "MirevoSetupDLL/SetupLibrary.h"
#include "ce/windows.h"

MV_SETUP_EXPORT HMODULE SetupProbe_Module() { return SetupLibraryModule(); }

MV_SETUP_EXPORT HMODULE SetupProbe_ProgramModule() { return GetModuleHandleW(nullptr); }

MV_SETUP_EXPORT int SetupProbe_LoadString(UINT id, WCHAR* buffer, int size) {
  return static_cast<int>(LoadStringW(SetupLibraryModule(), id, buffer, size));
}
