/*
 * Startup either launches the main program for a restart command, brings an installer window that
 * is already open to the front, or shows the install view as the main window. Only a view that was
 * really created gives 0 and lets the message loop run; the other ways out give 1. On exit the
 * view is torn down before the fonts.
 */
#include "MvInstall/CInstallerApp.h"

#include "MvInstall/InstallView.h"
#include "MvInstall/InstallerResourceIds.h"
#include "MvInstall/ViewManager.h"
#include "core/CFileMgr.h"
#include "core/CeString.h"
#include "core/Scoper.h"
#include "sync/CUpdateLauncher.h"
#include "sync/system_update.h"
#include "ui/CFontCache.h"
#include "ui/CeWindowImpl.h"

int CInstallerApp::InitInstance(HINSTANCE, const WCHAR* commandLine, int) {
  return InstallerInitInstance(commandLine);
}

int CInstallerApp::InstallerInitInstance(const WCHAR* commandLine) {
  Scoper scope("CInstallerApp::InstallerInitInstance()");
  // Storage counts as there only while the card's mount folder is.
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = kCommonControlClasses;
  InitCommonControlsEx(&controls);
  // Comes before the command line is looked at, so a restart also passes through it before the
  // main program is launched.
  system_update::RecoverInstall();

  if (commandLine != nullptr && _wcsicmp(commandLine, kRestartCommand) == 0) {
    Sleep(kRestartWaitMs);
    CUpdateLauncher::GetInstance()->LaunchMainProgram();
    PostQuitMessage(1);
    return 1;
  }

  CeString title;
  title.LoadString(IDS_INSTALLER_TITLE, GetAppInstance());
  if (HWND running = FindWindowW(CeWindowImpl::kGenericClassName, title)) {
    SetForegroundWindow(running);
    // The window may belong to another program, where this one cannot
    // invalidate it: it is asked to repaint itself.
    PostMessageW(running, InstallView::WM_REPAINT_ALL, 0, 0);
    return 1;
  }

  SetAppInstance(GetInstanceHandle());
  RegisterInstallerImages();
  InstallerWindowBase* view = ViewManager::GetInstance()->ShowView(ViewManager::kInstallViewId, 0);
  if (view == nullptr) return 1;
  SetMainWindow(view->GetHwnd());
  return 0;
}

int CInstallerApp::ExitInstance() {
  SetMainWindow(nullptr);
  // The install view draws through the font cache, so it has to go first.
  ViewManager::DestroyInstance();
  CFontCache::DestroyInstance();
  return 0;
}
