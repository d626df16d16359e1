// The sync service's engine: the request bookkeeping of SyncStates with the
// command loop on the program's main thread (SyncEngine::MainThread) and
// the sync thread that works through the requests (SyncEngine::SyncThread).
//
// A process lives for one sync session: when the session ends the command
// loop ends, and the program starts a fresh copy of itself. The flags below
// are single words, each written by one thread and read by the other.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MvSyncSvc/MsgQueueCache.h"
#include "MvSyncSvc/SyncStates.h"
#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "ce/types.h"
#include "sync/SyncProtocol.h"

class MVException;
class MirevoData;
class SyncSupervisor;
class SyncSupervisorFactory;

class SyncEngine : public SyncStates {
 public:
  static constexpr const WCHAR* kCommandQueueName = sync_protocol::kCommandQueueName;
  static constexpr const WCHAR* kIsSyncingMutexName = sync_protocol::kIsSyncingMutexName;
  static constexpr const WCHAR* kSyncingClientsValue = sync_protocol::kSyncingClientsValue;
  static constexpr DWORD kCommandBytes = sync_protocol::kMaxMessageBytes;
  static constexpr DWORD kCommandReadMs = 500;
  static constexpr int kMostFailedReads = 3;
  static constexpr DWORD kFailedReadPauseMs = 1000;
  static constexpr DWORD kCancelTimeoutMs = 10000;
  static constexpr DWORD kIsSyncingWaitMs = 500;
  static constexpr DWORD kSyncingClientsEveryMs = 2000;
  static constexpr DWORD kScheduleCheckEveryMs = 120000;
  static constexpr uint64_t kUsageLogUploadEvery = 864000000000ull;  // one day in 100 ns
  static constexpr DWORD kSyncThreadTimeoutMs = 120000;
  static constexpr DWORD kMainThreadTimeoutMs = 10000;
  static constexpr DWORD kNextRequestWaitMs = 3333;
  static constexpr DWORD kMoreRequestsWaitMs = 5000;
  static constexpr DWORD kMaxTries = 3;
  // How long an ending copy keeps the command queue for the fresh copy.
  static constexpr DWORD kHandOverWaitMs = 5000;
  static constexpr DWORD kHandOverPollMs = 20;
  static constexpr int kMostHandedOver = 64;

  // Where a request comes from, and whether it starts a session's work.
  enum class Origin : bool { kClient = false, kAutomatic = true };
  enum class Level : bool { kInserted = false, kTopLevel = true };

  // Liveness of one thread, for the log only: a thread that has not
  // touched its record for longer than a time-out is reported (with its
  // scope stack), at most every five minutes.
  class ThreadTrackingInfo {
   public:
    static constexpr DWORD kReportEveryMs = 300000;
    explicit ThreadTrackingInfo(const WCHAR* name) : m_name(name) {}
    void SetThreadId(DWORD id) { m_threadId = id; }
    void Touch();
    bool CheckForTimeout(DWORD timeoutMs);
    void Pause() { m_paused = true; }

   private:
    std::atomic<DWORD> m_threadId{0};
    std::atomic<DWORD> m_lastTouch{0};
    std::atomic<DWORD> m_biggestGap{0};
    std::atomic<DWORD> m_lastReport{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_paused{false};
    std::u16string m_name;
  };

  // The factory belongs to the caller.
  explicit SyncEngine(SyncSupervisorFactory* factory);
  ~SyncEngine() override;

  // The command loop; 0 when it ended, 1 when the command queue could not be
  // made. restart is set once the loop runs, and cleared by Exit.
  int MainThread(bool& restart);
  // One command; false for Exit. Once the session has ended, or the loop is
  // ending, a command is kept for the fresh copy (IsSyncing is still
  // answered, and Exit still obeyed).
  bool ProcessMsg(const std::string& text);
  // After the fresh copy was started (or not): the commands kept for it are
  // back in the command queue, which this copy holds until the fresh copy
  // reads it too, so that none goes with this process.
  void ReleaseCommandQueue(bool freshCopyStarted);

