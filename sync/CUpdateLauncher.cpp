/*
 * Starts the main program and the installer as separate processes at the two ends of an update,
 * and empties the staging folder. Both launches go through StartProgram, each with its own fixed
 * argument. An MVException does not leave these methods: it becomes a result code, a log line or
 * nothing.
 */
#include "sync/CUpdateLauncher.h"

#include <mutex>
#include <string>

#include "ce/user.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "sync/CSystemUpdateThread.h"
#include "sync/system_update.h"

namespace {

std::mutex g_instanceLock;
CUpdateLauncher* g_instance = nullptr;

bool StartProgram(const std::u16string& path, const WCHAR* arguments) {
  // CreateProcessW may write into its command line buffer, so it gets a copy rather than the
  // constant. The path goes in separately, as the application name.
  std::u16string commandLine = arguments;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &info)) {
    return false;
  }
  // Closing these handles does not end the new program; nothing here waits for it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

CUpdateLauncher* CUpdateLauncher::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CUpdateLauncher;
  return g_instance;
}

void CUpdateLauncher::DestroyInstance() {
  // Pointers handed out by GetInstance dangle after this; a later GetInstance makes a new object.
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

LONG CUpdateLauncher::LaunchMainProgram() {
  Scoper scope("CUpdateLauncher::LaunchMainProgram()");
  try {
    std::u16string path;
    mvpath().GetInstallDir(path);
    JoinPath(path, kMainProgram);
    return StartProgram(path, kLaunchedFromInstaller) ? 0 : -1;
  } catch (const MVException&) {
    return -1;
  }
}

void CUpdateLauncher::RestartThroughInstaller() {
  Scoper scope("CUpdateLauncher::RestartThroughInstaller()");
  try {
    mvpath paths;
    std::u16string staged;
    paths.GetUpdateDir(staged);
    MVFileWin::AppendToPath(staged, system_update::kInstallerProgram);
    std::u16string installed;
    paths.GetInstallDir(installed);
    MVFileWin::AppendToPath(installed, system_update::kInstallerProgram);
    StartProgram(system_update::IsStagedInstallerVerified(staged.c_str()) ? staged : installed,
                 kRestartMirevo);
  } catch (const MVException& e) {
    TraceLog::LogException(u"CUpdateLauncher::RestartThroughInstaller() failed",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
  // The message goes to the calling thread's queue, so this must run on the thread whose message
  // loop is to end.
  PostQuitMessage(0);
}

void CUpdateLauncher::ClearStagingFolder() {
  if (!IsStorageSafe()) return;
  try {
    std::u16string folder;
    mvpath().GetDataDir(folder);
    JoinPath(folder, CSystemUpdateThread::kStagingFolder);
    CFileMgr::DeleteFolder(folder.c_str(), true);
    CFileMgr::CreateFolderPath(folder.c_str());
  } catch (const MVException&) {
  }
}

bool CUpdateLauncher::IsStorageSafe() {
  try {
    // Without a storage card the second call is skipped. An exception counts as not safe, and
    // ClearStagingFolder then deletes nothing.
    return !CAppSettings::Instance()->UsesStorageCard() || CFileMgr::IsStorageAvailable();
  } catch (const MVException&) {
    return false;
  }
}
