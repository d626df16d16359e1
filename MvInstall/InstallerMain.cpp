// MvInstall.exe, the system-update installer.
#include "MvInstall/CInstallerApp.h"
#include "core/ProgramVersion.h"

namespace {

const ProgramVersionRegistration g_version(kMvInstallVersion);
// Not named again: WinMain hands RunModule no application object, so this global must exist before
// WinMain starts.
CInstallerApp g_app;

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
  return RunModule(instance, previous, commandLine, showCommand);
}
