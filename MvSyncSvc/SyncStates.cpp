/*
 * Keeps the request list ordered so that the sync thread takes from its back: AddSyncRequest
 * inserts by SyncPriority and sets the event, GetNextSyncRequest scans from the end and waits on
 * that event while the list is empty. A taken record is then changed by id through ChangeRequest,
 * which looks it up afresh and hands back a copy, so no caller holds a reference into the vector.
 * RecordSyncInitiator chooses the object that replies name and by which GetCompletionPct guesses;
 * EndSession forgets it last. Progress and end replies copy the watcher set first and write once
 * the lock is gone.
 */
#include "MvSyncSvc/SyncStates.h"

#include <string>

#include "MvSyncSvc/MsgQueueCache.h"
#include "MvSyncSvc/ServiceLog.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

constexpr const WCHAR* kQueueMutexText = u"sync_queue_mutex_";

// The queue mutex for the life of one operation. A failed release at the
// scope's end is only logged; Release raises it.
class QueueLock {
 public:
  QueueLock(HANDLE mutex, const WCHAR* owner)
      : m_locker(mutex, SyncStates::kQueueLockWaitMs, owner, kQueueMutexText, true,
                 MVERR_REQUEST_QUEUE_LOCK, MutexLocker::kNoCode) {}
  void Release() { m_locker.Unlock(MVERR_MUTEX_RELEASE); }

 private:
  MutexLocker m_locker;
};

bool IsNeverQueued(DWORD objectId) {
  const DWORD kind = GetObjectKind(objectId);
  return objectId == OBJID_EVERYTHING || kind == OBJKIND_CATEGORY || kind == OBJKIND_WIDGET_CONTENT;
}

}  // namespace

SyncStates::SyncStates() {
  m_queueMutex = CreateMutexW(nullptr, FALSE, nullptr);
  if (m_queueMutex == nullptr) {
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(GetLastError()));
  }
  m_requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_requestEvent == nullptr) {
    // The error is read before CloseHandle can change it, and the mutex is closed here because the
    // destructor does not run for an object whose constructor throws.
    const DWORD error = GetLastError();
    CloseHandle(m_queueMutex);
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(error));
  }
}

SyncStates::~SyncStates() {
  try {
    // Both handles must outlive this call, since EndSession takes the queue mutex. With report
    // false the null cache is never used. An exception leaving a destructor would end the program,
    // hence the catch.
    EndSession(kEndSuccess, true, false, nullptr, -1, -1);
  } catch (const MVException&) {
    // Nothing more can be done for a session whose queue is locked up.
  }
  CloseHandle(m_requestEvent);
  CloseHandle(m_queueMutex);
}

// Larger numbers are taken first. A request that is not automatic gains one point, so it passes
// automatic ones of its own kind: widget 13 against 12. The wide gaps keep that point from mixing
// sessions, catalogues, users and widgets, while the low ranks touch: an update download that is
// not automatic gets 3 + 1 = 4, the same as an automatic update check.
int SyncStates::SyncPriority(const SyncRequest& request) {
  if (request.objectId == OBJID_EVERYTHING) return 0;
  if (request.objectId == OBJID_REMOVE_REPLY_QUEUE) return 1;
  int base = 2;
  switch (GetObjectKind(request.objectId)) {
    case OBJKIND_UPDATE_CHECK:
      base = 4;
      break;
    case OBJKIND_UPDATE_DOWNLOAD:
      base = 3;
      break;
    case OBJKIND_USAGE_LOG:
      base = 5;
      break;
    case OBJKIND_SESSION:
      base = 42;
      break;
    case OBJKIND_WIDGET_CATALOGUE:
      base = 32;
      break;
    case OBJKIND_WIDGET:
      base = 12;
      break;
    case OBJKIND_USER:
      base = 22;
      break;
    default:
      base = 2;
      break;
  }
  return base + (request.automatic ? 0 : 1);
}

// Ranks which object a session is named after; it has no bearing on the order of work. An update
// download has the top rank 7 here but only base 3 in SyncPriority.
int SyncStates::InitialSyncRequestBigness(DWORD objectId) {
  switch (GetObjectKind(objectId)) {
    case 0:
      return 5;
    case OBJKIND_UPDATE_CHECK:
      return 6;
    case OBJKIND_UPDATE_DOWNLOAD:
      return 7;
    case OBJKIND_WIDGET_CONTENT:
      return 4;
    case OBJKIND_WIDGET_CATALOGUE:
      return 1;
    case OBJKIND_WIDGET:
      return 3;
    case OBJKIND_CATEGORY:
      return 4;
    case OBJKIND_USER:
      return 2;
    default:
      return 0;
  }
}

