// The one-line lists of the data folder (subscription status, category
// order): a quoted count N, then N quoted fields, separated by commas.
#pragma once

#include <vector>

#include "core/CeString.h"

// The fields after the count. A line that holds fewer fields than its count
// (cut short, or damaged) gives the fields it holds; a negative or missing
// count gives none.
std::vector<CeString> ReadCountedFields(CeString line);
