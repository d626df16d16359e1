// The small state files of the data folder (subscription status, change list,
// category order, markers, preference values, sync schedule) are read whole
// and replaced whole: a save writes a temporary file beside the target and
// renames it over the target in one step. A reader, or a program ended in
// the middle of a save, finds the old content or the new one, never a part
// of either.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"

namespace statefile {

// True when the path names an existing file.
bool Exists(const WCHAR* path);
// False when the file cannot be opened or read; bytes then stays empty.
bool ReadAll(const WCHAR* path, std::string& bytes);
// Replaces the file's content; false, with the old file untouched, when the
// new content cannot be written in full.
bool Replace(const WCHAR* path, const void* data, size_t size);
bool Replace(const WCHAR* path, const std::string& bytes);
// Deletes the file; a missing file is no failure.
bool Remove(const WCHAR* path);

// 8-bit text in the system code page, as the line files write it.
std::string ToNarrow(const WCHAR* text);
// The bytes of a UTF-16 text without terminator, as the wide line files hold it.
std::string ToUtf16Bytes(const WCHAR* text);

// The first line of 8-bit text (without its line feed), each byte widened as
// the string class widens narrow text. False when the text holds no line.
bool FirstNarrowLine(const std::string& bytes, CeString& line);
// Every line of little-endian UTF-16 text (without byte-order mark), each
// without its line feed; a last line without line feed counts too.
std::vector<CeString> Utf16Lines(const std::string& bytes);
// Little-endian UTF-16 bytes as text, up to the first zero unit.
CeString Utf16Text(const std::string& bytes);

}  // namespace statefile