int SyncStates::FindLocked(DWORD objectId) const {
  for (size_t i = 0; i < m_requests.size(); ++i) {
    if (m_requests[i].objectId == objectId) return static_cast<int>(i);
  }
  return -1;
}

void SyncStates::LogQueueLocked() {
  if (TraceLog::GetLogLevel() < 3) return;
  std::u16string line = u"Sync--> SyncStates::AddSyncRequest() new queue: ";
  for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
    if (it != m_requests.rbegin()) line += u", ";
    std::u16string entry;
    line += FormatString(entry, u"0x%08lx (%d)", it->objectId, static_cast<int>(it->state));
  }
  TraceLog::Log(line.c_str(), 3);
}

void SyncStates::AddSyncRequest(DWORD objectId, DWORD clients, bool resetState, bool automatic) {
  Scoper scope("SyncStates::AddSyncRequest()");
  ServiceLog(2, u"Sync--> SyncStates::AddSyncRequest(%08lx, %lx, %d, %d)", objectId, clients,
             resetState ? 1 : 0, automatic ? 1 : 0);
  if (IsNeverQueued(objectId)) return;

  SyncRequest request;
  request.objectId = objectId;
  request.clients = clients;
  request.automatic = automatic;
  const int priority = SyncPriority(request);
  ServiceLog(2, u"Sync--> SyncStates::AddSyncRequest() sync priority = %d", priority);

  QueueLock lock(m_queueMutex, u"SyncStates::AddSyncRequest()");
  // One record per id: the sync thread takes a record by its id, so a
  // second one with the same id would never be taken. A removal of reply
  // queues asked for again waits again, whatever became of the earlier one.
  const int old = FindLocked(objectId);
  if (old >= 0) {
    SyncRequest& existing = m_requests[old];
    // Without resetState a repeated request keeps its state, so one already done is not run again.
    if (!resetState && objectId != OBJID_REMOVE_REPLY_QUEUE) request.state = existing.state;
    request.clients |= existing.clients;
    if (!existing.automatic) request.automatic = false;
    // A record the sync thread works on keeps its supervisor.
    request.supervisor = std::move(existing.supervisor);
    // The reference existing points into the vector and is dead after this erase, so whatever must
    // survive has to be copied or moved out before it. The tries are not carried over.
    m_requests.erase(m_requests.begin() + old);
  }
  // The new record goes behind those of equal priority. With 5, 12, 12, 22 in the list, a new 12
  // lands just before the 22 and is taken ahead of the older 12s, as the list is read from the
  // back.
  auto at = m_requests.begin();
  while (at != m_requests.end() && SyncPriority(*at) <= priority) ++at;
  m_requests.insert(at, std::move(request));
  m_requestCount = m_requests.size();
  LogQueueLocked();
  // Set only once the record is in the list, so a woken GetNextSyncRequest can find it.
  SetEvent(m_requestEvent);
}

DWORD SyncStates::GetNextSyncRequest(SyncRequest::State state, DWORD waitMs) {
  while (true) {
    size_t count = 0;
    bool found = false;
    DWORD objectId = 0;
    {
      QueueLock lock(m_queueMutex, u"SyncStates::GetNextSyncRequest()");
      // Clears a signal for records this scan will see anyway. Doing it under the mutex matters:
      // an AddSyncRequest that comes later sets the event again, so its wake-up cannot be lost
      // between the scan and the wait.
      ResetEvent(m_requestEvent);
      for (auto it = m_requests.rbegin(); it != m_requests.rend() && !found; ++it) {
        found = it->state == state;
        objectId = it->objectId;
      }
      count = m_requests.size();
      // An explicit release raises a failure that the destructor would only log; going on to wait
      // with the mutex still held would shut out AddSyncRequest.
      lock.Release();
    }
    if (found) return objectId;
    if (count != 0) return 0;
    if (WaitForSingleObject(m_requestEvent, waitMs) == WAIT_FAILED) {
      const DWORD error = GetLastError();
      // A thread being stopped takes nothing more.
      if (error == ERROR_OPERATION_ABORTED) return 0;
      throw MVException(MVERR_REQUEST_QUEUE_LOCK, static_cast<LONG>(error));
    }
  }
}

