// Case folding for key and value names, which compare without case.
#pragma once

#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce::registry {

// The name upper-cased with the run time's towupper, as big-endian UTF-16
// bytes, so that comparing the bytes orders names by their folded units.
// Stored in the database: changing the folding needs a schema step.
std::string FoldKey(std::u16string_view name);
// FoldKey's bytes appended to key.
void AppendFoldedKey(std::string& key, std::u16string_view name);

}  // namespace ce::registry
