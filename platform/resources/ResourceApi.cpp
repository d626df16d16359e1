// FindResourceW and friends, and LoadStringW over the RT_STRING blocks.
#include <cstring>

#include "ce/lasterror.h"
#include "ce/resources.h"
#include "resources/ResourceTable.h"

using ce::resources::Lookup;
using ce::resources::Resource;
using ce::resources::ResourceName;

namespace {

// Finds resources in a module's table and hands out pointers into it, a null module meaning the
// program. FindResourceW returns the table entry itself as the handle, and LoadResource and
// SizeofResource cast it back. LoadStringW finds its text through the same table, in blocks of
// sixteen counted strings.
HMODULE OrProgram(HMODULE module) { return module ? module : ce::resources::ProgramModule(); }

// The counted text of a string id, or null.
const WORD* FindString(HMODULE module, UINT id) {
  ResourceName type, block;
  type.number = 6;
  // Id 35 is in block 35 / 16 + 1 = 3, at position 35 % 16 = 3.
  block.number = static_cast<WORD>(id / 16 + 1);
  const Resource* resource = nullptr;
  if (id > 0xFFFF ||
      ce::resources::FindInTable(OrProgram(module), type, block, &resource) != Lookup::kFound) {
    return nullptr;
  }
  const auto* word = reinterpret_cast<const WORD*>(resource->data);
  const WORD* end = word + resource->size / 2;
  // Each string is a length word followed by that many units, so the walk hops over whole strings
  // and stops at the block's end.
  for (UINT i = id % 16; i > 0 && word < end; --i) word += 1 + *word;
  // A length of 0 marks an unused id and counts as not found.
  return word < end && *word ? word : nullptr;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  ResourceName typeName, resourceName;
  if (!ResourceName::From(type, typeName)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!ResourceName::From(name, resourceName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const Resource* resource = nullptr;
  switch (ce::resources::FindInTable(OrProgram(module), typeName, resourceName, &resource)) {
    case Lookup::kFound:
      return reinterpret_cast<HRSRC>(const_cast<Resource*>(resource));
    case Lookup::kNoName:
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    default:
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return nullptr;
  }
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<BYTE*>(reinterpret_cast<const Resource*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const Resource*>(resource)->size;
}

// LoadResource allocates nothing, so there is nothing to release.
BOOL FreeResource(HGLOBAL) { return FALSE; }

INT_PTR LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax) {
  const WORD* counted = FindString(module, id);
  // Emptied before the result is checked, so a failed load leaves an empty string.
  if (buffer && bufferMax > 0) buffer[0] = 0;
  if (!counted) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const auto* text = reinterpret_cast<const WCHAR*>(counted + 1);
  if (!buffer) return reinterpret_cast<INT_PTR>(text);
  // The caller gets a pointer to the text in place. It is counted, so the returned length marks
  // its end, not a terminator.
  if (bufferMax <= 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return *counted;
  }
  // Ten characters into a buffer of five copies four, ends them with a zero and returns 4.
  const int length = *counted < bufferMax ? *counted : bufferMax - 1;
  std::memcpy(buffer, text, static_cast<size_t>(length) * sizeof(WCHAR));
  buffer[length] = 0;
  return length;
}
