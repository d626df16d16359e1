// The main-window base: creation and layout, the Sync commands, the
// housekeeping timer's reports and update offers, the sync report's text.
#include <string>
#include <vector>

#include "ToolkitFixture.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "ui/CBaseWindow.h"
#include "ui/CeModule.h"
#include "ui/NavBar.h"
#include "ui/ToolkitResourceIds.h"

namespace {

// Plays the sync service for the window. Sync logs the id before deciding on refusal, so a refused
// id still appears in requested. The getters return whatever a test last put in the fields, so a
// test moves the service on by assigning fields between ticks.
class FakeSyncClient : public SyncClientView {
 public:
  std::vector<DWORD> requested;
  // No id used here equals 0xFFFFFFFF, so Sync succeeds until a test names an id to refuse. It
  // must set error as well, because a refused id with error 0 still returns 0.
  DWORD refused = 0xFFFFFFFF;
  DWORD error = 0;
  bool syncing = false;
  DWORD initObject = 0;
  DWORD sessionEnds = 0;
  bool serviceRunning = true;
  DWORD Sync(DWORD objectId) override {
    requested.push_back(objectId);
    return objectId == refused ? error : 0;
  }
  void Update() override {}
  bool IsSyncing() override { return syncing; }
  DWORD GetInitObjId() override { return initObject; }
  DWORD GetSessionEnds() override { return sessionEnds; }
  bool IsServiceRunning() override { return serviceRunning; }
};

// The dialog hooks set in SetUp are lambdas without captures and cannot reach fixture members, so
// they count in globals.
int g_progressDialogs = 0;
int g_updateChecks = 0;
int g_signIns = 0;

class ProbeMainWindow : public CBaseWindow {
 public:
  // Neither fixture method resets this count, which runs on across tests; compare it with a value
  // read just before the step under test.
  static inline int deleted = 0;
  bool withHeader = true;
  bool lastHandled = false;
  int prepares = 0;
  int syncEnds = 0;
  std::vector<bool> focusCalls;

  ~ProbeMainWindow() override { ++deleted; }
  UINT GetMenuBarID() override { return IDM_OK; }
  // The base must create the window first, because the header is a child of m_hWnd and takes the
  // top NavBar::kHeight pixels of the content rectangle the base laid out. The header is handed
  // over through SetNavBar and not deleted in this class.
  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override {
    const LRESULT result = CBaseWindow::OnCreate(create, handled);
    if (withHeader) {
      auto* header = new NavBar(IDB_MESSAGE_PICTURE, u"Mirevo", false);
      RECT strip = GetContentRect();
      strip.bottom = strip.top + NavBar::kHeight;
      header->Create(GetAppInstance(), m_hWnd, strip);
      SetNavBar(header);
    }
    return result;
  }
  // Keeps what the base left in *handled, since a caller of SendMessageW gets only the result
  // back.
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override {
    const LRESULT result = CBaseWindow::OnCommand(wParam, lParam, handled);
    lastHandled = *handled;
    return result;
  }
  // These three overrides record the call and do not pass it on to the base, so a test sees when
  // the window calls them but none of the base's own work in them.
  void PrepareForSyncDialog() override { ++prepares; }
  void SetContentAreaFocus(bool changed) override { focusCalls.push_back(changed); }
  void SyncEnded() override { ++syncEnds; }
};

class MainWindowTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    SetUpProduct();
    // The client and the dialogs are static in CBaseWindow, so they are installed before a test
    // makes its first window and are shared by all its windows.
    CBaseWindow::SetSyncClient(&client);
    g_progressDialogs = 0;
    g_updateChecks = 0;
    g_signIns = 0;
    CBaseWindow::SetDialogs(MainWindowDialogs{[](CBaseWindow*) { ++g_progressDialogs; },
                                              [](CBaseWindow*) { ++g_updateChecks; },
                                              [](CBaseWindow*) { ++g_signIns; }});
    // Starts from an empty result store, as a result left in it could be reported by a later
    // test's tick.
    StoreClear();
  }
  // The base teardown runs while the client and dialogs are still installed. The static client
  // pointer must then be cleared, because it points to a member that dies with this fixture.
  void TearDown() override {
    ToolkitTest::TearDown();
    CBaseWindow::SetSyncClient(nullptr);
    CBaseWindow::SetDialogs({});
  }

  // withHeader has to be set before Init, as OnCreate reads it. The window deletes itself when its
  // HWND is destroyed, so callers end it with DestroyWindow and must not delete the pointer or use
  // it afterwards.
  ProbeMainWindow* MakeWindow(bool withHeader = true) {
    auto* window = new ProbeMainWindow;
    window->withHeader = withHeader;
    EXPECT_TRUE(window->Init());
    uitest::PumpMessages();
    return window;
  }
  // Moves the test clock by one housekeeping period and lets the due timer message run before
  // returning. A dialog opened by the tick is answered inside this call, so its answers have to be
  // queued with Then beforehand.
  static void Tick() {
    uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
    uitest::PumpMessages();
  }
  // SendMessageW returns after the handler has run, so results can be checked on the next line.
  static LRESULT Command(CBaseWindow* window, UINT id) {
    return SendMessageW(window->GetHwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }

  FakeSyncClient client;
};

