// The offer of the first-use wizard after a new account or a sign-in: Yes
// starts the wizard with its organize step still to do, No turns it off,
// any other answer leaves both flags as they were.
#pragma once

#include "ce/windows.h"

void OfferWizard(HWND parent);
