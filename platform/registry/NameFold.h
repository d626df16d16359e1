// Case folding for key and value names, which compare without case.
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce::registry {

// The upper-case form of one UTF-16 unit (Latin, Greek, Cyrillic and the
// full-width Latin letters; other units stay as they are).
WCHAR FoldUnit(WCHAR unit);

// The folded name as big-endian UTF-16 bytes, so that comparing the bytes
// orders names by their folded code units.
std::string FoldKey(std::u16string_view name);

}  // namespace ce::registry