TEST_F(MainWindowTest, AWindowLaysItsContentAboveTheSoftKeysAndDeletesItself) {
  ProbeMainWindow* window = MakeWindow();
  HWND hwnd = window->GetHwnd();
  WCHAR name[32] = {};
  GetClassNameW(hwnd, name, 32);
  EXPECT_EQ(std::u16string(name), u"CeWnd:GENERIC");
  EXPECT_EQ(uitest::TextOf(hwnd), u"Mirevo");
  ASSERT_NE(window->GetMenuBar(), nullptr);
  RECT client{};
  GetClientRect(hwnd, &client);
  const SHORT barHeight = window->GetMenuBarHeight();
  EXPECT_GT(barHeight, 0);
  EXPECT_EQ(window->GetContentRect().bottom, client.bottom - barHeight);
  EXPECT_EQ(SoftKeyLabels(), std::vector<std::u16string>{u"OK"});

  // DestroyWindow alone must lead to the destructor, exactly once.
  const int before = ProbeMainWindow::deleted;
  DestroyWindow(hwnd);
  EXPECT_EQ(ProbeMainWindow::deleted, before + 1);
}

TEST_F(MainWindowTest, SyncCommandsRequestTheirObjects) {
  struct Case {
    UINT command;
    DWORD widget;
    DWORD category;
    std::vector<DWORD> requested;
    int progress;
    std::string usage;
  };
  // The number in the usage line is the id without its kind bits: 0x08000005 gives 5 and
  // 0x10000003 gives 3. The quiet command requests and logs the same as sync all but opens no
  // progress dialog. In the last row no widget is set, so nothing is requested or logged, yet the
  // command still counts as handled.
  const Case cases[] = {
      {CBaseWindow::kCmdSyncAccount, 0, 0, {OBJKIND_USER}, 1, ";;sync account;;;"},
      {CBaseWindow::kCmdSyncAll, 0, 0, {0}, 1, ";;sync all;;;"},
      {CBaseWindow::kCmdSyncAllQuietly, 0, 0, {0}, 0, ";;sync all;;;"},
      {CBaseWindow::kCmdSyncThisWidget, 0x08000005, 0, {0x08000005}, 1, ";;sync;;;5"},
      {CBaseWindow::kCmdSyncThisCategory, 0, 0x10000003, {0x10000003}, 1, ";;sync cat;;;3"},
      {CBaseWindow::kCmdSyncThisWidget, 0, 0, {}, 0, ""},
  };
  for (const Case& c : cases) {
    ProbeMainWindow* window = MakeWindow();
    window->SetCurrentWidget(c.widget);
    window->SetCurrentCategory(c.category);
    client.requested.clear();
    g_progressDialogs = 0;
    // The usage lines pile up over the cases, so each case checks how many were added, not the
    // total.
    const size_t lines = UsageLines().size();
    Command(window, c.command);
    EXPECT_EQ(client.requested, c.requested) << c.command;
    EXPECT_EQ(g_progressDialogs, c.progress) << c.command;
    EXPECT_TRUE(window->lastHandled) << c.command;
    const std::vector<std::string> usage = UsageLines();
    if (c.usage.empty()) {
      EXPECT_EQ(usage.size(), lines);
    } else {
      ASSERT_EQ(usage.size(), lines + 1) << c.command;
      EXPECT_EQ(usage.back(), c.usage);
    }
    DestroyWindow(window->GetHwnd());
  }
}

