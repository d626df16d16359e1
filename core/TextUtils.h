// Text utilities of the form bodies and of path splitting.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

// Percent-encodes text in the system code page: letters and digits stay,
// every other byte becomes "%xx" in lower-case hex. A block the caller
// releases with free(); null for a null or empty text or no memory.
WCHAR* UrlEncode(const WCHAR* text);

// Appends the pieces of text between the separators (empty ones kept) and the
// rest after the last; false, appending nothing, when separator does not
// occur or is empty.
bool SplitString(const std::u16string& text, const std::u16string& separator,
                 std::vector<std::u16string>& list);