// The shared path of the getter and setters by id. The copy in out is made after change has run,
// so it shows the new values; on false it is left as it was.
bool SyncStates::ChangeRequest(const char* operation, DWORD objectId, SyncRequest& out,
                               const std::function<void(SyncRequest&)>& change) {
  std::u16string owner;
  NarrowToWide(owner, operation);
  {
    QueueLock lock(m_queueMutex, (owner + u"()").c_str());
    const int at = FindLocked(objectId);
    if (at >= 0) {
      if (change) change(m_requests[at]);
      out = m_requests[at];
      return true;
    }
  }
  ServiceLog(1, u"Sync--> %s() failed to find handle 0x%08x", owner.c_str(), objectId);
  Scoper::DumpStack(false, 0);
  return false;
}

bool SyncStates::GetSyncRequest(DWORD objectId, SyncRequest& out) {
  return ChangeRequest("SyncStates::GetSyncRequest", objectId, out, nullptr);
}

bool SyncStates::SetSyncRequestState(DWORD objectId, SyncRequest::State state, SyncRequest& out) {
  return ChangeRequest("SyncStates::SetSyncRequestState", objectId, out,
                       [state](SyncRequest& request) { request.state = state; });
}

bool SyncStates::SetSyncRequestSupervisor(DWORD objectId,
                                          std::shared_ptr<SyncSupervisor> supervisor,
                                          SyncRequest& out) {
  return ChangeRequest(
      "SyncStates::SetSyncRequestSupervisor", objectId, out,
      [&supervisor](SyncRequest& request) { request.supervisor = std::move(supervisor); });
}

bool SyncStates::IncrementSyncRequestTries(DWORD objectId, SyncRequest& out) {
  return ChangeRequest("SyncStates::IncrementSyncRequestTries", objectId, out,
                       [](SyncRequest& request) { ++request.tries; });
}

DWORD SyncStates::GetActiveClients() {
  QueueLock lock(m_queueMutex, u"SyncStates::GetActiveClients()");
  DWORD clients = 0;
  for (const SyncRequest& request : m_requests) {
    if (request.IsUnfinished()) clients |= request.clients;
  }
  return clients;
}

// Measures finished records, BadAuth among them, against the total; canceled and unlockable ones
// count in neither. The guess keeps the figure low before widgets are queued: for a sync of
// everything with 2 of 5 done it gives 2 * 100 / 25 = 8, not 40, and for a category 2 * 100 / 10 =
// 20.
int SyncStates::GetCompletionPct() {
  QueueLock lock(m_queueMutex, u"SyncStates::GetCompletionPct()");
  int total = 0;
  int done = 0;
  int widgets = 0;
  for (const SyncRequest& request : m_requests) {
    // Counted before the skip below, so even a canceled widget shows that widgets have arrived and
    // ends the guessing.
    if (GetObjectKind(request.objectId) == OBJKIND_WIDGET) ++widgets;
    if (request.state == SyncRequest::kCanceled || request.state == SyncRequest::kUnlockable) {
      continue;
    }
    ++total;
    if (request.state == SyncRequest::kDone || request.state == SyncRequest::kBadAuth) ++done;
  }
  if (total == 0) return 0;
  if (widgets == 0) {
    // The widgets of a sync of everything or of a category are still to
    // come: their share is guessed.
    const DWORD init = m_initObject.load();
    if (init == OBJID_EVERYTHING) {
      total += 20;
    } else if (GetObjectKind(init) == OBJKIND_CATEGORY) {
      total += 5;
    }
  }
  return done * 100 / total;
}

// Only the state changes. The records stay in the list, where CheckSessionState finds them and
// answers kEndCanceled once nothing is queued.
void SyncStates::CancelRequestsFrom(DWORD clients) {
  QueueLock lock(m_queueMutex, u"SyncStates::CancelRequestsFrom()");
  for (SyncRequest& request : m_requests) {
    if (request.IsUnfinished()) request.state = SyncRequest::kCanceled;
  }
}

int SyncStates::CheckSessionState() {
  QueueLock lock(m_queueMutex, u"SyncStates::CheckSessionState()");
  bool queued = false;
  bool stopped = false;
  for (const SyncRequest& request : m_requests) {
    if (request.state == SyncRequest::kQueued) queued = true;
    if (request.state == SyncRequest::kCanceled || request.state == SyncRequest::kBadAuth) {
      stopped = true;
    }
  }
  lock.Release();
  // 0 equals kEndNone, which EndSession takes as nothing to end, so the result can serve directly
  // as its reason.
  if (queued) return 0;
  return stopped ? kEndCanceled : kEndSuccess;
}

