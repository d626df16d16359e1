// Rules for the names of the device's file system: which characters a name
// may hold, how names compare (without regard to case, as the device's file
// system does) and how search patterns match them.
#pragma once

#include <string_view>

namespace ce::fs {

// The upper-case form a name comparison uses. Covers Latin, Greek and
// Cyrillic letters, which is what names on the device hold.
char16_t FoldCase(char16_t c);

bool NamesEqual(std::u16string_view a, std::u16string_view b);

// Orders names the way listings do: by their folded form, then by their
// exact form so that names differing only in case keep a fixed order.
bool NameLess(std::u16string_view a, std::u16string_view b);

bool IsWildcard(char16_t c);
bool HasWildcard(std::u16string_view name);

// A name may not hold control characters nor any of < > : " | ? * (the
// separators never reach here). Wildcards pass when allowed.
bool IsValidName(std::u16string_view name, bool allowWildcards);

// Search patterns as the device reads them, without regard to case: "*" is
// any run of characters, "?" exactly one, "*.*" every name, and a pattern
// ending in ".*" also matches the name without an extension ("a.*" finds "a").
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace ce::fs