TEST_F(MainWindowTest, ASyncReleasesTheWidgetsReadLockAndResetsTheStoredResult) {
  ProbeMainWindow* window = MakeWindow();
  // The arguments are the object, the end reason 3, the code 49 and the system error 0. This is
  // the result of an earlier sync, which the new request must wipe so that it is not taken for the
  // new one's.
  StoreSetFinal(0x08000005, 3, 49, 0);
  // The window holds the read lock from here on. A sync has to write the widget, so the command
  // must give the lock up; a writer getting it below proves it was really released and not just
  // forgotten by the window.
  window->SetReadLock(MirevoUserObject::ReadLock(0x08000005));
  ASSERT_NE(window->GetReadLock(), nullptr);
  window->SetCurrentWidget(0x08000005);
  Command(window, CBaseWindow::kCmdSyncThisWidget);
  EXPECT_EQ(window->GetReadLock(), nullptr);
  EXPECT_EQ(StoreGetFinal(nullptr), 0u);
  EXPECT_EQ(window->prepares, 1);
  // The argument is true when a sync is requested; a report or a removed card passes false.
  EXPECT_EQ(window->focusCalls, std::vector<bool>{true});
  // The lock is free again: a writer gets it.
  HANDLE writer = MirevoUserObject::WriteLock(0x08000005);
  EXPECT_NE(writer, nullptr);
  MirevoUserObject::WriteUnlock(writer);
}

TEST_F(MainWindowTest, ExitPostsTheQuitMessageButIsNotHandled) {
  ProbeMainWindow* window = MakeWindow();
  Command(window, CBaseWindow::kCmdExit);
  EXPECT_FALSE(window->lastHandled);
  MSG msg{};
  // PM_REMOVE takes the quit message off the queue, so it cannot end a message loop that runs
  // later.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MainWindowTest, AWidgetIdWithoutANumberIsAFault) {
  ProbeMainWindow* window = MakeWindow();
  // The id is not 0, so the command does not pass it over as it does when no widget is set. Only
  // the kind is there, and that ends in the fatal box.
  window->SetCurrentWidget(OBJKIND_WIDGET);  // number 0
  std::u16string fatal;
  Then([&] {
    // The caption is copied before the answer closes the box, while it is still known to be the
    // latest one.
    const auto boxes = uitest::MessageBoxes();
    if (!boxes.empty()) fatal = boxes.back().caption;
    uitest::AnswerMessageBox(IDOK);
  });
  Command(window, CBaseWindow::kCmdSyncThisWidget);
  EXPECT_EQ(fatal, u"Fatal");
  EXPECT_TRUE(client.requested.empty());
}

TEST_F(MainWindowTest, ARefusedRequestShowsItsErrorAndStopsTheList) {
  ProbeMainWindow* window = MakeWindow();
  // The first id of the list is refused. 0x08000002 must then never be requested, and the progress
  // dialog stays closed although the call passes true.
  client.refused = 0x08000001;
  client.error = MVERR_SYNC_COMMAND_SEND;
  std::vector<std::u16string> keys;
  Then([&] {
    keys = SoftKeyLabels();
    uitest::PressSoftKey(0);
  });
  window->DoSyncList({0x08000001, 0x08000002}, true);
  EXPECT_EQ(client.requested, std::vector<DWORD>{0x08000001});
  EXPECT_EQ(keys, std::vector<std::u16string>{u"OK"});
  EXPECT_EQ(g_progressDialogs, 0);
}

