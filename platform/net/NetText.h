// Text at the wire: header lines travel in the system code page, host
// names and object names in UTF-8 (object names then escaped).
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce::net {

std::string HeaderBytes(std::u16string_view text);
std::u16string HeaderText(std::string_view bytes);

// A zero-terminated or counted wide argument; (DWORD)-1 counts to the zero.
std::u16string_view WideArgument(const WCHAR* text, DWORD length);

}  // namespace ce::net
