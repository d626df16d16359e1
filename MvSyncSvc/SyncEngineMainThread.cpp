// The command loop: the service's main thread.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncCommand.h"
#include "MvSyncSvc/SyncEngine.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "sync/SyncProtocol.h"

namespace {

HANDLE CreateCommandQueue(bool read = true) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = SyncEngine::kCommandBytes;
  options.bReadAccess = read ? TRUE : FALSE;
  return CreateMsgQueue(SyncEngine::kCommandQueueName, &options);
}

// The message as text, to its first zero byte; a message that fills the
// buffer without one is cut there.
std::string MessageText(const char* buffer, DWORD read) {
  return std::string(buffer, strnlen(buffer, read));
}

// Whether a read message is a command to handle: not empty, not starting
// with a zero byte and no alert.
bool IsCommand(const char* buffer, DWORD read, DWORD flags) {
  return read > 0 && buffer[0] != '\0' && (flags & MSGQUEUE_MSGALERT) == 0;
}

// Whether a client still reads its reply queue.
bool IsReplyQueueRead(const std::u16string& name) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = sync_protocol::kMaxMessageBytes;
  options.bReadAccess = FALSE;
  HANDLE queue = CreateMsgQueue(name.c_str(), &options);
  if (queue == nullptr) return false;
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  const bool read = GetMsgQueueInfo(queue, &info) && info.wNumReaders > 0;
  CloseMsgQueue(queue);
  return read;
}

}  // namespace

int SyncEngine::MainThread(bool& restart) {
  Scoper scope("SyncEngine::MainThread()");
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
  m_mainTracking.SetThreadId(GetCurrentThreadId());
  m_restart = &restart;

  m_syncThread = CreateThread(nullptr, 0, SyncThread, this, 0, nullptr);
  if (m_syncThread == nullptr) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"Sync--> SyncEngine::MainThread() error creating sync thread", error);
    throw MVException(MVERR_SYNC_THREAD_START, static_cast<LONG>(error));
  }
  m_commandQueue = CreateCommandQueue();
  if (m_commandQueue == nullptr) {
    TraceLog::LogError(u"Sync--> SyncEngine::MainThread() error creating message queue",
                       GetLastError());
    return 1;
  }
  ServiceLog(3, u"Sync--> SyncEngine::MainThread() created new incoming queue %p for [%s]",
             m_commandQueue, kCommandQueueName);
  // A client that started this copy waits for it no longer: what it writes
  // now is read.
  if (HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, sync_protocol::kServiceReadyEventName)) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  HANDLE isSyncingMutex = CreateMutexW(nullptr, FALSE, kIsSyncingMutexName);
  if (isSyncingMutex == nullptr) {
    const DWORD error = GetLastError();
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(error));
  }

  int failedReads = 0;
  bool published = false;
  DWORD lastClientsWrite = GetTickCount();
  DWORD lastScheduleCheck = 0;
  restart = true;
  char buffer[kCommandBytes];

  while (!m_sessionEnded) {
    m_mainTracking.Touch();
    m_syncTracking.CheckForTimeout(kSyncThreadTimeoutMs);

    buffer[0] = '\0';
    DWORD read = 0;
    DWORD flags = 0;
    if (ReadMsgQueue(m_commandQueue, buffer, sizeof(buffer), &read, kCommandReadMs, &flags)) {
      failedReads = 0;
      if (IsCommand(buffer, read, flags) && !ProcessMsg(MessageText(buffer, read))) break;
    } else {
      const DWORD error = GetLastError();
      if (error == ERROR_INSUFFICIENT_BUFFER) {
        // Longer than any command: taken from the queue and dropped.
        TraceLog::Log(u"Sync--> SyncEngine::MainThread() over-long message ignored", 1);
      } else if (error != ERROR_TIMEOUT) {
        TraceLog::LogError(u"Sync--> SyncEngine::MainThread() error reading message", error);
        if (++failedReads >= kMostFailedReads) {
          TraceLog::Log(u"Sync--> SyncEngine::MainThread() 3 straight ReadMsgQueue() failures", 2);
          break;
        }
        Sleep(kFailedReadPauseMs);
        CloseMsgQueue(m_commandQueue);
        m_commandQueue = CreateCommandQueue();
        Sleep(kFailedReadPauseMs);
        if (m_commandQueue == nullptr) {
          TraceLog::LogError(u"Sync--> SyncEngine::MainThread() error creating message queue",
                             GetLastError());
        }
      }
    }

    const DWORD now = GetTickCount();
    if (m_isSyncing && m_cancelling && now - m_cancelStart > kCancelTimeoutMs) {
      ServiceLog(2,
                 u"Sync--> SyncEngine::MainThread() timing out at %ld due to cancelling(%d), "
                 u"cancelstart(%ld), phasestart(%ld), phasetime(%ld)",
                 now, m_cancelling ? 1 : 0, m_cancelStart.load(), m_phaseStart.load(),
                 m_phaseTimeout.load());
      break;
    }

    if (m_isSyncing != published) {
      published = m_isSyncing;
      if (published) {
        const DWORD wait = WaitForSingleObject(isSyncingMutex, kIsSyncingWaitMs);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
          TraceLog::Log(u"Sync--> SyncEngine::MainThread() locking is_syncing_mutex", 2);
        } else {
          TraceLog::Log(u"Sync--> SyncEngine::MainThread() unable to lock is_syncing_mutex", 2);
        }
      } else if (ReleaseMutex(isSyncingMutex)) {
        TraceLog::Log(u"Sync--> SyncEngine::MainThread() unlocking is_syncing_mutex", 2);
      } else {
        TraceLog::LogError(u"Sync--> SyncEngine::MainThread() error unlocking is_syncing_mutex",
                           GetLastError());
      }
    }

    if (published && now - lastClientsWrite > kSyncingClientsEveryMs) {
      const DWORD clients = GetActiveClients();
      try {
        RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(kSyncingClientsValue, clients);
      } catch (const MVException& e) {
        // A full store: the clients ask IsSyncing instead; the sync goes on.
        TraceLog::LogException(u"Sync--> SyncEngine::MainThread() could not write SyncingClients",
                               static_cast<LONG>(e.GetCode()), e.GetSysError());
      }
      lastClientsWrite = now;
      if (m_isSyncing) SystemIdleTimerReset();
    }

    if (lastScheduleCheck == 0 || now - lastScheduleCheck > kScheduleCheckEveryMs) {
      lastScheduleCheck = now == 0 ? 1 : now;
      CheckScheduleAndUsageLog();
    }
  }

  TraceLog::Log(u"Sync--> SyncEngine::MainThread() Shutting down MVSyncSvc", 2);
  // Closing the handle would not give up the ownership this thread holds.
  if (published) ReleaseMutex(isSyncingMutex);
  CloseHandle(isSyncingMutex);
  if (restart) {
    HandOverCommands();
  } else if (!m_handedOver.empty()) {
    ServiceLog(2, u"Sync--> SyncEngine::MainThread() %d kept commands dropped on Exit",
               static_cast<int>(m_handedOver.size()));
  }
  m_restart = nullptr;
  return 0;
}

