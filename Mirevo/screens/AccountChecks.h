// The form checks of the sign-in and registration screens.
#pragma once

#include "ce/types.h"

// An address with exactly one at sign, which neither starts the text nor
// directly follows a full stop, at least one full stop, none at the start or
// directly after the at sign, and neither sign at the end. Full stops may
// stand on either side of the at sign and follow each other.
bool IsValidEmailAddress(const WCHAR* text);

// The character count lies in [minimum, maximum]; a null text counts 0.
bool IsLengthBetween(const WCHAR* text, int minimum, int maximum);
