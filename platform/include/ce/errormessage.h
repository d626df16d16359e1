// The system's texts for error codes.
//
// FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM gives the text of an error
// code, ending in "\r\n" as on the device, for the codes the layer itself
// reports (Win32 errors, wait results, WinInet errors, the common HRESULTs,
// and Win32 errors wrapped as HRESULTs). A code without a text gives 0 and
// ERROR_MR_MID_NOT_FOUND. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is
// really an LPWSTR* that receives a block for LocalFree. A maximum width of
// FORMAT_MESSAGE_MAX_WIDTH_MASK leaves the line end out. The texts are in
// English: the system default, user default, neutral and English language
// ids are accepted.
#pragma once

#include <cstdarg>

#include "ce/types.h"
#include "ce/winerror.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(primary, sub) \
  (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))

#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

// Only FORMAT_MESSAGE_FROM_SYSTEM is a source here; the others fail with
// ERROR_INVALID_PARAMETER. Inserts are left as they stand, so `arguments`
// is never read.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
