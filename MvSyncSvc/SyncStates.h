// The sync service's request queue and the state of one sync session: the
// requests by object id in priority order, the objects that started the
// session and their clients, the reply queues that watch it, the completion
// percentage, and the end of the session with its stored result.
//
// Both of the service's threads call in: the command loop adds and cancels
// requests and changes the watchers, the sync thread takes and updates
// requests and ends sessions. Every member is guarded by one unnamed mutex,
// taken for at most 5 s (MVException 53 when it is not had); replies are
// written without holding it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MvSyncSvc/SyncRequest.h"
#include "ce/types.h"
#include "sync/SyncProtocol.h"

class MsgQueueCache;

class SyncStates {
 public:
  static constexpr DWORD kQueueLockWaitMs = 5000;
  static constexpr DWORD kNoObject = 0xFFFFFFFF;
  // The session's end reasons.
  static constexpr int kEndNone = 0;
  static constexpr int kEndSuccess = 1;
  static constexpr int kEndCanceled = 2;
  static constexpr int kEndFailure = 3;
  // Reply kinds and statuses.
  static constexpr const char* kAck = sync_protocol::kAckKind;
  static constexpr const char* kProgress = sync_protocol::kProgressKind;
  static constexpr const char* kSyncing = sync_protocol::kSyncingWord;
  static constexpr const char* kSuccess = sync_protocol::kSuccessWord;
  static constexpr const char* kFailure = sync_protocol::kFailureWord;
  static constexpr const char* kCanceled = sync_protocol::kCanceledWord;

  // MVException 52 when the mutex or the event cannot be made.
  SyncStates();
  // Ends the session: the list emptied, nothing reported.
  virtual ~SyncStates();
  SyncStates(const SyncStates&) = delete;
  SyncStates& operator=(const SyncStates&) = delete;

  // A running request's progress, to every watcher.
  virtual void ReportProgress(int percent, DWORD objectId);
  // Queues one record, or merges it into the record of the same id (see
  // the .cpp). Ids 0, categories and widget content are never queued.
  virtual void AddSyncRequest(DWORD objectId, DWORD clients, bool resetState, bool automatic);

  // The id of the next record in state (the highest priority, the newest
  // among equals); 0 when none is. Blocks while the list is empty, waking
  // every waitMs to look again.
  DWORD GetNextSyncRequest(SyncRequest::State state, DWORD waitMs);
  // Each acts on the first record with the id and copies it out; false
  // (logged) when there is none.
  bool GetSyncRequest(DWORD objectId, SyncRequest& out);
  bool SetSyncRequestState(DWORD objectId, SyncRequest::State state, SyncRequest& out);
  bool SetSyncRequestSupervisor(DWORD objectId, std::shared_ptr<SyncSupervisor> supervisor,
                                SyncRequest& out);
  bool IncrementSyncRequestTries(DWORD objectId, SyncRequest& out);

  // The client bits of the requests not yet finished.
  DWORD GetActiveClients();
  int GetCompletionPct();
  // Every request not yet finished becomes Canceled, whoever asked for it.
  void CancelRequestsFrom(DWORD clients);
  // 0 while a request is Queued; else 2 when one is Canceled or BadAuth;
  // else 1.
  int CheckSessionState();
  void RecordSyncInitiator(DWORD objectId, DWORD clients);
  void GetSyncInitiators(std::map<DWORD, DWORD>& out);
  void AddWatcherQueue(const std::u16string& name);
  void RemoveWatcherQueue(const std::u16string& name);
  // The whole watcher set; the client bits do not narrow it.
  void GetWatcherQueuesFor(DWORD clients, std::set<std::u16string>& out);

  // Ends the session (reason 0 ends nothing): empties the list when clear
  // is set, reports the end to the watchers and stores the final result
  // when report is set, and forgets the initiators. A session that only
  // dropped reply queues leaves the stored result of the last real one.
  void EndSession(int reason, bool clear, bool report, MsgQueueCache* cache, LONG error,
                  LONG sysError);

  // Replies.
  static std::string BuildTag(const char* name, const std::string& text);
  static std::string BuildTag2(const char* name, LONG value);
  static std::string BuildTag3(const char* name, DWORD value);
  // The whole reply text.
  static std::string BuildRspMsg(const char* kind, const char* status, const char* cmd,
                                 DWORD objectId, DWORD initObject, LONG pctDone, LONG pctAll,
                                 LONG error, LONG sysError);
  // Writes without waiting; false (logged) when the write fails.
  static bool SendRspMsg(const char* kind, HANDLE queue, const char* status, const char* cmd,
                         DWORD objectId, DWORD initObject, LONG pctDone, LONG pctAll, LONG error,
                         LONG sysError);
  // To every watcher through cache; true when every write succeeded.
  bool SendRspMsgs(const char* kind, DWORD clients, MsgQueueCache* cache, const char* status,
                   const char* cmd, DWORD objectId, DWORD initObject, LONG pctDone, LONG pctAll,
                   LONG error, LONG sysError);
  // A Progress reply with the session's percentage to every watcher;
  // MVException 54 without a cache.
  void ReportProgress2(DWORD objectId, DWORD clients, int percent, const char* status,
                       MsgQueueCache* cache);

  static int SyncPriority(const SyncRequest& request);
  static int InitialSyncRequestBigness(DWORD objectId);

  // The sync thread's reply cache, through which progress reports go.
  void SetMsgQueueCache(MsgQueueCache* cache) { m_msgQueueCache = cache; }
  MsgQueueCache* GetMsgQueueCache() const { return m_msgQueueCache; }
  DWORD GetInitObject() const { return m_initObject.load(); }
  size_t GetRequestCount() const { return m_requestCount.load(); }
  // Ids and states from the front (lowest priority) to the back.
  std::vector<SyncRequest> GetRequests();

 private:
  // Index of the first record with the id, or -1; under the lock.
  int FindLocked(DWORD objectId) const;
  bool ChangeRequest(const char* operation, DWORD objectId, SyncRequest& out,
                     const std::function<void(SyncRequest&)>& change);
  void LogQueueLocked();

  std::set<std::u16string> m_watchers;
  std::vector<SyncRequest> m_requests;
  HANDLE m_queueMutex = nullptr;
  HANDLE m_requestEvent = nullptr;
  std::atomic<MsgQueueCache*> m_msgQueueCache{nullptr};
  std::map<DWORD, DWORD> m_initiators;
  std::atomic<DWORD> m_initObject{kNoObject};
  std::atomic<size_t> m_requestCount{0};
};
