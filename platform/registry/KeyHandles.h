// The process's open registry keys.
//
// An HKEY names a root and a path below it; calls resolve the path in the
// store each time. So a handle survives another process deleting and
// re-creating its key, and a stale or made-up HKEY is only a missing entry
// here (ERROR_INVALID_HANDLE), never a dereference.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"
#include "registry/RegistryStore.h"

namespace ce::registry {

struct KeyPath {
  KeyId root = 0;
  std::vector<std::u16string> names;  // components below the root, as the caller spelled them
};

// The path an open key or a predefined root names; false for anything else.
bool LookupKey(HKEY key, KeyPath* path);

// A new handle for the path. Values are never reused.
HKEY InsertKey(KeyPath path);

// Closes an open key; predefined roots close successfully and stay usable.
bool RemoveKey(HKEY key);

}  // namespace ce::registry
