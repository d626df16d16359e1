// Numbers of data-model objects as they come from the server and the data
// files. The server's ids are plain decimal numbers; an object id keeps a
// number in its low 19 bits only. A number that does not fit is refused and
// logged instead of cut, so two objects never share an id, a content folder
// or a lock; the account's user and profile numbers, which need no object id
// of their own, are kept whole beside their record's id.
#pragma once

#include "ce/types.h"
#include "core/ObjectId.h"

constexpr DWORD kMaxObjectNumber = kObjIdIndexMask;

// True for a number written with decimal digits only, without sign, blank,
// prefix or leading zero ("0" itself is allowed), that fits 32 bits.
bool ParsePlainDecimal(const WCHAR* text, DWORD& value);
bool ParsePlainDecimal(const char* text, DWORD& value);

// A plain decimal number from 1 to kMaxObjectNumber; anything else is
// refused, and what (the kind of id, for the log) names it in a level-1 line
// when the text is not empty.
bool ParseObjectNumber(const WCHAR* text, DWORD& number, const WCHAR* what);
bool ParseObjectNumber(const char* text, DWORD& number, const WCHAR* what);

// The object id of kind with number, or the kind alone (logged) when the
// number does not fit.
DWORD MakeRecordId(DWORD number, DWORD kind);
