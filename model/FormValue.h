// One field of a URL-form text such as the stored registration
// (user[email]=...&user[password]=...&): the data model and the
// registration read REGISTERDATA with it.
#pragma once

#include "core/CeString.h"

// value becomes the text after the key's "=" up to the next "&" or the end,
// without percent-decoding. The key counts only as a whole pair name, at the
// start of the text or right after an "&", so neither a value holding
// another key's name nor a longer name answers for it. False, with an empty value, when the key is
// not there.
bool GetFormValue(const CeString& form, const CeString& key, CeString& value);
