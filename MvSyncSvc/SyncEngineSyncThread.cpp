// The sync thread: takes one request at a time and drives its supervisor
// phase by phase under the object's write lock.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncEngine.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/seh.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/ProgramVersion.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "model/MirevoData.h"

namespace {

// Exit code for a C++ exception that gets out of a whole pass. A structured exception ends the
// process with its own code, and an unknown exception inside a phase ends it with 0.
constexpr int kExitCodeCrash = 42;
constexpr DWORD kFirstWaitMs = 1000;
constexpr DWORD kWaitStepMs = 500;
// While a session that has ended waits for its process to go.
constexpr DWORD kEndedPauseMs = 200;

}  // namespace

// Thread entry, with the engine as its parameter. C++ exceptions are dealt with inside
// SyncThreadLoop, so this outer layer is for structured ones: they are reported first, then the
// process exits with the exception's own code, for example 0xC0000005 for an access violation.
DWORD WINAPI SyncEngine::SyncThread(LPVOID parameter) {
  SyncEngine* engine = static_cast<SyncEngine*>(parameter);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  CE_SEH_TRY { engine->SyncThreadLoop(); }
  CE_SEH_EXCEPT(pointers) {
    ReportStructuredException("Sync--> SyncEngine::SyncThread()", pointers);
    ExitProcess(pointers->ExceptionRecord->ExceptionCode);
  }
  CE_SEH_END
  return 0;
}

bool SyncEngine::StopSyncThread(DWORD waitMs) {
  // Set before anything else, since the loop, the passes and the phase handlers test this flag to
  // leave quietly instead of recording a failure or ending the process.
  m_stopping = true;
  if (m_syncThread == nullptr) return true;
  TerminateThread(m_syncThread, 0);
  // True means the thread handle was signalled within waitMs. With no thread created the answer is
  // true at once, without a wait.
  return WaitForSingleObject(m_syncThread, waitMs) == WAIT_OBJECT_0;
}

void SyncEngine::SyncThreadLoop() {
  // The cache lives on this thread's stack, so the pointer registered here has to be cleared
  // before the function returns. The breaks out of the catch blocks lead to that same clearing
  // line.
  MsgQueueCache cache;
  SetMsgQueueCache(&cache);
  // Outlives the single pass, because one pass decides the order of the next: once a sync has
  // succeeded, refused requests are looked for first.
  bool completed = false;
  while (!m_stopping) {
    try {
      SyncPass(cache, completed);
    } catch (const MVException& e) {
      // An exception during a stop is taken as part of the stop. Otherwise the log is saved
      // through SendToLogger before ExitProcess, as nothing after that call runs.
      if (m_stopping) break;
      LogException(u"Sync--> SyncEngine::SyncThread(): !!!!! catastrophic exception", e);
      SendToLogger(kLoggerSave, true, true);
      ExitProcess(kExitCodeCrash);
    } catch (...) {
      if (m_stopping) break;
      TraceLog::Log(u"Sync--> SyncEngine::SyncThread(): !!!!! unknown exception", 1);
      SendToLogger(kLoggerSave, true, true);
      ExitProcess(kExitCodeCrash);
    }
  }
  SetMsgQueueCache(nullptr);
}

