// URL-form texts: name=value pairs joined by "&". The stored registration
// (REGISTERDATA, user[email]=...&user[password]=...&) is one: the
// registration screen and the user record compose it, the data model and
// the registration read its fields, and the requests send it.
//
// Values are percent-encoded wherever they could change how a text splits
// into fields ("&", "=", "+", "%", blanks, control characters), so that any
// character arrives as typed; other characters stand as they are, so a value
// without such characters reads the same encoded or not. A stored form
// composed here starts with kEncodedFormMark and holds every value encoded.
// A stored text without the mark was written before values were encoded:
// its values are read as they stand, and a piece without "=" there is the
// rest of the value before it, which held an "&".
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "ce/types.h"
#include "core/CeString.h"

constexpr const WCHAR* kEncodedFormMark = u"enc=1&";
// The most characters one character of a value becomes once encoded ("%xx").
constexpr size_t kMaxEncodedChars = 3;

// One value, encoded.
std::u16string EncodeFormValue(const WCHAR* value);
// The reverse of EncodeFormValue: "%xx" becomes the character xx; anything
// else, a malformed escape included, stays as it is.
std::u16string DecodeFormValue(const WCHAR* value);

// A stored form of the fields in order, each pair followed by "&".
CeString ComposeForm(std::initializer_list<std::pair<const WCHAR*, CeString>> fields);

// value becomes the value of the key: the text after the key's "=" up to the
// next "&" or the end, decoded in a stored form that carries the mark. The
// key counts only as a whole pair name, at the start of the text or right
// after an "&", so neither a value holding another key's name nor a longer
// name answers for it. False, with an empty value, when the key is not
// there.
bool GetFormValue(const CeString& form, const CeString& key, CeString& value);

// The fields of a stored form as a request body sends them: the mark left
// out, every value encoded, each pair followed by "&" as stored.
std::u16string FormBody(const WCHAR* stored);