TEST_F(MainWindowTest, SubscriptionChangesSyncTheContentAndEachWidget) {
  ProbeMainWindow* window = MakeWindow();
  // The ids arrive as decimal text: "12" becomes 0x0800000C and "7" becomes 0x08000007. The widget
  // content goes first, then the widgets in the order given.
  window->SyncSubscriptionChanges({CeString(u"12"), CeString(u"7")});
  EXPECT_EQ(client.requested, (std::vector<DWORD>{OBJKIND_WIDGET_CONTENT, 0x0800000C, 0x08000007}));
  EXPECT_EQ(UsageLines().back(), ";;sync sub changes;;;");
}

TEST_F(MainWindowTest, AFinishedSyncIsReportedOnceTheWindowIsInFront) {
  ProbeMainWindow* window = MakeWindow();
  StoreSetFinal(0, 3, 49, 0);
  HWND other = MakeOwner();  // another window in front
  ASSERT_NE(GetForegroundWindow(), window->GetHwnd());
  int reports = 0;
  // Both answers are queued up front: the first presses Details on the report, the second closes
  // the dialog that opens from it. They stay unused during the first two ticks, as no report opens
  // then.
  Then([&] {
    ++reports;
    uitest::PressSoftKey(1);  // Details
  });
  std::vector<std::u16string> detailKeys;
  Then([&] {
    detailKeys = SoftKeyLabels();
    uitest::PressSoftKey(0);
  });
  Tick();
  Tick();
  EXPECT_EQ(reports, 0);
  // The result stays in the store while the window is behind, which is what lets a later tick
  // still report it.
  EXPECT_EQ(StoreGetFinal(nullptr), 3u);

  DestroyWindow(other);
  SetForegroundWindow(window->GetHwnd());
  Tick();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(detailKeys, std::vector<std::u16string>{u"OK"});
  EXPECT_EQ(StoreGetFinal(nullptr), 0u);  // cleared
  EXPECT_EQ(window->prepares, 1);
  EXPECT_EQ(window->focusCalls, std::vector<bool>{false});
}

TEST_F(MainWindowTest, TheEndOfASyncAnimatesTheHeaderAndReportsNothingWithoutErrors) {
  ProbeMainWindow* window = MakeWindow();
  // A tick has to see the sync running first; the change from running to stopped on a later tick
  // is what marks the end here, as sessionEnds stays 0.
  client.syncing = true;
  Tick();
  EXPECT_TRUE(window->GetNavBar()->IsAnimating());
  client.syncing = false;
  // Something else is in front when the sync ends: both wait.
  HWND other = MakeOwner();
  Tick();
  EXPECT_FALSE(window->GetNavBar()->IsAnimating());
  EXPECT_TRUE(window->IsReportPending());
  EXPECT_TRUE(window->IsUpdateCheckPending());
  DestroyWindow(other);
  SetForegroundWindow(window->GetHwnd());
  Tick();
  // With the window in front, both flags are dropped in one tick even though there is nothing to
  // show: the store is empty and no update is registered.
  EXPECT_FALSE(window->IsReportPending());
  EXPECT_FALSE(window->IsUpdateCheckPending());
  EXPECT_EQ(g_updateChecks, 0);  // no update available
  EXPECT_EQ(uitest::PendingIdleSteps(), 0u);
}

TEST_F(MainWindowTest, TheUpdateOfferWaitsWhileTheUpdateSyncRuns) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(u"UPDATE_AVAILABLE", 1);
  ProbeMainWindow* window = MakeWindow();
  client.syncing = true;
  Tick();
  client.syncing = false;
  // IsSyncing is already false, but an update check or download as the initial object still holds
  // the offer back. Only when the id returns to 0 is the offer made, once over all these ticks.
  client.initObject = OBJKIND_UPDATE_CHECK;
  Tick();
  EXPECT_TRUE(window->IsUpdateCheckPending());
  client.initObject = OBJKIND_UPDATE_DOWNLOAD;
  Tick();
  EXPECT_TRUE(window->IsUpdateCheckPending());
  client.initObject = 0;
  Tick();
  EXPECT_FALSE(window->IsUpdateCheckPending());
  EXPECT_EQ(g_updateChecks, 1);
}

