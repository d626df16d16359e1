// autorun.exe, the storage card's launcher.
#include "MvLaunch/CardLauncher.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/ProgramVersion.h"

namespace {

const ProgramVersionRegistration g_version(kMvLaunchVersion);

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  // Storage counts as there only while the card's mount folder is.
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  return LauncherMain(commandLine);
}