void SyncEngine::SyncPass(MsgQueueCache& cache, bool& completed) {
  if (m_sessionEnded) {
    // The session is over: the process goes, and a fresh one takes what
    // comes next.
    Sleep(kEndedPauseMs);
    return;
  }
  // States are tried in this order and the first hit wins. Without a success since the last
  // refusal the order is Queued, Locked, and requests in BadAuth are left alone; after one it is
  // BadAuth, Queued, Locked. Locked comes last to give the holder of the lock time to finish.
  std::vector<SyncRequest::State> order;
  if (completed) order.push_back(SyncRequest::kBadAuth);
  order.push_back(SyncRequest::kQueued);
  order.push_back(SyncRequest::kLocked);

  // The pause covers the look for a request, which may wait up to kNextRequestWaitMs for more than
  // one state in turn. Touch resumes the tracking once the look is over, before any work starts.
  m_syncTracking.Pause();
  DWORD objectId = 0;
  SyncRequest::State foundIn = SyncRequest::kQueued;
  for (SyncRequest::State state : order) {
    objectId = GetNextSyncRequest(state, kNextRequestWaitMs);
    if (m_stopping) return;
    if (objectId != 0) {
      foundIn = state;
      break;
    }
  }
  m_syncTracking.Touch();
  m_mainTracking.CheckForTimeout(kMainThreadTimeoutMs);

  if (objectId == 0) {
    TraceLog::Log(u"Sync--> SyncEngine::SyncThread() next sync request returned NULL", 3);
    const DWORD init = GetInitObject();
    const DWORD initKind = GetObjectKind(init);
    // Begins the wait for follow-up requests once, and just for sessions started by everything, a
    // category or a user. After an expansion m_expanded is set and the follow-up requests are
    // already in the list, so no wait begins.
    if (m_isSyncing && !m_expanded && !m_waiting &&
        (init == OBJID_EVERYTHING || initKind == OBJKIND_CATEGORY || initKind == OBJKIND_USER)) {
      TraceLog::Log(u"Sync--> SyncEngine::SyncThread() beginning to wait for more requests", 3);
      m_waiting = true;
      m_waitStart = GetTickCount();
      Sleep(kFirstWaitMs);
    }
    // The pass that begins the wait sleeps 1000 ms and, if the limit has not run out by then, 500
    // ms more; later empty passes sleep 500 ms. When the limit is over, or no wait was begun, the
    // session ends, unless the list holds no request at all.
    if (m_waiting && GetTickCount() - m_waitStart <= kMoreRequestsWaitMs) {
      Sleep(kWaitStepMs);
    } else if (GetRequestCount() != 0) {
      EndIdleSession(cache);
    }
    return;
  }
  WorkOn(objectId, foundIn, cache, completed);
}

// The session state is worked out while the gate is held, so that checking and ending are one step
// for others that take m_sessionGate.
void SyncEngine::EndIdleSession(MsgQueueCache& cache) {
  std::lock_guard<std::mutex> gate(m_sessionGate);
  // A request that came after the look for the next one keeps the session.
  EndSession(CheckSessionState(), true, true, &cache, -1, -1);
}

// Returns false when the cancel was withdrawn before the gate was taken. RunPhases then finds
// m_cancelling clear and goes on with the next phase as if nothing had happened.
bool SyncEngine::EndCanceledSession(MsgQueueCache& cache) {
  std::lock_guard<std::mutex> gate(m_sessionGate);
  // A Sync command may have taken the cancel back meanwhile.
  if (!m_cancelling) return false;
  TraceLog::Log(u"Sync--> SyncEngine::SyncThread() ending session on a Cancel", 2);
  EndSession(kEndCanceled, true, true, &cache, -1, -1);
  return true;
}

void SyncEngine::WorkOn(DWORD objectId, SyncRequest::State foundIn, MsgQueueCache& cache,
                        bool& completed) {
  Attempt attempt{objectId, {}, nullptr, cache, completed};
  // The search handed back just an id, so the record is fetched separately and may be gone by now;
  // then there is nothing to do.
  if (!GetSyncRequest(objectId, attempt.record)) return;
  ServiceLog(3, u"Sync--> SyncEngine::SyncThread() next sync request: 0x%08lx", objectId);

  // This id stands for a command, not for an object to sync: it closes the cached queues and is
  // marked Done without a lock, a supervisor or a new last sync time.
  if (objectId == OBJID_REMOVE_REPLY_QUEUE) {
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() marking remove request 0x%08lx Done",
               objectId);
    cache.CloseAll();
    SetSyncRequestState(objectId, SyncRequest::kDone, attempt.record);
    return;
  }

  HANDLE lock = LockForAttempt(attempt, foundIn);
  if (lock == nullptr) return;
  // Tries are counted up in OnPhaseError, so this stops a request that keeps failing. The lock is
  // already held here and has to be released on this path too.
  if (attempt.record.tries >= kMaxTries) {
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() reached retry limit for 0x%08lx", objectId);
    SetSyncRequestState(objectId, SyncRequest::kDone, attempt.record);
    StoreSetObjResult(objectId, kStoreCodeRetryLimit, 0);
    MirevoUserObject::WriteUnlock(lock);
    return;
  }

  SYSTEMTIME now = {};
  GetLocalTime(&now);
  // Written at the start of an attempt, whatever its outcome. The schedule compares this time with
  // its latest slot, so a failed attempt also uses up the slot: one made at 12:05 leaves the 12:00
  // slot no longer due.
  SetLastSyncTime(now);
  m_isSyncing = true;
  // A supervisor left in the record by an earlier attempt is carried on with; when it is null,
  // RunPhase gets a new one.
  attempt.supervisor = attempt.record.supervisor;
  RunPhases(attempt);
  MirevoUserObject::WriteUnlock(lock);
  // A session ended by this attempt (a failure, a cancel) takes nothing more.
  if (m_stopping || m_sessionEnded) return;
  FinishAttempt(attempt);
}

