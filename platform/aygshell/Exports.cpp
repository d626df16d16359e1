// The shell's exports as the device's "aygshell.dll" gives them, by ordinal
// and by name, for LoadLibraryW and GetProcAddress.
#include <cstring>
#include <mutex>

#include "aygshell/Shell.h"
#include "kernel/SystemLibraries.h"

namespace ce::aygshell {
namespace {

// Ordinal 21 is called after SHInitDialog with the dialog and 1; the device
// needs nothing done for it.
BOOL Ordinal21(HWND, DWORD) { return TRUE; }

struct Export {
  unsigned ordinal;
  const char* name;
  void* function;
};

const Export kExports[] = {
    {21, nullptr, reinterpret_cast<void*>(&Ordinal21)},
    {34, "SHCreateMenuBar", reinterpret_cast<void*>(&SHCreateMenuBar)},
    {56, "SHInitDialog", reinterpret_cast<void*>(&SHInitDialog)},
    {64, "SHLoadImageResource", reinterpret_cast<void*>(&SHLoadImageResource)},
    {65, "SHFullScreen", reinterpret_cast<void*>(&SHFullScreen)},
    {75, "SHLoadImageFile", reinterpret_cast<void*>(&SHLoadImageFile)},
    {97, "SHSendBackToFocusWindow", reinterpret_cast<void*>(&SHSendBackToFocusWindow)},
    {188, "SHFindMenuBar", reinterpret_cast<void*>(&SHFindMenuBar)},
    {0, "SHDoneButton", reinterpret_cast<void*>(&SHDoneButton)},
    {0, "SHSipPreference", reinterpret_cast<void*>(&SHSipPreference)},
};

void* ByOrdinal(unsigned ordinal) {
  for (const Export& e : kExports) {
    if (e.ordinal && e.ordinal == ordinal) return e.function;
  }
  return nullptr;
}

void* ByName(const char* name) {
  if (!name) return nullptr;
  for (const Export& e : kExports) {
    if (e.name && std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

const kernel::SystemLibrary kAygshell{"aygshell.dll", ByOrdinal, ByName};

}  // namespace

void RegisterLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { kernel::RegisterSystemLibrary(&kAygshell); });
}

}  // namespace ce::aygshell
