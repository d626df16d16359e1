// The system code page, Windows-1252, for the layer's own conversions.
#pragma once

#include <string>
#include <string_view>

namespace ce::crt {

char16_t FromCp1252(unsigned char byte);
// The byte for a unit, or -1 when the code page has none.
int ToCp1252(char16_t unit);

// Whole-text conversions; units the code page lacks become '?'.
std::u16string Cp1252ToUtf16(std::string_view bytes);
std::string Utf16ToCp1252(std::u16string_view text);

}  // namespace ce::crt
