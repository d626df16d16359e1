// Form bodies as the request layer sends them: every value percent-encodes
// the characters that would change how the body splits into fields ("&",
// "=", "+", "%", blanks, control characters), so that a password or
// address holding them arrives as typed. Other characters go out as they
// are, so a value without such characters reads exactly as before.
#pragma once

#include <string>

#include "ce/types.h"

// One value, encoded.
std::u16string EncodeFormValue(const WCHAR* value);

// A stored form text (name=value pairs, each followed by "&", values as
// typed) with each value encoded; names and separators stay. A pair is
// split at its first "=".
std::u16string EncodeFormValues(const WCHAR* form);

// The reverse of EncodeFormValue: "%xx" becomes the character xx; anything
// else, a malformed escape included, stays as it is.
std::u16string DecodeFormValue(const WCHAR* value);
