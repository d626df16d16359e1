// cedevice uninstall ROOT
//
// Removes the product as the device's installer removes a package: the
// setup library's Uninstall_Init runs first and may cancel the removal; then
// the files, the shortcut and the folders the install made are taken out and
// the installation's record is deleted; Uninstall_Exit runs last.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "InstalledApp.h"
#include "ce/files.h"
#include "ce/lasterror.h"

namespace cedevice {
namespace {

int Uninstall(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: cedevice uninstall ROOT\n");
    return 2;
  }
  if (!OpenDevice(args[0])) return 1;
  InstalledApp app;
  if (!ReadInstalledApp(app)) {
    std::fprintf(stderr, "cedevice uninstall: the product is not installed\n");
    return 1;
  }
  SetupLibrary setup;
  if (!app.setupLibrary.empty() && !setup.Load(app.setupLibrary)) {
    std::fprintf(stderr, "cedevice uninstall: cannot load the setup library (error %u)\n",
                 GetLastError());
    return 1;
  }
  if (setup.UninstallInit(app.installDir) != codeUNINSTALL_INIT_CONTINUE) {
    std::fprintf(stderr, "cedevice uninstall: the setup library cancelled the removal\n");
    return 1;
  }
  RemoveInstalledItems(app);
  DeleteInstalledApp();
  setup.UninstallExit();
  setup.Unload();
  if (!app.setupLibrary.empty()) DeleteFileW(app.setupLibrary.c_str());
  return 0;
}

const CommandRegistration kUninstall({"uninstall", "ROOT", Uninstall});

}  // namespace
}  // namespace cedevice