// Returns the lock, or null after moving the request on. The first busy lock turns a Queued
// request into Locked, which is looked for after the queued ones; a busy lock on a request found
// as Locked makes it Unlockable and stores a result. Neither counts as a try.
HANDLE SyncEngine::LockForAttempt(Attempt& attempt, SyncRequest::State foundIn) {
  const DWORD objectId = attempt.objectId;
  HANDLE lock = MirevoUserObject::WriteLock(objectId);
  if (lock != nullptr) return lock;
  ServiceLog(3, u"Sync--> SyncEngine::SyncThread() unable to lock object 0x%08lx", objectId);
  if (foundIn == SyncRequest::kLocked) {
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() marking 0x%08lx Unlockable", objectId);
    SetSyncRequestState(objectId, SyncRequest::kUnlockable, attempt.record);
    StoreSetObjResult(objectId, kStoreCodeLocked, 0);
  } else {
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() marking 0x%08lx Locked", objectId);
    SetSyncRequestState(objectId, SyncRequest::kLocked, attempt.record);
  }
  return nullptr;
}

// One round is one phase. The loop ends when the supervisor has no phase left, when an error sets
// attempt.stop, or on a cancel or stop. An MVException goes to OnPhaseError and may let the loop
// go on; another exception stores a result and ends the process.
void SyncEngine::RunPhases(Attempt& attempt) {
  while (!m_cancelling && !attempt.stop && !m_stopping) {
    try {
      if (!RunPhase(attempt)) break;
    } catch (const MVException& e) {
      if (m_stopping) break;
      OnPhaseError(attempt, e);
    } catch (...) {
      if (m_stopping) break;
      TraceLog::Log(u"Sync--> SyncEngine::SyncThread() unknown phase exception", 1);
      m_phaseType = SyncSupervisor::kPhaseNone;
      StoreSetObjResult(attempt.objectId, kStoreCodeNonMVFailure, 0);
      ExitProcess(0);
    }
    m_phaseType = SyncSupervisor::kPhaseNone;
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() PerformNextPhase() completed in %ld/%ld ticks",
               GetTickCount() - m_phaseStart, m_phaseTimeout.load());
    // A cancel that arrives during a phase is acted on here, between phases. If it was taken back,
    // the loop continues.
    if (m_cancelling && EndCanceledSession(attempt.cache)) break;
  }
}

// Returns false when the supervisor reports no further phase, which is the normal end of an
// attempt. Exceptions from the phase pass through to RunPhases.
bool SyncEngine::RunPhase(Attempt& attempt) {
  const DWORD objectId = attempt.objectId;
  m_syncTracking.Touch();
  m_mainTracking.CheckForTimeout(kMainThreadTimeoutMs);
  if (!attempt.supervisor) {
    ServiceLog(3, u"Sync--> SyncEngine::SyncThread() getting sync supervisor for 0x%08lx (try %d)",
               objectId, static_cast<int>(attempt.record.tries));
    // The supervisor is kept in the record as well as in the attempt, and the clients hear of the
    // object at 0 percent. This happens once per supervisor, not once per phase.
    attempt.supervisor = GetSyncSupervisorFor(objectId);
    SetSyncRequestSupervisor(objectId, attempt.supervisor, attempt.record);
    SendRspMsgs(kProgress, attempt.record.clients, &attempt.cache, kSyncing, nullptr, objectId,
                GetInitObject(), 0, GetCompletionPct(), -1, -1);
  }
  const int phase = attempt.supervisor->GetPhase();
  if (phase == SyncSupervisor::kPhaseFinished || phase == SyncSupervisor::kPhaseNone) return false;
  m_currentObject = objectId;
  m_phaseStart = GetTickCount();
  m_phaseTimeout = attempt.supervisor->GetPhaseTimeout();
  // The type goes in last, after the start and timeout that belong to it, and is set back to
  // kPhaseNone when the phase ends or throws.
  m_phaseType = phase;
  if (TraceLog::GetLogLevel() >= 3) {
    const ProgramVersion version = GetProgramVersion();
    std::u16string build;
    NarrowToWide(build, version.second);
    ServiceLog(3,
               u"Sync--> SyncEngine::SyncThread() about to perform phase type %d for 0x%08lx at "
               u"tick %ld with timeout %ld (build %s rev %d)",
               phase, objectId, m_phaseStart.load(), m_phaseTimeout.load(), build.c_str(),
               version.build);
  }
  // The phase gets the address of the cancel flag, not its value, so it can notice a cancel that
  // comes while it runs.
  attempt.supervisor->PerformNextPhase(this, objectId, &m_cancelling);
  return true;
}

