// A client of the sync service: starts MvSyncSvc when it does not run,
// writes commands to the service's command queue, and reads the service's
// replies from a reply queue of its own.
//
// One client object is used by one thread. Its reply queue is named after
// the process and the object, so every client object on the device has its
// own. The main program keeps one for its whole life (SyncService); the
// installer and the card launcher make one to tell the service to exit.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

class SyncServiceListener;

class MVSyncService {
 public:
  static constexpr DWORD kAckWaitMs = 200;
  static constexpr DWORD kLaunchProbeMs = 200;
  static constexpr DWORD kLaunchWaitMs = 5000;
  static constexpr DWORD kServiceCheckMs = 600000;

  // Creates or opens (without taking) the service's two mutexes;
  // MVException 52 when either cannot be made.
  explicit MVSyncService(DWORD clientId);
  // Sends CloseQueue when the service runs, then closes the queues and the
  // mutex handles.
  ~MVSyncService();
  MVSyncService(const MVSyncService&) = delete;
  MVSyncService& operator=(const MVSyncService&) = delete;

  // Opens the command queue and creates the reply queue: 0, or 92 when a
  // queue cannot be made. With registerQueue the reply queue is registered
  // with a running service, and again with each service this client starts,
  // so that it receives the progress of every sync.
  DWORD Init(SyncServiceListener* listener, bool registerQueue);

  // 1 when the service was running; otherwise 0, after starting it (unless
  // noLaunch) and, unless noWait, waiting up to 5 s for it to take its mutex
  // and open its command queue: both are probed every 200 ms, and at once
  // when the service sets its ready event.
  int LaunchProcess(bool noLaunch, bool noWait);
  // Writes one command: 0, or 92 when the service does not run and launch
  // is not allowed. With wait, reads the reply queue until the Ack of this
  // command: 0 for "Success", 92 otherwise; MVException 54 when none comes.
  DWORD SendMsg(DWORD objId, const char* word, bool wait, bool launch);

  DWORD RequestSync(DWORD objId);
  DWORD StopSync(DWORD objId);
  DWORD RegQueue();
  // Sends Exit. With launch, a service that does not run is started first
  // (and told to exit); without it nothing is sent to a service that does
  // not run (92).
  DWORD KillProcess(bool launch = true);
  // 0 while syncing, 92 when not. Id 0 asks the is-syncing mutex alone;
  // any other id asks the service whether it is syncing that object.
  DWORD IsSyncing(DWORD objId);
  // Whether this client's bit is set in the service's SyncingClients.
  bool IsClientSyncing();
  // Hands the reports read so far to the listener, and looks for the
  // service every ten minutes; 0.
  DWORD CheckForResults();
  // Hands the reports read so far to the listener, and nothing else.
  void TakeReports();
  void ProcessProgressReport(const char* text);

  const std::string& GetReplyQueueName() const { return m_replyQueueName; }
  DWORD GetClientId() const { return m_clientId; }

 private:
  // One message from the reply queue into text; false when the read failed
  // or timed out (the last error says why).
  bool ReadReply(DWORD timeoutMs, std::string& text);
  // Whether a service has the command queue open for reading (true when
  // this client has no queue to ask).
  bool IsCommandQueueRead() const;
  // Whether the command reached the service's queue.
  bool WriteCommand(DWORD objId, const char* word);
  void CloseHandles();

  DWORD m_clientId;
  HANDLE m_commandQueue = nullptr;
  HANDLE m_replyQueue = nullptr;
  std::vector<std::string> m_pendingReports;
  std::string m_replyQueueName;
  SyncServiceListener* m_listener = nullptr;
  HANDLE m_serviceMutex = nullptr;
  HANDLE m_isSyncingMutex = nullptr;
  DWORD m_lastServiceTest = 0;
  bool m_register = false;
};
