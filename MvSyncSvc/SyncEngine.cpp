/*
 * Takes in sync requests, ends the session and watches whether the threads still move. A request
 * for content first pulls in the catalogue and account requests, then goes to the bookkeeping of
 * SyncStates. EndSession wraps the base class's end and resets the session flags; m_sessionEnded,
 * set there, is what lets the command loop finish.
 */
#include "MvSyncSvc/SyncEngine.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "MvSyncSvc/supervisors/SyncSupervisorFactory.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "model/MirevoData.h"

SyncEngine::SyncEngine(SyncSupervisorFactory* factory) : m_factory(factory) {}

SyncEngine::~SyncEngine() {
  if (m_syncThread != nullptr) CloseHandle(m_syncThread);
}

void SyncEngine::ThreadTrackingInfo::Touch() {
  m_paused = false;
  const DWORD now = GetTickCount();
  // The first touch only sets the starting times. m_started comes last, so that CheckForTimeout on
  // another thread does not measure from a zero m_lastTouch.
  if (!m_started) {
    if (m_threadId == 0) m_threadId = GetCurrentThreadId();
    m_lastReport = now;
    m_lastTouch = now;
    m_started = true;
    return;
  }
  // Unsigned, so it holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const DWORD gap = now - m_lastTouch;
  if (gap > m_biggestGap) {
    m_biggestGap = gap;
    ServiceLog(3, u"Sync--> SyncEngine::ThreadTrackingInfo::Touch() %s biggest gap: %d",
               m_name.c_str(), static_cast<int>(gap));
  }
  m_lastTouch = now;
}

bool SyncEngine::ThreadTrackingInfo::CheckForTimeout(DWORD timeoutMs) {
  const DWORD now = GetTickCount();
  const bool overdue = !m_paused && m_started && now - m_lastTouch > timeoutMs;
  // Limits the log, not the result. m_lastReport begins at the first touch, so a thread silent
  // from then on with a 120000 ms time-out is overdue after two minutes but first logged after
  // five.
  if (overdue && now - m_lastReport > kReportEveryMs) {
    ServiceLog(3, u"SyncEngine::ThreadTrackingInfo::CheckForTimeout() %s timed out.",
               m_name.c_str());
    Scoper::DumpStack(true, m_threadId);
    m_lastReport = now;
  }
  return overdue;
}

void SyncEngine::AddSyncRequest(DWORD objectId, DWORD client, Origin origin, Level level) {
  Scoper scope("SyncEngine::AddSyncRequest()");
  const bool automatic = origin == Origin::kAutomatic;
  const bool topLevel = level == Level::kTopLevel;
  ServiceLog(2, u"Sync--> SyncEngine::AddSyncRequest(%08lx, %lx, %d, %d)", objectId, client,
             automatic ? 1 : 0, topLevel ? 1 : 0);
  if (topLevel) RecordSyncInitiator(objectId, client);

  const DWORD kind = GetObjectKind(objectId);
  if (objectId == OBJID_EVERYTHING || kind == OBJKIND_WIDGET || kind == OBJKIND_CATEGORY ||
      kind == OBJKIND_WIDGET_CONTENT) {
    // Content needs a fresh catalogue and the account first.
    if (!HasSessionWork()) {
      TraceLog::Log(u"Sync--> SyncEngine::AddSyncRequest() inserting widgets.xml sync", 2);
      // This call and the next go one level deep only, as neither kind enters this branch.
      // kInserted keeps them from being recorded as the initiator.
      AddSyncRequest(MakeObjID(0, OBJKIND_WIDGET_CATALOGUE), client, origin, Level::kInserted);
      TraceLog::Log(u"Sync--> SyncEngine::AddSyncRequest() inserting umbrella sync", 2);
      AddSyncRequest(MakeObjID(0, OBJKIND_USER), client, origin, Level::kInserted);
    }
    // A request that arrives after the session was expanded would miss that step, so it is
    // expanded here.
    if (m_expanded) ExpandSync(objectId, client);
  }
  if (m_isSyncing && topLevel &&
      (kind == OBJKIND_UPDATE_CHECK || kind == OBJKIND_UPDATE_DOWNLOAD)) {
    // Comes before the add below, so the update request itself is not yet among those cancelled.
    CancelRequestsFrom(0xFFFFFFFF);
  }
  SyncStates::AddSyncRequest(objectId, client, client != 0, automatic);
}

// A list holding only reply queue removals counts as no work, so the first content request after
// them still gets the catalogue and account.
bool SyncEngine::HasSessionWork() {
  if (GetRequestCount() == 0) return false;
  for (const SyncRequest& request : GetRequests()) {
    if (request.objectId != OBJID_REMOVE_REPLY_QUEUE) return true;
  }
  return false;
}

void SyncEngine::StartSyncAll() {
  // A schedule check that falls due during a running Sync All adds nothing; a session begun for
  // another object still gets one.
  if (m_isSyncing && GetInitObject() == OBJID_EVERYTHING) return;
  ServiceLog(2,
             u"Sync--> SyncEngine::StartSyncAll() starting a Sync All (IsSyncing = %d, InitObj = "
             u"0x%08lx)",
             m_isSyncing ? 1 : 0, GetInitObject());
  AddSyncRequest(OBJID_EVERYTHING, 0, Origin::kAutomatic, Level::kTopLevel);
}

void SyncEngine::EndSession(int reason, bool clear, bool report, MsgQueueCache* cache, LONG error,
                            LONG sysError) {
  Scoper scope("SyncEngine::EndSession()");
  // Reason 0 ends nothing: a request came in while the end was decided.
  if (reason == kEndNone) return;
  // No object is in the work once the end is decided: a client that asks
  // right after the final report must not hear that its object still syncs.
  m_currentObject = 0;
  try {
    // Dropping reply queues is no sync: it neither counts as the last sync
    // nor puts off a scheduled one.
    if (HasSessionWork()) {
      // Stored before the base class ends the session, so an end that throws there still counts as
      // the last sync.
      SYSTEMTIME now = {};
      GetLocalTime(&now);
      SetLastSyncTime(now);
    }
    SyncStates::EndSession(reason, clear, report, cache, error, sysError);
  } catch (const MVException&) {
    // m_sessionEnded stays unset here, so a failed end does not by itself stop the command loop.
    m_isSyncing = false;
    m_waiting = false;
    m_expanded = false;
    throw;
  }
  m_sessionEnded = true;
  m_isSyncing = false;
  m_waiting = false;
  m_expanded = false;
}

MirevoData& SyncEngine::GetDataModel() {
  // Takes no lock, so it must stay on one thread. If the constructor throws, m_data stays empty
  // and the next call tries again.
  if (!m_data) m_data = std::make_unique<MirevoData>();
  return *m_data;
}

std::unique_ptr<SyncSupervisor> SyncEngine::GetSyncSupervisorFor(DWORD objectId) {
  return m_factory->GetSyncSupervisorFor(objectId, GetDataModel(), m_objectFactory);
}
