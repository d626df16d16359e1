/*
 * Signs the user out and restarts the program, going on to the restart even when a step fails. The
 * sync is cancelled before the data it works with is deleted. An MVException from the removal is
 * logged, and a service process that is not found or not killed is only traced.
 */
#include "Mirevo/browser/SignOut.h"

#include "core/MVException.h"
#include "core/ProcessUtils.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "server/CRegTrans.h"
#include "sync/CUpdateLauncher.h"
#include "sync/SyncService.h"

namespace {

constexpr const WCHAR* kSyncServiceProgram = u"MvSyncSvc.exe";

}  // namespace

void SignOutAndRestart(bool endService) {
  Scoper scope("SignOutAndRestart()");
  SyncService::GetInstance().Cancel();
  try {
    CAppSettings* settings = CAppSettings::Instance();
    // The three removals share one try block, so a failure here also skips the subscriptions and
    // the pending registration.
    settings->DeleteAllUserInfo();
    settings->DeleteSubscriptions();
    // A registration of the account signed out is not sent later.
    CRegTrans::ClearPending();
  } catch (const MVException& e) {
    TraceLog::LogException(u"Sign out: account data not removed", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  }
  if (endService) {
    const DWORD process = FindProcessByName(kSyncServiceProgram);
    if (process == 0) {
      TraceLog::Log(u"Attempt to kill background sync couldn't find process ID", 2);
    } else if (KillProcess(process)) {
      TraceLog::Log(u"Successfully killed background sync process", 2);
    } else {
      TraceLog::Log(u"Failed to kill background sync process", 2);
    }
  }
  CUpdateLauncher::GetInstance()->RestartThroughInstaller();
}
