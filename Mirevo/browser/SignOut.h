// Signing out, from the browser and the home window: the running sync is
// cancelled, the account and the subscription files go, and the program
// restarts through the installer.
#pragma once

// With endService the sync service program is ended first, found by its
// program file name.
void SignOutAndRestart(bool endService);
