// The installer's application object. Started without a command line (or
// with any other), it installs the staged update on its one screen; started
// with "restart_mirevo", it only starts the main program again.
#pragma once

#include "ui/CeModule.h"

class CInstallerApp : public CeModule {
 public:
  static constexpr const WCHAR* kRestartCommand = u"restart_mirevo";
  // How long a restart waits for the main program that asked for it to be
  // gone.
  static constexpr DWORD kRestartWaitMs = 2000;
  static constexpr DWORD kCommonControlClasses = 0x57F;

  int InitInstance(HINSTANCE previous, const WCHAR* commandLine, int showCommand) override;
  // Destroys the view and the font cache; 0.
  int ExitInstance() override;

  // 0 when the install screen is up and the message loop is to run; 1 when
  // the program ends at once (a restart, another installer already running,
  // or no screen).
  int InstallerInitInstance(const WCHAR* commandLine);
};
