// The sign-in of a user whom the server no longer knows by the account the
// device holds, run over a main window after the sync's report: the
// sign-in screen without the forgotten-password offer, then the login
// through the sync service, as at the first start but without the offer of
// the wizard.
//
// The account held before stays until another has signed in: a login that
// fails puts it back and offers the sign-in again, as the first start does,
// so that a mistyped password never leaves the device on no account, where
// the service would sync as the fallback account while this account's
// content shows.
//
// Another account than the one held (its address in other letters is the
// same account) finds none of the held account's subscription data: it is
// set aside before the login, so that no account exchange sends it to the
// new account, dropped once the login has worked, as Sign Out deletes it,
// and put back with the account when the login fails. The same account
// signing in again keeps the changes it has not yet sent.
#pragma once

#include "ce/windows.h"

// True when the user signed in and the login succeeded; false when the user
// gave up, with the account held before in place.
bool SignInAgain(HWND parent);
