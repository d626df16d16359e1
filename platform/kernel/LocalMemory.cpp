/*
 * Implements the Local memory calls directly on the C heap, so a handle is simply the address of
 * its block.
 */
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "ce/lasterror.h"
#include "ce/memory.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for zero bytes still gets a one-byte block, so null means failure and nothing else.
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                        : std::malloc(bytes ? bytes : 1);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
  // Must be read before realloc, after which the old pointer may no longer be used.
  const SIZE_T old = memory ? malloc_usable_size(memory) : 0;
  void* block = std::realloc(memory, bytes ? bytes : 1);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & LMEM_ZEROINIT) && bytes > old) {
    std::memset(static_cast<char*>(block) + old, 0, bytes - old);
  }
  return block;
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL memory) { return memory ? malloc_usable_size(memory) : 0; }
