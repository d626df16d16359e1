// Building and converting text held in standard strings and C-heap blocks.
//
// The functions that fill a standard string take it as their first argument
// and return its characters, so that a call can stand inside an argument
// list; the pointer stays valid while the output is alive and unchanged.
#pragma once

#include <string>

#include "ce/types.h"

// printf-style formatting of any length (the buffer doubles until it fits).
const WCHAR* FormatString(std::u16string& out, const WCHAR* format, ...);
const char* FormatStringA(std::string& out, const char* format, ...);

// One byte per unit, the low 8 bits; a null text gives an empty out.
const char* WideToNarrow(std::string& out, const WCHAR* text);
// One unit per byte, widened as a signed 8-bit value; a null text gives "".
const WCHAR* NarrowToWide(std::u16string& out, const char* text);
const WCHAR* AssignOrClear(std::u16string& out, const WCHAR* text);
void MakeWString(std::u16string* out, const WCHAR* text);
void MakeString(std::string* out, const char* text);

// The units of little-endian UTF-16 bytes (an odd last byte is dropped), up
// to the first zero unit when untilZero is set.
std::u16string Utf16LeUnits(const void* bytes, size_t size, bool untilZero);

// Conversions through the system code page into blocks the caller frees with
// free(); null when the block cannot be allocated.
char* WideToNarrow(const WCHAR* text);
WCHAR* NarrowToWide(const char* text);
// The count wide texts that follow, joined in one zero-filled block.
WCHAR* ConcatWide(short count, ...);
WCHAR* DuplicateWide(const WCHAR* text);

// Appends part to path with exactly one separator between them.
const WCHAR* JoinPath(std::u16string& path, const WCHAR* part);

// out becomes string resource id of module; a missing or empty resource
// leaves it empty.
const WCHAR* LoadResourceString(std::u16string& out, HINSTANCE module, UINT id);

// URL canonicalisation and decoding; a null url works on out's own text.
// Failures raise MVException 60 and 59.
void CanonicalizeUrl(std::u16string& out, const WCHAR* url);
void DecodeUrl(std::u16string& out, const WCHAR* url);

size_t WStringByteLength(const std::u16string& text);