void SyncStates::RecordSyncInitiator(DWORD objectId, DWORD clients) {
  QueueLock lock(m_queueMutex, u"SyncStates::RecordSyncInitiator()");
  const DWORD init = m_initObject.load();
  // A later object of equal or greater rank replaces the earlier one, and with an empty list any
  // object does. After a category (4), a widget (3) leaves it in place, but a second category
  // takes over.
  if (InitialSyncRequestBigness(objectId) >= InitialSyncRequestBigness(init) ||
      m_requests.empty()) {
    ServiceLog(
        2,
        u"Sync--> SyncStates::RecordSyncInitiator() setting init_obj_ to 0x%08lx, client id 0x%lx",
        objectId, clients);
    m_initObject = objectId;
  }
  m_initiators[objectId] |= clients;
}

void SyncStates::GetSyncInitiators(std::map<DWORD, DWORD>& out) {
  QueueLock lock(m_queueMutex, u"SyncStates::GetSyncInitiators()");
  out = m_initiators;
}

void SyncStates::AddWatcherQueue(const std::u16string& name) {
  QueueLock lock(m_queueMutex, u"SyncStates::AddWatcherQueue()");
  m_watchers.insert(name);
}

void SyncStates::RemoveWatcherQueue(const std::u16string& name) {
  QueueLock lock(m_queueMutex, u"SyncStates::RemoveWatcherQueue()");
  m_watchers.erase(name);
}

void SyncStates::GetWatcherQueuesFor(DWORD clients, std::set<std::u16string>& out) {
  QueueLock lock(m_queueMutex, u"SyncStates::GetWatcherQueues()");
  out = m_watchers;
}

std::vector<SyncRequest> SyncStates::GetRequests() {
  QueueLock lock(m_queueMutex, u"SyncStates::GetRequests()");
  return m_requests;
}

// Copies the record under the mutex and sends after releasing it, so slow queue writes do not
// block the command loop. An id no longer in the list is passed over silently.
void SyncStates::ReportProgress(int percent, DWORD objectId) {
  SyncRequest request;
  bool found = false;
  {
    QueueLock lock(m_queueMutex, u"SyncStates::ReportProgress()");
    const int at = FindLocked(objectId);
    if (at >= 0) {
      request = m_requests[at];
      found = true;
    }
  }
  if (found) ReportProgress2(objectId, request.clients, percent, kSyncing, m_msgQueueCache.load());
}

void SyncStates::EndSession(int reason, bool clear, bool report, MsgQueueCache* cache, LONG error,
                            LONG sysError) {
  Scoper scope("SyncStates::EndSession()");
  ServiceLog(
      3,
      u"Sync--> SyncStates::EndSession() reason: %d, do_clear_queue: %d, do_report: %d, mv_err: "
      u"%d, sys_err: %d",
      reason, clear ? 1 : 0, report ? 1 : 0, error, sysError);
  if (reason == kEndNone) return;

  DWORD clients = 0;
  // Whether anything but the removal of reply queues was asked for: a
  // client program that only closed its queue has not synced anything, and
  // the result of the last real session must stay for the screens.
  bool realWork = false;
  {
    QueueLock lock(m_queueMutex, u"SyncStates::EndSession()");
    for (const SyncRequest& request : m_requests) {
      if (request.objectId != OBJID_REMOVE_REPLY_QUEUE) realWork = true;
    }
    if (clear) {
      for (const SyncRequest& request : m_requests) clients |= request.clients;
      m_requests.clear();
      m_requestCount = 0;
    }
  }

  if (report) {
    const char* status = reason == kEndSuccess    ? kSuccess
                         : reason == kEndCanceled ? kCanceled
                                                  : kFailure;
    // The -1 pair leaves both error tags out of the reply; the codes go only to the stored result.
    SendRspMsgs(kProgress, clients, cache, status, "", OBJID_EVERYTHING, m_initObject.load(),
                reason == kEndSuccess ? 100 : 0, GetCompletionPct(), -1, -1);
    if (realWork) {
      StoreSetFinal(m_initObject.load(), static_cast<DWORD>(reason), static_cast<DWORD>(error),
                    static_cast<DWORD>(sysError));
    } else {
      TraceLog::Log(u"Sync--> SyncStates::EndSession() no request worked on: result kept", 3);
    }
  }

  // A second lock, because the replies above are sent without one. The initiator is forgotten
  // last, as the reply and the stored result still name it.
  QueueLock lock(m_queueMutex, u"SyncStates::EndSession()");
  m_initiators.clear();
  m_initObject = kNoObject;
}