TEST_F(MainWindowTest, TheServicesEndReportEndsASessionNoTickSawRunning) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(u"UPDATE_AVAILABLE", 1);
  // A session ended before the window was made is not its to show.
  client.sessionEnds = 3;
  // The window takes the count of 3 as its starting point, so its first tick sees no change.
  ProbeMainWindow* window = MakeWindow();
  Tick();
  EXPECT_EQ(window->syncEnds, 0);
  EXPECT_EQ(g_updateChecks, 0);

  // Over between two ticks: only the service's report tells.
  client.sessionEnds = 4;
  // The count goes from 3 to 4 while syncing was false at both ticks, and that alone ends a
  // session.
  Tick();
  EXPECT_EQ(window->syncEnds, 1);
  EXPECT_EQ(g_updateChecks, 1);
  EXPECT_FALSE(window->GetNavBar()->IsAnimating());

  // One session whose report and stop are seen at different ticks, in
  // either order, ends once; a stop whose report never comes ends it too.
  struct Step {
    bool syncing;
    DWORD ends;
  };
  // In the first row the count rises to 5 while the sync still runs, and the stop follows. In the
  // second the stop is seen at 5 and the rise to 6 comes a tick later. In the third the count
  // stays at 6 and only the stop tells. The rows build on each other's last count, so their order
  // matters.
  const std::vector<std::vector<Step>> sessions = {
      {{true, 4}, {true, 5}, {false, 5}},
      {{true, 5}, {false, 5}, {false, 6}},
      {{true, 6}, {false, 6}},
  };
  for (const auto& steps : sessions) {
    const int before = window->syncEnds;
    for (const Step& step : steps) {
      client.syncing = step.syncing;
      client.sessionEnds = step.ends;
      Tick();
    }
    // One more tick with nothing changed would bring out a session counted twice.
    Tick();
    EXPECT_EQ(window->syncEnds, before + 1) << steps.size();
  }
  // One from the session between two ticks and one from each of the three rows.
  EXPECT_EQ(g_updateChecks, 4);
}

// A service ended from outside (killed, or gone with its process) stores no
// result for the sync the user asked for: the window says the sync failed
// instead of showing nothing, as if it had worked. A copy that hands over to
// the next within a moment, or that stored its result, says nothing more;
// nor does one that is not there yet, as it may be slow to start. The sync
// screen keeps the window's ticks away while the sync runs: a service that
// was there when the request went counts as seen.
TEST_F(MainWindowTest, ASyncWhoseServiceEndedWithoutItsResultIsReportedFailed) {
  struct Case {
    const char* name;
    bool atRequest;   // whether the service was there when the request went
    bool seen;        // whether a tick saw the service sync after the request
    DWORD goneMs;     // how long no copy of the service is there
    DWORD endReason;  // what the service stored before it went, 0 nothing
    int reports;
  };
  const Case cases[] = {
      {"killed mid-sync", true, true, 3000, 0, 1},
      {"killed before a tick of the window saw it", true, false, 3000, 0, 1},
      {"handed over to a fresh copy", true, true, 1000, 0, 0},
      {"ended after storing success", true, true, 3000, 1, 0},
      {"slow to start", false, false, 3000, 0, 0},
  };
  for (const Case& c : cases) {
    ProbeMainWindow* window = MakeWindow();
    StoreClear();
    // Set before the command, because the window notes at the request whether the service is
    // there. In the slow start row it is not, so its absence afterwards is not reported.
    client.serviceRunning = c.atRequest;
    Command(window, CBaseWindow::kCmdSyncAll);
    if (c.seen) {
      client.syncing = true;
      Tick();
      client.syncing = false;
    }
    // The result is stored before the service goes away. Its presence keeps the third second of
    // absence from being taken for a failure.
    if (c.endReason != 0) StoreSetFinal(0, c.endReason, 0, 0);
    client.serviceRunning = false;
    int reports = 0;
    DWORD shown[3] = {};  // the end reason, code and system error reported
    Then([&] {
      ++reports;
      DWORD final[3] = {};
      // StoreGetFinal returns the end reason and fills the array, with the code at index 1 and the
      // system error at 2. It is read while the report is open, because the store is cleared once
      // the report is done.
      shown[0] = StoreGetFinal(final);
      shown[1] = final[1];
      shown[2] = final[2];
      uitest::PressSoftKey(0);
    });
    // Ticks until the absence has lasted goneMs, rounded up to whole ticks. 1000 ms must pass as a
    // handover and 3000 ms as an end, so the window's limit has to lie between them.
    for (DWORD waited = 0; waited < c.goneMs; waited += CBaseWindow::kHousekeepingMs) Tick();
    client.serviceRunning = true;
    Tick();
    Tick();
    EXPECT_EQ(reports, c.reports) << c.name;
    if (c.reports > 0) {
      EXPECT_EQ(shown[0], 3u) << c.name;
      EXPECT_EQ(shown[1], MVERR_SYNC_SERVICE_ENDED) << c.name;
      EXPECT_EQ(StoreGetFinal(nullptr), 0u) << c.name;  // shown once
    }
    // In rows without a report the queued answer was not used. Left in place it could answer the
    // next case's report and write to this round's dead locals.
    uitest::ClearIdleSteps();
    DestroyWindow(window->GetHwnd());
  }
}

