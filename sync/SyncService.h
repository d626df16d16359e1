// The main program's one connection to the sync service: a client with
// client id 1 that is its own listener and keeps the last progress report
// for the screens to poll. The one instance has static storage, so it is
// made before the program's entry runs and destroyed after it returns.
//
// No exception leaves it: each operation logs what it catches and answers
// 92 (or false).
#pragma once

#include <optional>

#include "ce/types.h"
#include "sync/MVSyncService.h"
#include "sync/SyncServiceListener.h"

class SyncService : public SyncServiceListener {
 public:
  // How long the service is given to end on its own after Exit, and how
  // often it is looked for meanwhile.
  static constexpr DWORD kExitLookMs = 700;
  static constexpr DWORD kExitWaitMs = 2000;
  // How long no copy of the service may be there before a sync or sign-in
  // it had is taken for ended from outside: longer than a copy takes to
  // hand over to the next.
  static constexpr DWORD kServiceGoneMs = 2000;

  static SyncService& GetInstance();

  SyncService();
  ~SyncService() override;
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // 0 when the command was written, else 92.
  DWORD Sync(DWORD objId);
  // Cancels the queued requests and the object being synced now.
  DWORD Cancel();
  // While the service holds its is-syncing mutex.
  bool IsSyncing();
  // While this program's requests are in the service's work.
  bool IsClientSyncing();
  // While a copy of the service holds its mutex or its process is there
  // (it is not started).
  bool IsServiceRunning();
  // Registers the reply queue again, for the reports of every sync.
  DWORD ReceiveAllNotifications();
  // Hands the reports that arrived to SyncProgress.
  DWORD Update();
  // Tells the service to exit and ends it when it is still there after
  // about two seconds.
  void KillProcess();

  // Keeps the status of every report, and the ids and percentages of the
  // Syncing reports only: the screens go on showing the last object worked
  // on, and still see a final Canceled, Success or Failure.
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                    LONG mvError, LONG sysError) override;

  DWORD GetObjId() const { return m_objId; }
  DWORD GetInitObjId() const { return m_initObjId; }
  LONG GetStatus() const { return m_status; }
  LONG GetPctDone() const { return m_pctDone; }
  LONG GetPctAll() const { return m_pctAll; }
  // How many Syncing reports arrived since this client last asked for a
  // sync (what was waiting is taken in before the request): a screen that
  // follows the sync it asked for knows by it that the kept report is that
  // sync's, however alike the last sync's it is.
  DWORD GetReportsSinceRequest() const { return m_reportsSinceRequest; }
  // How many ends of a session this client heard of: the report of object 0
  // with Success, Canceled or Failure that the service sends every watcher
  // as a session ends. A window that remembers the count knows by a new one
  // that a session ended, however short it was.
  DWORD GetSessionEnds() const { return m_sessionEnds; }
  void SetProgressFlag() { m_contentChanged = true; }
  bool TakePendingFlag();

 private:
  // Empty when the client could not be made.
  std::optional<MVSyncService> m_client;
  DWORD m_objId = 0;
  DWORD m_initObjId = 0;
  LONG m_status = 0;
  LONG m_pctDone = 0;
  LONG m_pctAll = 0;
  DWORD m_reportsSinceRequest = 0;
  DWORD m_sessionEnds = 0;
  bool m_contentChanged = false;
};
