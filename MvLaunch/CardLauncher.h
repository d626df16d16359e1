// The storage card's autorun program. The device's shell runs it as
// \<card>\2577\autorun.exe with "install" when the card is inserted and with
// "uninstall" when it is removed; it starts the product or closes it down,
// then returns. It has no window of its own.
#pragma once

#include "ce/types.h"
#include "sync/SyncProtocol.h"

// The main program's window class, looked up with any title.
constexpr const WCHAR* kMainWindowClass = u"CeWnd:GENERIC";
// Sent to the main window on card removal; the main program closes on it.
constexpr UINT kCardRemovedMessage = 0x8042;
constexpr const WCHAR* kMainProgramName = u"Mirevo.exe";
// The launcher's client id towards the sync service.
constexpr DWORD kLauncherClientId = sync_protocol::kInstallerClient;
constexpr const char* kCardRemovedLogText = "!!!!! Storage card removed\r\n";

// Runs the action of the command line (the whole text, compared without
// regard to case): "install" or "uninstall"; anything else does nothing.
// Always 1; an exception from an action is dropped.
int LauncherMain(const WCHAR* commandLine);

// "install": brings the main window to the front, or starts the main program
// from the program folder (one retry at once).
void LaunchMainProgram();

// "uninstall": tells the sync service, the logging program and the main
// program, in this order, to end. Each step runs on its own, so a failing one
// (the card and the program folder on it are gone) never keeps the main
// window from being told.
void HandleCardRemoved();