TEST_F(MainWindowTest, TheEndOfASessionWaitsForTheWindowToBeInFront) {
  ProbeMainWindow* window = MakeWindow();
  HWND other = MakeOwner();
  // The count rises from 0 to 1 while another window is in front. The end stays pending over both
  // ticks and is delivered once, not once per tick.
  client.sessionEnds = 1;
  Tick();
  Tick();
  EXPECT_TRUE(window->IsSyncEndPending());
  EXPECT_EQ(window->syncEnds, 0);
  DestroyWindow(other);
  SetForegroundWindow(window->GetHwnd());
  Tick();
  EXPECT_FALSE(window->IsSyncEndPending());
  EXPECT_EQ(window->syncEnds, 1);
}

TEST_F(MainWindowTest, AnAnswerThatTheAccountIsGoneLeadsToTheSignInAfterTheReport) {
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\config\\error_index.xml",
                  SourceFile("Mirevo/package/config/error_index.xml"));
  DWORD usr4 = 0;
  DWORD usr4Number = 0;
  ParseServerErrorCode("usr-4", &usr4, &usr4Number);
  DWORD usr6 = 0;
  // Each server code is split into a code and a number, which the rows below store as code and
  // system error.
  DWORD usr6Number = 0;
  ParseServerErrorCode("usr-6", &usr6, &usr6Number);
  struct Case {
    const char* name;
    DWORD endReason, code, sysError;   // the final result
    DWORD objectCode, objectSysError;  // one object's error, code 0 for none
    int signIns;
  };
  // The sign-in follows usr-4, status 401 or missing account data. The fourth row shows that an
  // error on a single object is enough, even with end reason 1. The last two rows do show a report
  // but must not lead to the sign-in.
  const Case cases[] = {
      {"account gone", 3, usr4, usr4Number, 0, 0, 1},
      {"refused authorisation", 3, MVERR_HTTP_STATUS, 401, 0, 0, 1},
      {"account without its password", 3, MVERR_NO_ACCOUNT_DATA, 0, 0, 0, 1},
      {"account gone for one object", 1, 0, 0, usr4, usr4Number, 1},
      {"another server code", 3, usr6, usr6Number, 0, 0, 0},
      {"content missing", 1, 0, 0, MVERR_HTTP_STATUS, 404, 0},
  };
  for (const Case& c : cases) {
    ProbeMainWindow* window = MakeWindow();
    g_signIns = 0;
    // Object errors from the row before would otherwise join this row's report and could lead to a
    // sign-in of their own.
    StoreClear();
    StoreSetFinal(0, c.endReason, c.code, c.sysError);
    if (c.objectCode != 0) StoreSetObjResult(OBJKIND_USER, c.objectCode, c.objectSysError);
    Then([] { uitest::PressSoftKey(0); });  // OK to the report
    Tick();
    EXPECT_EQ(g_signIns, c.signIns) << c.name;
    EXPECT_EQ(StoreGetFinal(nullptr), 0u) << c.name;
    DestroyWindow(window->GetHwnd());
  }
}