// Empty text yields no element at all, which lets BuildRspMsg leave out optional fields.
std::string SyncStates::BuildTag(const char* name, const std::string& text) {
  if (text.empty()) return std::string();
  return std::string("<") + name + ">" + text + "</" + name + ">";
}

// 0 is a real value and is written; only negatives are left out.
std::string SyncStates::BuildTag2(const char* name, LONG value) {
  if (value < 0) return std::string();
  return BuildTag(name, std::to_string(value));
}

std::string SyncStates::BuildTag3(const char* name, DWORD value) {
  if (value == kNoObject) return std::string();
  std::string text;
  return BuildTag(name, FormatStringA(text, "0x%08lx", value));
}

std::string SyncStates::BuildRspMsg(const char* kind, const char* status, const char* cmd,
                                    DWORD objectId, DWORD initObject, LONG pctDone, LONG pctAll,
                                    LONG error, LONG sysError) {
  return std::string("<rsp>") + kind + BuildTag("cmd", cmd ? cmd : "") +
         BuildTag("status", status ? status : "") + BuildTag3("objid", objectId) +
         BuildTag3("initobj", initObject) + BuildTag2("pctdone", pctDone) +
         BuildTag2("pctall", pctAll) + BuildTag2("mverr", error) + BuildTag2("syserr", sysError) +
         "</rsp>";
}

bool SyncStates::SendRspMsg(const char* kind, HANDLE queue, const char* status, const char* cmd,
                            DWORD objectId, DWORD initObject, LONG pctDone, LONG pctAll, LONG error,
                            LONG sysError) {
  std::string text =
      BuildRspMsg(kind, status, cmd, objectId, initObject, pctDone, pctAll, error, sysError);
  if (TraceLog::GetLogLevel() >= 4) {
    std::u16string wide;
    std::u16string line;
    TraceLog::Log(
        FormatString(line, u"Sync--> SyncStates::SendRspMsg(%s)", NarrowToWide(wide, text.c_str())),
        4);
  }
  // The length takes in the closing zero, so the reader receives a terminated string. A wait of 0
  // makes a full queue fail at once instead of holding up the sync.
  if (!WriteMsgQueue(queue, text.data(), static_cast<DWORD>(text.size() + 1), 0, 0)) {
    TraceLog::LogError(u"Sync--> SyncStates::SendRspMsg() error", GetLastError());
    return false;
  }
  return true;
}

bool SyncStates::SendRspMsgs(const char* kind, DWORD clients, MsgQueueCache* cache,
                             const char* status, const char* cmd, DWORD objectId, DWORD initObject,
                             LONG pctDone, LONG pctAll, LONG error, LONG sysError) {
  ServiceLog(4, u"Sync--> SyncStates::SendRspMsgs(0x%08x)", objectId);
  std::set<std::u16string> watchers;
  GetWatcherQueuesFor(clients, watchers);
  bool all = true;
  // A failed write does not stop the others. Without watchers the result is true, even with a null
  // cache, because the cache is looked at only inside the loop.
  for (const std::u16string& name : watchers) {
    if (cache == nullptr) return false;
    if (!SendRspMsg(kind, cache->GetMsgQueueFor(name), status, cmd, objectId, initObject, pctDone,
                    pctAll, error, sysError)) {
      all = false;
    }
  }
  return all;
}

void SyncStates::ReportProgress2(DWORD objectId, DWORD clients, int percent, const char* status,
                                 MsgQueueCache* cache) {
  if (cache == nullptr) {
    TraceLog::Log(u"Sync--> SyncStates::ReportProgress() msg_queue_cache_ is NULL", 1);
    throw MVException(MVERR_REPLY_READ, 0);
  }
  const int all = GetCompletionPct();
  std::set<std::u16string> watchers;
  GetWatcherQueuesFor(clients, watchers);
  for (const std::u16string& name : watchers) {
    HANDLE queue = cache->GetMsgQueueFor(name);
    ServiceLog(3, u"Sync--> SyncStates::ReportProgress() reporting progress (%d, %d) to [%s] (%p)",
               percent, all, name.c_str(), queue);
    // The result is not used: a watcher whose queue is full misses this report, and the rest still
    // get theirs.
    SendRspMsg(kProgress, queue, status, nullptr, objectId, m_initObject.load(), percent, all, -1,
               -1);
  }
}
