// Registry values under the product key that hold secrets (the account
// password, the registration form, the fallback account's password): stored
// as REG_BINARY with the device's data protection over the UTF-16 text and
// its terminator, so that the clear text never rests in the registry.
#pragma once

#include <string>

#include "ce/types.h"

namespace protectedvalue {

// Reads name: a protected REG_BINARY through the device's data protection,
// a REG_SZ left by an earlier installation as the clear text it holds.
// False when the key or the value is missing, the value cannot be
// unprotected, or the text is longer than maxChars characters; out is then
// unchanged.
bool Read(const WCHAR* name, size_t maxChars, std::u16string& out);

// Replaces name (a legacy REG_SZ included) by the protected form of text,
// creating the key when missing, and flushes the registry so that the form
// it replaced is gone from its files. MVException 65 when the key cannot
// be opened, 68 when the text cannot be protected or written.
void Write(const WCHAR* name, const WCHAR* text);

// Whether name is still kept in clear text (a REG_SZ).
bool IsClearText(const WCHAR* name);

// Whether name is there but cannot be read back: a protected value that
// does not unprotect (damaged, or sealed on another device) or a value of
// another type. A missing value is not damaged.
bool IsDamaged(const WCHAR* name);

}  // namespace protectedvalue