void SyncEngine::HandOverCommands() {
  Scoper scope("SyncEngine::HandOverCommands()");
  m_closing = true;
  char buffer[kCommandBytes];
  // Bounded, so that no program writing on and on keeps the copy from
  // ending; what is not read stays in the queue for the fresh copy.
  for (int reads = 0; reads < kMostHandedOver; ++reads) {
    DWORD read = 0;
    DWORD flags = 0;
    if (m_commandQueue == nullptr ||
        !ReadMsgQueue(m_commandQueue, buffer, sizeof(buffer), &read, 0, &flags)) {
      if (m_commandQueue != nullptr && GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      break;
    }
    // Exit among them: the service ends for good, and so do the commands.
    if (IsCommand(buffer, read, flags) && !ProcessMsg(MessageText(buffer, read))) {
      ServiceLog(2, u"Sync--> SyncEngine::HandOverCommands() %d kept commands dropped on Exit",
                 static_cast<int>(m_handedOver.size()));
      return;
    }
  }
  // The clients registered with this copy hear the sessions of the fresh
  // one too, whoever asks for them: their registrations go first, for every
  // reply queue a client still reads.
  std::set<std::u16string> watchers;
  GetWatcherQueuesFor(0, watchers);
  std::vector<std::string> commands;
  for (const std::u16string& name : watchers) {
    if (!IsReplyQueueRead(name)) continue;
    std::string queue;
    WideToNarrow(queue, name.c_str());
    commands.push_back(
        sync_protocol::BuildCommand(sync_protocol::kRegQueueWord, 0, queue.c_str(), 0));
  }
  commands.insert(commands.end(), m_handedOver.begin(), m_handedOver.end());
  if (commands.empty()) return;
  HANDLE writer = CreateCommandQueue(false);
  int kept = 0;
  for (const std::string& text : commands) {
    if (writer != nullptr && WriteMsgQueue(writer, const_cast<char*>(text.c_str()),
                                           static_cast<DWORD>(text.size() + 1), 0, 0)) {
      ++kept;
    } else {
      TraceLog::LogError(u"Sync--> SyncEngine::HandOverCommands() could not put a command back",
                         GetLastError());
    }
  }
  if (writer != nullptr) CloseMsgQueue(writer);
  ServiceLog(2, u"Sync--> SyncEngine::HandOverCommands() %d commands left for the fresh copy",
             kept);
}

void SyncEngine::ReleaseCommandQueue(bool freshCopyStarted) {
  if (m_commandQueue == nullptr) return;
  // The queue lives while a handle is open: this one keeps what waits in
  // it until the fresh copy has opened the queue for reading too.
  const DWORD start = GetTickCount();
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  while (freshCopyStarted && GetMsgQueueInfo(m_commandQueue, &info) && info.wNumReaders < 2 &&
         GetTickCount() - start < kHandOverWaitMs) {
    Sleep(kHandOverPollMs);
  }
  CloseMsgQueue(m_commandQueue);
  m_commandQueue = nullptr;
}

void SyncEngine::CheckScheduleAndUsageLog() {
  if (ScheduleNextSync()) {
    UserActivityLog("", "bg sync all", "", "", "");
    StartSyncAll();
  }
  const uint64_t last = GetLastAdLogSyncTime();
  if (last == 0) {
    // The first upload follows a day after the first check.
    SetCurrentAdLogSyncTime();
    return;
  }
  // Unsigned: a clock set back makes the difference huge, and uploads.
  if (UtcFileTimeNow() - last > kUsageLogUploadEvery) {
    SetCurrentAdLogSyncTime();
    AddSyncRequest(MakeObjID(0, OBJKIND_USAGE_LOG), 0, Origin::kClient, Level::kInserted);
  }
}

bool SyncEngine::ProcessMsg(const std::string& text) {
  Scoper scope("SyncEngine::ProcessMsg()");
  std::u16string wide;
  NarrowToWide(wide, text.c_str());
  ServiceLog(4, u"Sync--> SyncEngine::ProcessMsg(%s)", wide.c_str());

  // Any program can write to the queue: a message that is no command of a
  // client is logged and left, and the service goes on.
  SyncCommand command;
  switch (command.Read(text)) {
    case SyncCommand::Parse::kOk:
      break;
    case SyncCommand::Parse::kMalformed:
      ServiceLog(1, u"Sync--> SyncEngine::ProcessMsg(): malformed msg [%s]", wide.c_str());
      return true;
    case SyncCommand::Parse::kBadReplyQueue:
      ServiceLog(1, u"Sync--> SyncEngine::ProcessMsg(): no client reply queue in msg [%s]",
                 wide.c_str());
      return true;
  }

  // Handled wholly before the session's end or wholly after it.
  std::lock_guard<std::mutex> gate(m_sessionGate);
  const int number = command.GetNumber();
  if ((m_closing || m_sessionEnded) && number != sync_protocol::kIsSyncing &&
      number != sync_protocol::kExit && number != 0) {
    ServiceLog(3, u"Sync--> SyncEngine::ProcessMsg() kept for the fresh copy [%s]", wide.c_str());
    m_handedOver.push_back(text);
    return true;
  }

  HANDLE reply = nullptr;
  try {
    reply = m_mainCache.GetMsgQueueFor(command.replyQueue);
  } catch (const MVException&) {
    ServiceLog(1, u"Sync--> SyncEngine::ProcessMsg(): reply queue not opened for msg [%s]",
               wide.c_str());
    return true;
  }
  if (command.word.empty()) {
    ServiceLog(1, u"Sync--> SyncEngine::ProcessMsg() unable to find command in msg [%s]",
               wide.c_str());
    return true;
  }

  switch (number) {
    case sync_protocol::kSync:
      m_cancelling = false;
      AddSyncRequest(command.objectId, command.clientId, Origin::kClient, Level::kTopLevel);
      break;
    case sync_protocol::kIsSyncing: {
      const bool syncing = m_isSyncing && (command.objectId == OBJID_EVERYTHING ||
                                           m_currentObject == command.objectId);
      SendRspMsg(kAck, reply, syncing ? kSuccess : kFailure, sync_protocol::kIsSyncingWord,
                 command.objectId, kNoObject, -1, -1, -1, -1);
      break;
    }
    case sync_protocol::kStop:
      if (command.objectId != OBJID_EVERYTHING) {
        m_cancelStart = GetTickCount();
        m_cancelling = true;
      }
      CancelRequestsFrom(command.clientId);
      break;
    case sync_protocol::kRegQueue:
      AddWatcherQueue(command.replyQueue);
      break;
    case sync_protocol::kCloseQueue:
      m_mainCache.RemoveMsgQueue(command.replyQueue);
      SyncStates::AddSyncRequest(OBJID_REMOVE_REPLY_QUEUE, 0, false, false);
      RemoveWatcherQueue(command.replyQueue);
      break;
    case sync_protocol::kExit:
      m_cancelling = true;
      if (m_restart != nullptr) *m_restart = false;
      return false;
    default: {
      std::u16string word;
      ServiceLog(1, u"Sync--> SyncEngine::ProcessMsg(): unknown sync service command [%s]",
                 NarrowToWide(word, command.word.c_str()));
      break;
    }
  }
  return true;
}
