// The sign-in of a user whom the server no longer knows by the account the
// device holds, run over a main window after the sync's report: the
// sign-in screen without the forgotten-password offer, then the login
// through the sync service, as at the first start but without the offer of
// the wizard.
#pragma once

#include "ce/windows.h"

// True when the user signed in and the login succeeded.
bool SignInAgain(HWND parent);
