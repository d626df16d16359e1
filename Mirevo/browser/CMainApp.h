// The main program's application object and its start-up and exit: the
// command lines it answers ("install", "uninstall", anything else), the
// one-instance rule (a running program owns a named mutex and is brought to
// the front through its main window), the start up to the splash window,
// and the order of exit.
#pragma once

#include "ui/CeModule.h"

class CMainApp : public CeModule {
 public:
  // The card-removal message the card launcher sends the main window.
  static constexpr UINT kCardRemovedMessage = 0x8042;
  // InitCommonControlsEx's class set.
  static constexpr DWORD kCommonControlClasses = 0x57F;
  static constexpr const WCHAR* kProductKey = u"Software\\VeltraGroup\\Mirevo";

  // 0 runs the message loop; anything else ends the program at once.
  int InitInstance(HINSTANCE previous, const WCHAR* commandLine, int showCommand) override;
  // The exit code.
  int ExitInstance() override;

  // The card was inserted: a running program comes to the front.
  int OnInstall();
  // The card was removed: this process only ends.
  int OnUninstall();
};

// The normal start; 0 when the splash window is up.
int StartMain();

// Drives the registered module: store the instance, InitInstance, the
// message loop and ExitInstance. Exceptions that escape end in the crash
// message and exit code 0.
int DoWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// The text of the crash message, with the build's support address.
const WCHAR* MainCrashText();
