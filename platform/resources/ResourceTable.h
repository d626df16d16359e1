// The process's resource tables, one per module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::resources {

// A resource name or type: a number (MAKEINTRESOURCEW) or an upper-cased text.
struct ResourceName {
  WORD number = 0;
  std::u16string text;

  // Null for a null or empty name.
  static bool From(LPCWSTR name, ResourceName& out);
  bool operator<(const ResourceName& other) const;
};

// What an HRSRC points at. Entries are never freed, so a handle stays
// valid even after its name is registered again.
struct Resource {
  const BYTE* data = nullptr;
  DWORD size = 0;
  std::vector<BYTE> owned;  // for data the table built itself (string blocks)
};

enum class Lookup { kFound, kNoType, kNoName };

// The resource of a module, or why there is none.
Lookup FindInTable(HMODULE module, const ResourceName& type, const ResourceName& name,
                   const Resource** found);

}  // namespace ce::resources
