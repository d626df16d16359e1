// The tests of the account, sync and settings screens: the program's test
// device (ProgramFixture) with a sync client the test drives in place of the
// sync service, and readers of the program's own message boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Mirevo/screens/ScreenSyncClient.h"
#include "Mirevo/tests/ProgramFixture.h"

// Answers for the sync service: the test sets what the service seems to do
// and reads what the screens asked of it.
class ScreenSyncStandIn : public ScreenSyncClient {
 public:
  DWORD Sync(DWORD objectId) override {
    syncs.push_back(objectId);
    return syncResult;
  }
  DWORD Cancel() override {
    ++cancels;
    return 0;
  }
  bool IsSyncing() override { return syncing; }
  bool IsClientSyncing() override { return clientSyncing; }
  bool IsServiceRunning() override { return serviceRunning; }
  DWORD ReceiveAllNotifications() override {
    ++receiveAll;
    return 0;
  }
  DWORD Update() override {
    ++updates;
    return 0;
  }
  void KillProcess() override { ++kills; }
  DWORD GetObjId() override { return objId; }
  DWORD GetInitObjId() override { return initObjId; }
  LONG GetStatus() override { return status; }
  LONG GetPctDone() override { return pctDone; }
  LONG GetPctAll() override { return pctAll; }
  DWORD GetReportsSinceRequest() override { return reportsSinceRequest; }
  void SetProgressFlag() override { progressFlag = true; }

  bool syncing = false;
  bool clientSyncing = false;
  bool serviceRunning = true;
  DWORD objId = 0;
  DWORD initObjId = 0;
  LONG status = 0;
  LONG pctDone = 0;
  LONG pctAll = 0;
  DWORD reportsSinceRequest = 0;
  DWORD syncResult = 0;
  std::vector<DWORD> syncs;
  int cancels = 0;
  int kills = 0;
  int receiveAll = 0;
  int updates = 0;
  bool progressFlag = false;
};

// The program's box or message dialog in front.
struct FrontMessage {
  enum Kind { kNone, kBox, kDialog } kind = kNone;
  std::u16string title;
  std::u16string text;
};

class ScreensTest : public ProgramTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static FrontMessage Front();
  // The text of the box or message dialog in front, empty when none.
  static std::u16string FrontText() { return Front().text; }
  // The product's string.
  static std::u16string Text(UINT id);

  // Queues count steps that each move the clock by ms, so that a timer of
  // that period fires once per step.
  static void Ticks(int count, UINT ms);
  // Whether the program asked to end (the quit message waits).
  static bool QuitPosted();

  // A stored final sync result, as the sync service leaves it.
  static void StoreFinal(DWORD endReason, DWORD code, DWORD sysError);
  // A first launch: FirstLaunch is not "N".
  static void MakeFirstLaunch();

  ScreenSyncStandIn service_;
};
