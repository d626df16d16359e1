// Code pages: the device's system code page is Windows-1252, a single-byte
// code page; UTF-8 is supported too.
//
// MultiByteToWideChar / WideCharToMultiByte follow the device's protocol:
// a length of -1 means "up to and including the terminator"; an output size
// of 0 returns the size needed; a short output buffer fails with
// ERROR_INSUFFICIENT_BUFFER. Characters that Windows-1252 cannot hold become
// the default character ('?' unless one is given) and set *usedDefault.
// The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves
// unassigned, map to the control characters of the same value, both ways.
#pragma once

#include <cstddef>

#include "ce/types.h"
#include "ce/winerror.h"

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// CP_ACP, CP_OEMCP, CP_THREAD_ACP and 1252 are Windows-1252; 28591 is
// Latin-1; CP_UTF8 is UTF-8. Others fail with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR out,
                        int outUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int units, LPSTR out,
                        int outBytes, LPCSTR defaultChar, LPBOOL usedDefault);

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);

// The C run time's conversions, in the system code page. wcstombs writes
// '?' for characters the code page lacks. With a null output both return
// the length needed, terminator excluded; otherwise they write at most
// `count` units and terminate when there is room.
size_t wcstombs(char* out, const WCHAR* text, size_t count);
size_t mbstowcs(WCHAR* out, const char* text, size_t count);
// A null output must be written nullptr: NULL matches the host's form too.
size_t mbstowcs(std::nullptr_t, const char* text, size_t count);
