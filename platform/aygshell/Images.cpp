// Pictures from device files and from the program's resources.
#include "gdi/Images.h"
#include "ce/aygshell.h"
#include "ce/lasterror.h"
#include "fs/PathMap.h"

// Turns a device path or a resource id into what the gdi image loaders take, and returns their
// result.
HBITMAP SHLoadImageFile(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::filesystem::path host = ce::fs::HostPath(path);
  if (host.empty()) return nullptr;
  return ce::gdi::LoadImageFile(host.string());
}

HBITMAP SHLoadImageResource(HINSTANCE instance, UINT id) {
  // Only the low 16 bits of id count: 0x10065 loads resource 0x65.
  return ce::gdi::LoadImageResource(instance, MAKEINTRESOURCEW(static_cast<WORD>(id)));
}
