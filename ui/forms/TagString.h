// Tag strings: settings packed as a run of "<key=value>" pairs, as the form
// definitions, stored form values and the message channels carry them.
//
// Keys and values are written with "&", "<" and ">" as "&amp;", "&lt;" and
// "&gt;", and line ends as "&#10;" and "&#13;" (TagText), so that no text,
// whether typed by the user or sent by the server, can end its tag early
// and start another, or end a stored line. Texts without those characters
// read and write exactly as before.
#pragma once

#include <string>

#include "ce/types.h"

class CeString;

// The value of the first "<" directly followed by key and then "=" or ">" (a
// longer tag name that only begins with key does not match). True with
// the text after "=" up to the next ">" or the end; true with an empty value
// when no "=" follows the key. False, with an empty value, when no tag
// matches or the text ends within the key or right after its "=". The key is
// looked for as it is written in a tag, and the value comes back as it was
// given.
bool GetTagValue(const WCHAR* text, const WCHAR* key, CeString& value);

// A key or value as a tag carries it.
std::u16string TagText(const WCHAR* text);
// Appends "<key=value>" with both written as a tag carries them.
void AppendTag(std::u16string& tags, const WCHAR* key, const WCHAR* value);
