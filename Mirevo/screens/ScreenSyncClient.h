// What the login, sync progress and system update screens use of the sync
// client: by default the program's one SyncService. The screens only poll
// it from their timers; tests put a client of their own in its place.
#pragma once

#include "ce/types.h"

class ScreenSyncClient {
 public:
  virtual ~ScreenSyncClient() = default;

  // 0 when the request reached the service, else an error code.
  virtual DWORD Sync(DWORD objectId) = 0;
  virtual DWORD Cancel() = 0;
  // The service holds its is-syncing mutex.
  virtual bool IsSyncing() = 0;
  // This program's requests are in the service's work (SyncingClients).
  virtual bool IsClientSyncing() = 0;
  // A copy of the service is there at all.
  virtual bool IsServiceRunning() = 0;
  virtual DWORD ReceiveAllNotifications() = 0;
  // Takes in the service's pending progress reports.
  virtual DWORD Update() = 0;
  // Tells the service to exit and ends it when it stays.
  virtual void KillProcess() = 0;
  // The kept values of the last progress reports.
  virtual DWORD GetObjId() = 0;
  virtual DWORD GetInitObjId() = 0;
  virtual LONG GetStatus() = 0;
  virtual LONG GetPctDone() = 0;
  virtual LONG GetPctAll() = 0;
  // How many Syncing reports came since this client last asked for a sync.
  virtual DWORD GetReportsSinceRequest() = 0;
  // Tells the browser that new content may have arrived.
  virtual void SetProgressFlag() = 0;

  // The client the screens use.
  static ScreenSyncClient& Get();
  // Null puts the program's SyncService back.
  static void Set(ScreenSyncClient* client);
};

// How a session this program follows stands when the service has stored no
// result for it. The service stores a session's result before it lets go of
// its is-syncing mutex: once no copy of it has been syncing for longer than
// one takes to hand over to the next, with nothing stored, the session ended
// without a result. A service that is gone then was ended from outside; one
// still there went idle with nothing recorded.
class UnfinishedSessionWatch {
 public:
  enum Verdict { kGoesOn, kEndedUnrecorded, kServiceEnded };

  // One look, elapsedMs after the last: idle when the session's start was
  // seen, the service is not syncing and no result is stored.
  Verdict Look(ScreenSyncClient& client, bool idle, DWORD elapsedMs);

 private:
  DWORD m_idleMs = 0;
};

// Status numbers of the kept reports.
constexpr LONG kSyncStatusSyncing = 0;
constexpr LONG kSyncStatusSuccess = 1;
constexpr LONG kSyncStatusFailure = 2;
constexpr LONG kSyncStatusCanceled = 4;

// End reasons of the stored final result.
constexpr DWORD kEndReasonNone = 0;
constexpr DWORD kEndReasonSuccess = 1;
constexpr DWORD kEndReasonCanceled = 2;
constexpr DWORD kEndReasonFailure = 3;
