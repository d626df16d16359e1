// Tag strings: settings packed as a run of "<key=value>" pairs, as the form
// definitions, stored form values and the message channels carry them.
#pragma once

#include "ce/types.h"

class CeString;

// The value of the first "<" directly followed by key and then "=" or ">" (a
// longer tag name that only begins with key does not match). True with
// the text after "=" up to the next ">" or the end; true with an empty value
// when no "=" follows the key. False, with an empty value, when no tag
// matches or the text ends within the key or right after its "=".
bool GetTagValue(const WCHAR* text, const WCHAR* key, CeString& value);