void SyncEngine::OnPhaseError(Attempt& attempt, const MVException& e) {
  const DWORD objectId = attempt.objectId;
  const DWORD code = e.GetCode();
  const LONG sysError = e.GetSysError();
  LogException(u"Sync--> SyncEngine::SyncThread() phase exception", e);
  if (IsServerErrorCode(code)) {
    std::string text;
    std::u16string wide;
    FormatServerErrorCode(code, static_cast<DWORD>(sysError), text);
    ServiceLog(1, u"Sync--> SyncEngine::SyncThread() server code %s",
               NarrowToWide(wide, text.c_str()));
  }
  attempt.ok = false;
  m_phaseType = SyncSupervisor::kPhaseNone;
  IncrementSyncRequestTries(objectId, attempt.record);
  // Has to be read before the request is marked Done below, as it tells a first refusal from a
  // second. A request noted as Queued gets a sign-in and no failure message; one noted as BadAuth
  // gets the message and a stored result.
  const SyncRequest::State noted = attempt.record.state;
  const DWORD consequence = ClassifySyncError(code, static_cast<DWORD>(sysError), objectId);
  // A first refusal of the authorisation is taken again after the sign-in:
  // the watchers hear how that ends, not a failure before it.
  const bool retried = consequence == kSyncErrorSignIn && noted != SyncRequest::kBadAuth;
  if (!retried) {
    SendRspMsgs(kProgress, attempt.record.clients, &attempt.cache, kFailure, nullptr, objectId,
                GetInitObject(), -1, -1, static_cast<LONG>(code), sysError);
  }
  SetSyncRequestState(objectId, SyncRequest::kDone, attempt.record);
  ServiceLog(2, u"Sync--> SyncEngine::AddSyncRequest() error consequence: %d",
             static_cast<int>(consequence));
  switch (consequence) {
    // Leaves attempt.stop unset and keeps the supervisor, so RunPhases asks it for its next phase.
    // Since attempt.ok stays false, FinishAttempt reports no success at the end.
    case kSyncErrorIgnore:
      break;
    case kSyncErrorRecord:
      StoreSetObjResult(objectId, code, static_cast<DWORD>(sysError));
      attempt.stop = true;
      DropSupervisor(attempt);
      break;
    case kSyncErrorEndSession: {
      std::lock_guard<std::mutex> gate(m_sessionGate);
      EndSession(kEndFailure, true, true, &attempt.cache, static_cast<LONG>(code), sysError);
      attempt.stop = true;
      break;
    }
    case kSyncErrorSignIn:
    case kSyncErrorNoAccount:
    default:
      // A sign-in is queued; a refused request is taken again after it.
      if (consequence == kSyncErrorSignIn) {
        SetSyncRequestState(objectId, SyncRequest::kBadAuth, attempt.record);
      }
      // Clearing completed holds refused requests back until some request, such as the sign-in,
      // has succeeded. With ok and stop both set, FinishAttempt still expands the initiators of a
      // user object, but neither marks it Done nor reports it.
      attempt.completed = false;
      attempt.ok = true;
      if (consequence == kSyncErrorSignIn && noted == SyncRequest::kBadAuth) {
        TraceLog::Log(
            u"Sync--> SyncEngine::AddSyncRequest() killing sync of object on second bad auth", 2);
        StoreSetObjResult(objectId, code, static_cast<DWORD>(sysError));
      } else {
        ServiceLog(3, u"Sync--> SyncEngine::SyncThread() marking 0x%08lx Bad Auth", objectId);
        TraceLog::Log(u"Sync--> SyncEngine::AddSyncRequest() inserting session ID sync", 2);
        // Client bits of 0 mark this as the service's own request.
        SyncStates::AddSyncRequest(MakeObjID(0, OBJKIND_SESSION), 0, true, false);
      }
      attempt.stop = true;
      DropSupervisor(attempt);
      break;
  }
}

// The attempt and the record share ownership, so both references are dropped; a later attempt then
// starts with a new supervisor from its first phase.
void SyncEngine::DropSupervisor(Attempt& attempt) {
  ServiceLog(3, u"Sync--> SyncEngine::SyncThread() deleting supervisor for throwing 0x%08lx",
             attempt.objectId);
  attempt.supervisor.reset();
  SetSyncRequestSupervisor(attempt.objectId, nullptr, attempt.record);
}

