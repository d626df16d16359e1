#include "MvInstall/InstallSteps.h"

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/ProcessUtils.h"
#include "core/TraceLog.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/system_update.h"

namespace {

// A program that was told to end is given the time to write out what it
// holds (the logging program its buffer) before it would be ended by force.
void WaitForOwnEnd(const WCHAR* programName, DWORD timeoutMs) {
  const DWORD id = FindProcessByName(programName);
  if (id == 0) return;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return;
  WaitForSingleObject(process, timeoutMs);
  CloseHandle(process);
}

}  // namespace

SystemInstallSteps::SystemInstallSteps() = default;

SystemInstallSteps::~SystemInstallSteps() = default;

void SystemInstallSteps::StopLogger() {
  // Left in a queue that nobody reads, the text would end the next logging
  // program at its start.
  if (FindProcessByName(kLoggerProgramName) == 0) return;
  SendToLogger(kLoggerExit, false, true);
  m_waitForLogger = true;
}

void SystemInstallSteps::StopSyncService() {
  try {
    m_syncService = std::make_unique<MVSyncService>(sync_protocol::kInstallerClient);
    // A service started only to be told to exit would be ended in the
    // middle of its first pass.
    if (m_syncService->Init(nullptr, false) == 0) {
      m_waitForService = m_syncService->KillProcess(false) == 0;
    }
  } catch (const MVException& e) {
    TraceLog::LogException(u"Install--> SystemInstallSteps::StopSyncService() failed",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

bool SystemInstallSteps::ShutDownExes() {
  if (m_waitForLogger) WaitForOwnEnd(kLoggerProgramName, kOwnEndWaitMs);
  if (m_waitForService) WaitForOwnEnd(sync_protocol::kServiceProgram, kOwnEndWaitMs);
  return system_update::ShutDownExes();
}

bool SystemInstallSteps::InstallUpdates() { return system_update::InstallUpdates(); }

bool SystemInstallSteps::RegisterVersions() { return system_update::RegisterVersions(); }

void SystemInstallSteps::ClearUpdateStaged() { system_update::FinishInstall(); }
