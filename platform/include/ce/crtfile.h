// The C run time's file functions on device paths.
//
// The streams are ordinary C streams (FILE*): fread, fwrite, fseek, ftell,
// fflush and fclose work on them as usual. They never translate line ends:
// "t" and "b" read the same. While a stream is open it holds its file like
// a handle that shares reading and writing, so a program that opened the
// file without sharing keeps it out, and the file cannot be deleted or
// renamed meanwhile.
//
// Failures set the device's last error (and errno); success leaves the last
// error alone. A write that fails, also while fclose flushes, sets the last
// error, so callers that clear it before fclose can tell a lost write.
#pragma once

#include <cstdio>

#include "ce/types.h"

// Modes: "r", "w", "a", each with "+" for reading and writing, "b" or "t",
// and "x" after "w" to refuse an existing file.
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);

// fopen for an 8-bit device path in the system code page, for code that
// holds its paths as 8-bit text. Never hand such a path to the host's fopen.
FILE* ce_fopen(const char* path, const char* mode);

// As DeleteFileW and MoveFileW: 0 on success, -1 with errno and the last
// error set on failure. _wrename fails when the new name exists.
int _wremove(const WCHAR* path);
int _wrename(const WCHAR* oldName, const WCHAR* newName);
