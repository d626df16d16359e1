// Conversions between the device's UTF-16 text and the host's UTF-8, for
// the layer's own use at the host boundary (file names, sockets, logs).
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce::crt {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(const WCHAR* text);  // null gives ""

// Invalid UTF-8 sequences become U+FFFD.
std::u16string ToUtf16(std::string_view text);

// Length of a zero-terminated UTF-16 text.
std::size_t Length(const WCHAR* text);

}  // namespace ce::crt
