/*
 * Sends sync requests through one client and keeps the last report that comes back, so that
 * screens can poll it. Calls on the client run inside Guarded, which turns an exception into a log
 * entry and a fixed answer. Update has the client hand over waiting reports, which come back
 * through SyncProgress and change the kept fields, so it belongs before a read of the getters.
 */
#include "sync/SyncService.h"

#include <string>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/ProcessUtils.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "sync/SyncProtocol.h"

namespace {

// Made before the program's entry runs; its storage starts zeroed.
SyncService g_syncService;

// Runs body; an exception is logged as "<operation>: caught exception" and
// gives failure.
template <typename Result, typename Body>
Result Guarded(const WCHAR* operation, Result failure, Body body) {
  std::u16string line;
  try {
    return body();
  } catch (const MVException& e) {
    TraceLog::LogException(
        FormatString(line, u"Sync--> SyncService::%s(): caught exception", operation),
        static_cast<LONG>(e.GetCode()), e.GetSysError());
  } catch (...) {
    TraceLog::Log(
        FormatString(line, u"Sync--> SyncService::%s(): caught unknown exception", operation), 1);
  }
  // Reached only after a catch: a body that ends normally has already returned its own result.
  return failure;
}

void LogResult(const WCHAR* text, DWORD result) {
  if (result != 0) TraceLog::LogError(text, static_cast<LONG>(result));
}

}  // namespace

SyncService& SyncService::GetInstance() { return g_syncService; }

SyncService::SyncService() {
  Scoper scope("Sync--> SyncService::SyncService()");
  Guarded(u"SyncService", 0, [this] {
    m_client.emplace(sync_protocol::kMainProgramClient);
    // An error from Init is only logged and the client stays, so later calls still go to it;
    // m_client is empty only when making the client itself raised.
    LogResult(u"Sync--> SyncService::SyncService(): Init() error", m_client->Init(this, true));
    return 0;
  });
}

SyncService::~SyncService() {
  Scoper scope("Sync--> SyncService::~SyncService()");
  // The client has this object as its listener, so it goes first, while the report fields declared
  // after it still exist.
  m_client.reset();
}

DWORD SyncService::Sync(DWORD objId) {
  Scoper scope("Sync--> SyncService::Sync()");
  return Guarded<DWORD>(u"Sync", MVERR_SYNC_COMMAND_SEND, [&] {
    if (!m_client) return MVERR_SYNC_COMMAND_SEND;
    // What came before the request is not this request's.
    m_client->TakeReports();
    // Cleared after TakeReports, because late reports count too: three old Syncing reports would
    // otherwise leave 3 here before the new sync has sent one.
    m_reportsSinceRequest = 0;
    const DWORD result = m_client->RequestSync(objId);
    LogResult(u"Sync--> SyncService::Sync(): RequestSync() error", result);
    return result;
  });
}

DWORD SyncService::Cancel() {
  Scoper scope("Sync--> SyncService::Cancel()");
  return Guarded<DWORD>(u"Cancel", MVERR_SYNC_COMMAND_SEND, [&] {
    if (!m_client) return MVERR_SYNC_COMMAND_SEND;
    const DWORD result = m_client->StopSync(1);
    LogResult(u"Sync--> SyncService::Cancel(): StopSync() error", result);
    return result;
  });
}

bool SyncService::IsSyncing() {
  // The client answers 0 for yes; any other result, errors included, reads as not syncing.
  return Guarded(u"IsSyncing", false,
                 [&] { return m_client.has_value() && m_client->IsSyncing(0) == 0; });
}

bool SyncService::IsClientSyncing() {
  return Guarded(u"IsClientSyncing", false,
                 [&] { return m_client.has_value() && m_client->IsClientSyncing(); });
}

// Unlike the other queries, an exception here gives true, so a failed look is not mistaken for a
// service that has gone.
bool SyncService::IsServiceRunning() {
  // A copy that hands over to a fresh one lets go of the mutex before it
  // starts the next: while it does, its process is still there.
  return Guarded(u"IsServiceRunning", true, [&] {
    return (m_client.has_value() && m_client->LaunchProcess(true, true) == 1) ||
           FindProcessByName(sync_protocol::kServiceProgram) != 0;
  });
}

DWORD SyncService::ReceiveAllNotifications() {
  Scoper scope("Sync--> SyncService::ReceiveAllNotifications()");
  return Guarded<DWORD>(u"ReceiveAllNotifications", MVERR_SYNC_COMMAND_SEND, [&] {
    if (!m_client) return MVERR_SYNC_COMMAND_SEND;
    m_client->RegQueue();
    return DWORD{0};
  });
}

DWORD SyncService::Update() {
  return Guarded<DWORD>(u"Update", MVERR_SYNC_COMMAND_SEND, [&] {
    if (!m_client) return MVERR_SYNC_COMMAND_SEND;
    const DWORD result = m_client->CheckForResults();
    LogResult(u"Sync--> SyncService::Update(): CheckForResults() error", result);
    return result;
  });
}

void SyncService::KillProcess() {
  Scoper scope("Sync--> SyncService::KillProcess()");
  Guarded(u"KillProcess", 0, [&] {
    TraceLog::Log(u"Sync--> SyncService::KillProcess()", 2);
    if (m_client) {
      LogResult(u"Sync--> SyncService::KillProcess(): KillProcess() error",
                m_client->KillProcess());
    }
    // Sleeping comes before each look, so the looks fall at about 700, 1400 and 2100 ms, and the
    // third is the last because 2100 is past kExitWaitMs. The unsigned subtraction stays right
    // when the tick count wraps to 0.
    const DWORD start = GetTickCount();
    DWORD id = 0;
    do {
      Sleep(kExitLookMs);
      id = FindProcessByName(sync_protocol::kServiceProgram);
    } while (id != 0 && GetTickCount() - start < kExitWaitMs);
    // The id is from the last look, 0 once the process is gone. The leading :: picks the free
    // function over this method.
    if (id != 0) {
      TraceLog::Log(u"Sync--> SyncService::KillProcess() killing by process ID", 2);
      ::KillProcess(id);
    }
    return 0;
  });
}

void SyncService::SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                               LONG mvError, LONG sysError) {
  Scoper scope("Sync--> SyncService::SyncProgress()");
  // Stored before the branch, so a final status shows too. After Syncing for object 5 at 40
  // percent, Success for object 0 sets the status to 1 and adds a session end, while the object
  // stays 5 and the percentage 40.
  m_status = status;
  if (status != sync_protocol::kStatusSyncing) {
    // Object 0 is never a request of its own: a final status for it is the
    // end of the session.
    if (objId == OBJID_EVERYTHING) ++m_sessionEnds;
    return;
  }
  ++m_reportsSinceRequest;
  m_objId = objId;
  m_initObjId = initObjId;
  m_pctDone = pctDone;
  m_pctAll = pctAll;
}

// Reading clears the flag, so several SetProgressFlag calls before one take give a single true.
bool SyncService::TakePendingFlag() {
  const bool flag = m_contentChanged;
  m_contentChanged = false;
  return flag;
}
