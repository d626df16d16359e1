// Decoding pictures (GIF, PNG, JPEG, BMP) into bitmaps.
//
// Bitmaps are opaque RGB: fully transparent pixels become the key colour the
// caller draws with (TransparentImage), partly transparent ones are blended
// onto black. No colour management: the file's values are kept as they are.
#pragma once

#include <cstddef>
#include <string>

#include "ce/gdi.h"
#include "ce/types.h"

namespace ce::gdi {

constexpr COLORREF kDefaultKey = 0x00FF00;

// Null (with ERROR_INVALID_DATA) when the bytes are not a picture.
HBITMAP DecodeImage(const void* data, size_t size, COLORREF key = kDefaultKey);
// A host file; null on failure: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED
// (a folder, or what cannot be opened) or ERROR_INVALID_DATA.
HBITMAP LoadImageFile(const std::string& hostPath, COLORREF key = kDefaultKey);
// A picture compiled into the program (see ce/uiresources.h).
HBITMAP LoadImageResource(HINSTANCE instance, LPCWSTR name, COLORREF key = kDefaultKey);

}  // namespace ce::gdi
