// MvSyncSvc.exe: the sync service program. One copy runs at a time (the
// mutex Mirevo_SyncProcessMutex); it runs one sync session and then starts
// a fresh copy of itself, unless it was told to exit.
#include <cstdio>
#include <string>

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncEngine.h"
#include "MvSyncSvc/http/TempFileBody.h"
#include "MvSyncSvc/supervisors/SyncSupervisorFactory.h"
#include "ce/notify.h"
#include "ce/seh.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/ProgramVersion.h"
#include "core/Scoper.h"
#include "core/mvpath.h"
#include "sync/FolderSwap.h"
#include "sync/SyncProtocol.h"
#include "sync/system_update.h"

namespace {

const ProgramVersionRegistration g_version(kMvSyncSvcVersion);

constexpr const WCHAR* kProcessMutexName = sync_protocol::kServiceMutexName;
constexpr DWORD kProcessMutexWaitMs = 500;
// How long the end of the service waits for the sync thread to leave.
constexpr DWORD kSyncThreadStopMs = 3000;
constexpr int kExitFailure = 1;

std::u16string OwnPath() {
  WCHAR path[MAX_PATH + 1] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return std::u16string();
  return path;
}

void DeleteLeftoverBodies() {
  try {
    std::u16string data;
    mvpath().GetDataDir(data);
    TempFileBody::DeleteLeftovers(data.c_str());
  } catch (const MVException&) {
    // No data folder yet: nothing was left in it.
  }
}

// Out of line: its locals stay out of the frame the fault guard jumps back
// into, where they could not be trusted after the jump.
[[gnu::noinline]] int RunService(const WCHAR* commandLine) {
  Scoper scope("MvSyncSvc::WinMain()");
  const ProgramVersion version = GetProgramVersion();
  std::u16string buildDate;
  std::u16string buildText;
  NarrowToWide(buildDate, __DATE__ " " __TIME__);
  NarrowToWide(buildText, version.second);
  ServiceLog(2, u"Sync--> MvSyncSvc::WinMain(%s) starting (build date: %s, build %s rev %d)",
             commandLine != nullptr ? commandLine : u"", buildDate.c_str(), buildText.c_str(),
             version.build);

  std::u16string path = OwnPath();
  if (!path.empty()) {
    CeRunAppAtEvent(path.c_str(), NOTIFICATION_EVENT_NONE);
  } else {
    TraceLog::LogError(u"Sync--> MvSyncSvc::WinMain() failed to get its own module name",
                       GetLastError());
  }

  HANDLE processMutex = CreateMutexW(nullptr, FALSE, kProcessMutexName);
  if (processMutex == nullptr) {
    TraceLog::LogError(u"Sync--> MvSyncSvc::WinMain() error creating metex", GetLastError());
    return kExitFailure;
  }
  MutexLocker running(processMutex, kProcessMutexWaitMs, u"MvSyncSvc::WinMain()", u"metex", false,
                      0, MutexLocker::kNoCode);
  if (!running.IsLocked()) {
    TraceLog::Log(u"Sync--> MvSyncSvc::WinMain() already running", 2);
    CloseHandle(processMutex);
    return 0;
  }

  system_update::RecoverInstall();
  // Content that an ended copy was putting in place is settled before
  // anything reads it, and the answers it was receiving go.
  RecoverInterruptedSwaps();
  DeleteLeftoverBodies();

  // The engine is never destroyed: the process ends right after its loop,
  // and its sync thread may still be leaving.
  auto* factory = new SyncSupervisorFactory();
  SyncEngine* engine = nullptr;
  bool restart = false;
  int result = 0;
  try {
    engine = new SyncEngine(factory);
    result = engine->MainThread(restart);
  } catch (const MVException& e) {
    LogException(
        u"Sync--> MvSyncSvc::WinMain(): !!!!! catastrophic exception in "
        u"MvSyncSvc.exe",
        e);
    SendToLogger(kLoggerSave, true, true);
    restart = false;
    result = kExitFailure;
  } catch (...) {
    TraceLog::Log(u"Sync--> MvSyncSvc::WinMain(): !!!!! unknown exception in MvSyncSvc.exe", 1);
    SendToLogger(kLoggerSave, true, true);
    restart = false;
    result = kExitFailure;
  }

  // No fresh copy may meet this one's sync thread still at work: should it
  // not stop, the process ends without one, and the clients start the
  // service again when they need it.
  if (engine != nullptr && !engine->StopSyncThread(kSyncThreadStopMs)) {
    TraceLog::Log(u"Sync--> MvSyncSvc::WinMain(): sync thread did not stop", 1);
    restart = false;
  }
  running.Unlock(MutexLocker::kNoCode);
  CloseHandle(processMutex);

  bool started = false;
  if (restart) {
    path = OwnPath();
    TraceLog::Log(u"Sync--> MvSyncSvc::WinMain(): restarting", 2);
    std::u16string emptyLine;
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(path.c_str(), emptyLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &info)) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      started = true;
    } else {
      TraceLog::LogError(u"Sync--> MvSyncSvc::WinMain(): restarting failed", GetLastError());
    }
  } else {
    TraceLog::Log(u"Sync--> MvSyncSvc::WinMain(): !!!!! exiting", 2);
  }
  if (engine != nullptr) engine->ReleaseCommandQueue(started);
  return result;
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  CE_SEH_TRY { ExitProcess(static_cast<UINT>(RunService(commandLine))); }
  CE_SEH_EXCEPT(pointers) {
    ReportStructuredException("Sync--> MvSyncSvc::WinMain():", pointers);
    ExitProcess(pointers->ExceptionRecord->ExceptionCode);
  }
  CE_SEH_END
  return 0;
}