TEST_F(MainWindowTest, AWindowWithoutAHeaderReportsNothing) {
  MakeWindow(false);
  StoreSetFinal(0, 3, 49, 0);
  Tick();
  Tick();
  // The result is kept in the store, not dropped, when the window has no header.
  EXPECT_EQ(StoreGetFinal(nullptr), 3u);
}

TEST_F(MainWindowTest, TheReportGroupsObjectsByTheirErrorText) {
  StoreSetObjResult(0x08000001, MVERR_OBJECT_LOCKED, 0);  // "Widget currently in use..."
  StoreSetObjResult(0x08000002, MVERR_HTTP_STATUS, 404);  // "Content is currently..."
  StoreSetObjResult(0x08000003, MVERR_OBJECT_LOCKED, 0);
  std::u16string failed;
  GetErrorText(MVERR_CONNECTION_MANAGER, 0, failed);
  std::u16string locked;
  GetErrorText(MVERR_OBJECT_LOCKED, 0, locked);
  std::u16string unavailable;
  GetErrorText(MVERR_HTTP_STATUS, 404, unavailable);

  // Objects 1 and 3 share one text and so one group, although object 2 was stored between them.
  // The group of object 2 still comes first, so groups do not follow the order of storing. The
  // brackets hold code and system error, as in (71-404).
  const std::u16string expected =
      LoadProductString(457) + u"\r\n\r\n" + failed + u" (49-0)" + u"\r\n__________\r\n\r\n" +
      LoadProductString(458) + u"\r\n\r\n" + unavailable +
      u"\r\n - [name unknown] (71-404)\r\n\r\n" + locked +
      u"\r\n - [name unknown] (79-0)\r\n - [name unknown] (79-0)\r\n\r\n";
  EXPECT_EQ(std::u16string(CBaseWindow::BuildSyncReport(3, MVERR_CONNECTION_MANAGER, 0, true)),
            expected);

  // With end reason 1 and the last argument false, the heading changes, the part about the failed
  // sync falls away and the numbers in brackets are left out.
  const std::u16string summary = LoadProductString(456) + u"\r\n\r\n" + unavailable +
                                 u"\r\n - [name unknown]\r\n\r\n" + locked +
                                 u"\r\n - [name unknown]\r\n - [name unknown]\r\n\r\n";
  EXPECT_EQ(std::u16string(CBaseWindow::BuildSyncReport(1, 0, 0, false)), summary);
}

TEST_F(MainWindowTest, ARemovedCardClosesTheProgram) {
  ProbeMainWindow* window = MakeWindow();
  std::vector<std::u16string> keys;
  Then([&] {
    keys = SoftKeyLabels();
    uitest::PressKey(VK_RETURN);
  });
  // Returns only after the box has been answered, so the quit message is looked for afterwards.
  window->OnCardRemoval();
  EXPECT_EQ(keys, std::vector<std::u16string>{u"OK"});
  MSG msg{};
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(window->focusCalls, std::vector<bool>{false});
}

TEST_F(MainWindowTest, TheMessageBoxTakesTheOkCommandAsked) {
  ProbeMainWindow* window = MakeWindow();
  Then([] { uitest::PressKey(VK_RETURN); });
  // With the OK command 40083 (the Sync key) Enter answers as that key.
  EXPECT_EQ(window->ShowMessageBox(CeString(u"Sync?"), 2, 40083), 3);
}

}  // namespace
