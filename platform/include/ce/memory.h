// Local memory blocks, as the device hands them out (FormatMessageW,
// CryptProtectData). The layer allocates them with malloc, so LocalFree is
// free and any layer call may return malloc'd memory for the caller to
// LocalFree.
#pragma once

#include "ce/types.h"

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
HLOCAL LocalFree(HLOCAL memory);  // null on success
SIZE_T LocalSize(HLOCAL memory);