void SyncEngine::FinishAttempt(Attempt& attempt) {
  const DWORD objectId = attempt.objectId;
  // Runs after the object's lock is released and before the request is marked Done, so requests
  // added by the expansion are in the list while this one still counts as unfinished.
  if (attempt.ok && GetObjectKind(objectId) == OBJKIND_USER) {
    TraceLog::Log(u"Sync--> SyncEngine::SyncThread() umbrella success", 2);
    std::map<DWORD, DWORD> initiators;
    GetSyncInitiators(initiators);
    for (const auto& [initiator, clients] : initiators) ExpandSync(initiator, clients);
    m_expanded = true;
  }
  if (attempt.stop || m_cancelling || !attempt.ok) return;
  ServiceLog(3, u"Sync--> SyncEngine::SyncThread() marking 0x%08lx Done", objectId);
  SetSyncRequestState(objectId, SyncRequest::kDone, attempt.record);
  StoreSetObjResult(objectId, 0, 0);
  ServiceLog(3, u"Sync--> SyncEngine::SyncThread() successfully completed sync of 0x%08lx",
             objectId);
  SendRspMsgs(kProgress, attempt.record.clients, &attempt.cache, kSyncing, nullptr, objectId,
              GetInitObject(), 100, GetCompletionPct(), -1, -1);
  // Lets the next pass look for refused requests first.
  attempt.completed = true;
  attempt.supervisor.reset();
  SetSyncRequestSupervisor(objectId, nullptr, attempt.record);
}

// Turns an initiating object into requests for the subscribed widgets of all users and profiles.
// Everything takes them all; a category takes those it contains. With a category of widgets A and
// B and subscriptions to B and C, B is requested and C is just logged with a minus sign. Other
// kinds of initiator add nothing.
void SyncEngine::ExpandSync(DWORD objectId, DWORD client) {
  Scoper scope("SyncEngine::ExpandSync()");
  const bool category = GetObjectKind(objectId) == OBJKIND_CATEGORY;
  if (objectId != OBJID_EVERYTHING && !category) return;
  ServiceLog(2,
             u"Sync--> SyncEngine::ExpandSync() expanding sync for initiating object 0x%08lx, "
             u"client id 0x%lx",
             objectId, client);
  MirevoData data;
  // Stays empty if the category is not among the stored ones, and then no widget is requested.
  std::vector<DWORD> categoryWidgets;
  if (category) {
    std::vector<Category> categories;
    data.GetCategories(categories);
    for (const Category& candidate : categories) {
      if (candidate.GetId() != objectId) continue;
      std::vector<Widget> widgets;
      data.GetWidgetsForCategory(objectId, widgets);
      std::u16string line = u"Sync--> SyncEngine::ExpandSync() enumerating category widgets: ";
      for (const Widget& widget : widgets) {
        categoryWidgets.push_back(widget.GetId());
        std::u16string entry;
        line += FormatString(entry, u"0x%08lx, ", widget.GetId());
      }
      TraceLog::Log(line.c_str(), 2);
    }
  }

  std::vector<User> users;
  data.GetUsers(users);
  for (const User& user : users) {
    std::vector<Profile> profiles;
    data.GetProfilesForUser(user.GetId(), profiles);
    for (const Profile& profile : profiles) {
      std::vector<Subscription> subscriptions;
      data.GetSubscriptionsForProfile(profile.GetId(), subscriptions);
      std::u16string line = u"Sync--> SyncEngine::ExpandSync() enumerating subscribed widgets: ";
      for (const Subscription& subscription : subscriptions) {
        const DWORD widget = subscription.GetWidgetID();
        std::u16string entry;
        if (category && std::find(categoryWidgets.begin(), categoryWidgets.end(), widget) ==
                            categoryWidgets.end()) {
          line += FormatString(entry, u"-0x%08lx, ", widget);
          continue;
        }
        line += FormatString(entry, u"+0x%08lx, ", widget);
        // A widget subscribed to in two profiles is passed on twice; duplicates are not filtered
        // here.
        AddSyncRequest(widget, client, Origin::kAutomatic, Level::kInserted);
      }
      TraceLog::Log(line.c_str(), 2);
    }
  }
  // These three belong to no subscription, so a category sync does not bring them in.
  if (objectId == OBJID_EVERYTHING) {
    AddSyncRequest(MakeObjID(0, OBJKIND_USAGE_LOG), client, Origin::kAutomatic, Level::kInserted);
    AddSyncRequest(MakeObjID(0, OBJKIND_ADS), client, Origin::kAutomatic, Level::kInserted);
    AddSyncRequest(MakeObjID(0, OBJKIND_UPDATE_CHECK), client, Origin::kAutomatic,
                   Level::kInserted);
  }
}