  // The one entry for new requests: puts the catalogue and account requests
  // in front of what a session needs, expands what is already expanded, and
  // lets an update request of a client cancel what waits.
  void AddSyncRequest(DWORD objectId, DWORD client, Origin origin, Level level);
  using SyncStates::AddSyncRequest;
  // A sync of everything on the schedule's behalf.
  void StartSyncAll();
  void ExpandSync(DWORD objectId, DWORD client);
  void EndSession(int reason, bool clear, bool report, MsgQueueCache* cache, LONG error,
                  LONG sysError);
  std::unique_ptr<SyncSupervisor> GetSyncSupervisorFor(DWORD objectId);

  // The sync thread's procedure (argument: the engine).
  static DWORD WINAPI SyncThread(LPVOID engine);
  // Makes the sync thread leave its loop: its blocking calls fail from now
  // on and it ends without touching the session. Waits up to waitMs.
  bool StopSyncThread(DWORD waitMs);

  bool IsSyncing() const { return m_isSyncing; }
  bool IsSessionEnded() const { return m_sessionEnded; }
  DWORD GetCurrentObject() const { return m_currentObject; }

 private:
  // One attempt at a request, from its write lock to its end.
  struct Attempt {
    DWORD objectId;
    SyncRequest record;
    std::shared_ptr<SyncSupervisor> supervisor;
    MsgQueueCache& cache;
    // A request ended successfully since the last refused authorisation.
    bool& completed;
    bool ok = true;     // no error has spoilt this attempt
    bool stop = false;  // the attempt is over
  };

  void SyncThreadLoop();
  void SyncPass(MsgQueueCache& cache, bool& completed);
  void WorkOn(DWORD objectId, SyncRequest::State foundIn, MsgQueueCache& cache, bool& completed);
  // The object's write lock; none (the request marked Locked or given up as
  // Unlockable) when another program holds it.
  HANDLE LockForAttempt(Attempt& attempt, SyncRequest::State foundIn);
  void RunPhases(Attempt& attempt);
  // False when the supervisor has finished.
  bool RunPhase(Attempt& attempt);
  // What a failed step does, by the class of its error.
  void OnPhaseError(Attempt& attempt, const MVException& e);
  void DropSupervisor(Attempt& attempt);
  // The account's success expands the session; a request that went well is
  // done.
  void FinishAttempt(Attempt& attempt);
  // Whether the session holds a request other than the removal of reply
  // queues, which is no work of its own.
  bool HasSessionWork();
  void CheckScheduleAndUsageLog();
  // Takes what waits in the command queue and puts the kept commands back,
  // in the order they came.
  void HandOverCommands();
  // The session's end as the sync thread decides it: under the session gate,
  // so that a command is handled wholly before the end or wholly after it.
  void EndIdleSession(MsgQueueCache& cache);
  bool EndCanceledSession(MsgQueueCache& cache);
  MirevoData& GetDataModel();

  MsgQueueCache m_mainCache;
  std::atomic<bool> m_isSyncing{false};
  std::atomic<bool> m_sessionEnded{false};
  CancelFlag m_cancelling{false};
  std::atomic<DWORD> m_cancelStart{0};
  std::atomic<bool> m_expanded{false};
  std::atomic<bool> m_waiting{false};
  std::atomic<DWORD> m_waitStart{0};
  std::atomic<DWORD> m_currentObject{0};
  std::atomic<int> m_phaseType{4};
  std::atomic<DWORD> m_phaseTimeout{0};
  std::atomic<DWORD> m_phaseStart{0};
  ThreadTrackingInfo m_mainTracking{u"main thread"};
  ThreadTrackingInfo m_syncTracking{u"sync thread"};
  SyncSupervisorFactory* m_factory;
  // Made by the sync thread on first use: a missing data folder is then a
  // failure of the request that needs it, not of the service.
  std::unique_ptr<MirevoData> m_data;
  PlatformFactory m_objectFactory;

  bool* m_restart = nullptr;
  HANDLE m_syncThread = nullptr;
  HANDLE m_commandQueue = nullptr;
  // Held while a command is handled and while the sync thread ends a
  // session.
  std::mutex m_sessionGate;
  // The loop is ending: what it still reads goes to the fresh copy.
  bool m_closing = false;
  std::vector<std::string> m_handedOver;
  std::atomic<bool> m_stopping{false};
};
