// The hand-off between the main program and the installer: the installer
// starts the main program again when it is done, and the main program
// restarts itself through the installer.
#pragma once

#include "ce/types.h"

class CUpdateLauncher {
 public:
  static constexpr const WCHAR* kLaunchedFromInstaller = u"launched_from_installer";
  static constexpr const WCHAR* kRestartMirevo = u"restart_mirevo";
  static constexpr const WCHAR* kMainProgram = u"Mirevo.exe";

  static CUpdateLauncher* GetInstance();
  static void DestroyInstance();

  // Starts the program folder's Mirevo.exe with "launched_from_installer":
  // 0, or -1 when it does not start.
  LONG LaunchMainProgram();
  // Starts the installer with "restart_mirevo" and posts the quit message,
  // whether or not the installer started. The update folder's installer
  // runs only when it is the verified one that was staged.
  void RestartThroughInstaller();
  // Empties the staging folder sysupd_temp of the data folder.
  void ClearStagingFolder();
  bool IsStorageSafe();
};
