/*
 * Forwards the screens' sync calls to the one SyncService unless another client has been set, and
 * judges from repeated looks when a session has ended without a result.
 */
#include "Mirevo/screens/ScreenSyncClient.h"

#include "sync/SyncService.h"

namespace {

class ProgramSyncClient : public ScreenSyncClient {
 public:
  DWORD Sync(DWORD objectId) override { return Service().Sync(objectId); }
  DWORD Cancel() override { return Service().Cancel(); }
  bool IsSyncing() override { return Service().IsSyncing(); }
  bool IsClientSyncing() override { return Service().IsClientSyncing(); }
  bool IsServiceRunning() override { return Service().IsServiceRunning(); }
  DWORD ReceiveAllNotifications() override { return Service().ReceiveAllNotifications(); }
  DWORD Update() override { return Service().Update(); }
  void KillProcess() override { Service().KillProcess(); }
  DWORD GetObjId() override { return Service().GetObjId(); }
  DWORD GetInitObjId() override { return Service().GetInitObjId(); }
  LONG GetStatus() override { return Service().GetStatus(); }
  LONG GetPctDone() override { return Service().GetPctDone(); }
  LONG GetPctAll() override { return Service().GetPctAll(); }
  DWORD GetReportsSinceRequest() override { return Service().GetReportsSinceRequest(); }
  void SetProgressFlag() override { Service().SetProgressFlag(); }

 private:
  // Fetched at each call, so constructing the global client below does not touch the service.
  static SyncService& Service() { return SyncService::GetInstance(); }
};

ProgramSyncClient g_programClient;
ScreenSyncClient* g_client = nullptr;

}  // namespace

ScreenSyncClient& ScreenSyncClient::Get() {
  return g_client != nullptr ? *g_client : g_programClient;
}

// Only the pointer is kept: the client must outlive its use or be replaced by null first.
void ScreenSyncClient::Set(ScreenSyncClient* client) { g_client = client; }

UnfinishedSessionWatch::Verdict UnfinishedSessionWatch::Look(ScreenSyncClient& client, bool idle,
                                                             DWORD elapsedMs) {
  if (!idle) {
    // One busy look starts the count again, so only an unbroken idle stretch counts.
    m_idleMs = 0;
    return kGoesOn;
  }
  m_idleMs += elapsedMs;
  // Reaching the limit exactly is not enough: were it 2000 with looks 500 apart, the fourth idle
  // look would still go on and the fifth decide. The reset then makes a further verdict need a
  // whole new stretch.
  if (m_idleMs <= SyncService::kServiceGoneMs) return kGoesOn;
  m_idleMs = 0;
  return client.IsServiceRunning() ? kEndedUnrecorded : kServiceEnded;
}
