// Module handles for the rest of the layer: a module handle is the load
// address of the program or library (see ce/resources.h), so LoadLibraryW,
// DllMain and GetModuleFileNameW must use the same values.
#pragma once

#include <string>

#include "ce/types.h"

namespace ce::resources {

// The handle of a library opened with dlopen, or null.
HMODULE ModuleOfLibrary(void* dlHandle);
// The host path of the program or library a handle names; empty for a
// handle that names neither.
std::string ModuleHostPath(HMODULE module);

}  // namespace ce::resources
