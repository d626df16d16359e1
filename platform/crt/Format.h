// The run time's one formatting engine, for the layer's own fronts (the
// file functions' fprintf family, debug output, window text formatting).
// See ce/crt.h for the rules it follows.
#pragma once

#include <cstdarg>
#include <string>

#include "ce/types.h"

namespace ce::crt {

// Both read the arguments from a copy of `args`.
std::u16string FormatWide(const WCHAR* format, va_list args);
std::string FormatNarrow(const char* format, va_list args);

}  // namespace ce::crt
