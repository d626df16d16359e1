// The device's system libraries that the layer provides itself.
//
// An area of the layer registers its library once (for example the
// connection manager as "cellcore.dll"); LoadLibraryW of that name (any
// case, with or without a folder or ".dll") then gives a module whose
// exports come from the two lookups.
#pragma once

#include "ce/types.h"

namespace ce::kernel {

struct SystemLibrary {
  const char* name;                       // lower-case file name, "cellcore.dll"
  void* (*byOrdinal)(unsigned ordinal);   // null when the library has no ordinals
  void* (*byName)(const char* name);      // null when it has no named exports
};

// Registers a library; the structure must live as long as the process.
void RegisterSystemLibrary(const SystemLibrary* library);

}  // namespace ce::kernel
