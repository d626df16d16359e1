// The sync progress and system update screens: how they follow the sync
// service, when they close, cancelling, and what they show.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CSyncProgressDlg.h"
#include "Mirevo/screens/CSystemUpdateDlg.h"
#include "ScreensFixture.h"
#include "core/ErrorTexts.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "sync/CStrandDefList.h"
#include "ui/CeModule.h"
#include "ui/DeclinedUpdate.h"
#include "ui/NavBar.h"
#include "ui/ToolkitResourceIds.h"

namespace {

constexpr UINT kTick = CSyncProgressDlg::kPollMs;

// The sync progress screen with what it shows recorded.
class RecordingSyncDlg : public CSyncProgressDlg {
 public:
  void SetText1(CeString text) override {
    text1.push_back(static_cast<const WCHAR*>(text));
    CSyncProgressDlg::SetText1(text);
  }
  void SetText2(CeString text) override {
    text2.push_back(static_cast<const WCHAR*>(text));
    CSyncProgressDlg::SetText2(text);
  }
  void SetProgress1(LONG position, LONG range) override {
    bar1.push_back(position);
    CSyncProgressDlg::SetProgress1(position, range);
  }
  std::vector<std::u16string> text1;
  std::vector<std::u16string> text2;
  std::vector<LONG> bar1;
};

class SyncProgressTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    WriteCatalogue(
        "<subscriptions><category name=\"Local\" id=\"13\">"
        "<widget name=\"Weather\" id=\"102\" icon=\"weather\" desc=\"Forecast\" version=\"1.0\" "
        "live=\"0\" package=\"0\" mv_min=\"0.1\" mv_max=\"100\"/>"
        "</category></subscriptions>");
    // The names come from the program's catalogue, which the home window
    // has loaded by the time a sync runs.
    CStrandDefList::GetInstance();
    dialog_.emplace();
  }
  // Whether the screen is still open, read at a step.
  void ReadOpen() {
    Then([this] { open_.push_back(dialog_->IsWindow() != FALSE); });
  }
  void Set(std::function<void(ScreenSyncStandIn&)> change) {
    Then([this, change] { change(service_); });
  }
  // Runs the screen; the steps queued before drive it. A screen still open
  // when they are done is left with Hide, so a screen that closed itself
  // has hidden_ false and its last open_ before the step that closed it.
  INT_PTR Run() {
    Then([this] {
      hidden_ = true;
      uitest::PressSoftKey(1);
    });
    const INT_PTR result = dialog_->ShowDialog(nullptr);
    uitest::ClearIdleSteps();
    return result;
  }

  std::optional<RecordingSyncDlg> dialog_;
  std::vector<bool> open_;
  bool hidden_ = false;
};

TEST_F(SyncProgressTest, ASyncNeverPickedUpClosesTheScreenAfterTwentySecondsAndEndsTheService) {
  Ticks(100, kTick);  // 20000 ms: not yet past the limit
  ReadOpen();
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(open_, std::vector<bool>{true});
  EXPECT_FALSE(hidden_);
  EXPECT_EQ(service_.kills, 1);
  ASSERT_FALSE(dialog_->text1.empty());
  EXPECT_EQ(dialog_->text1.back(), Text(447));
}

TEST_F(SyncProgressTest, ASyncPickedUpJustInTimeKeepsTheScreenOpenUntilItEnds) {
  Ticks(95, kTick);  // 19 s
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = true; });
  Ticks(100, kTick);  // well past 20 s, still syncing
  ReadOpen();
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = false; });
  Ticks(6, kTick);  // the end seen, then 1000 ms
  ReadOpen();
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(open_, (std::vector<bool>{true, true}));
  EXPECT_FALSE(hidden_);
  EXPECT_EQ(service_.kills, 0);
  EXPECT_EQ(service_.receiveAll, 1);
  EXPECT_TRUE(service_.progressFlag);
}

// The first report of the sync the program asked for may come before the
// screen opens, with the very values the client kept from the sync before
// (the same first step of the same kind of sync): it is this sync's all
// the same, and the step it names is shown.
TEST_F(SyncProgressTest, AReportThatCameAfterTheRequestIsShownHoweverAlikeTheLastOne) {
  service_.objId = MakeObjID(0, OBJKIND_WIDGET_CATALOGUE);
  service_.syncing = service_.clientSyncing = true;
  Ticks(2, kTick);
  Set([](ScreenSyncStandIn& s) { s.reportsSinceRequest = 1; });
  Ticks(2, kTick);
  Run();
  ASSERT_FALSE(dialog_->text1.empty());
  EXPECT_EQ(dialog_->text1.front(), Text(447));
  EXPECT_EQ(dialog_->text1.back(), Text(467));
}

TEST_F(SyncProgressTest, ASyncThatEndedBetweenTwoTicksIsCaughtByItsStoredResult) {
  StoreFinal(1, 0, 0);
  Ticks(6, kTick);
  ReadOpen();
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(open_, std::vector<bool>{true});
  EXPECT_FALSE(hidden_);
  EXPECT_EQ(service_.kills, 0);
}

TEST_F(SyncProgressTest, LeavingTheSyncingClientsClosesTheScreenEvenWhileTheServiceGoesOn) {
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = true; });
  Ticks(2, kTick);
  Set([](ScreenSyncStandIn& s) { s.clientSyncing = false; });
  Ticks(10, kTick);  // another program's sync still runs: the screen waits
  ReadOpen();
  Set([](ScreenSyncStandIn& s) { s.syncing = false; });
  Ticks(1, kTick);  // more than 1000 ms since this client left
  Run();
  EXPECT_EQ(open_, std::vector<bool>{true});
  EXPECT_FALSE(hidden_);
}

TEST_F(SyncProgressTest, CancelEmptiesTheBarAndRunsTheCancelIndicatorUntilTheServiceIsForced) {
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = true; });
  Ticks(1, kTick);
  std::vector<std::u16string> keysBefore, keysAfter;
  Then([&] {
    keysBefore = SoftKeyLabels();
    uitest::PressSoftKey(0);  // Cancel
  });
  Then([&] { keysAfter = SoftKeyLabels(); });
  Ticks(21, kTick);
  ReadOpen();
  Ticks(80, kTick);  // past 20 s of cancelling
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = false; });
  Ticks(6, kTick);
  ReadOpen();
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(keysBefore, (std::vector<std::u16string>{u"Cancel", u"Hide"}));
  EXPECT_TRUE(keysAfter.empty());
  EXPECT_EQ(service_.cancels, 1);
  EXPECT_EQ(service_.kills, 1);
  EXPECT_EQ(open_, (std::vector<bool>{true, true}));
  EXPECT_FALSE(hidden_);
  EXPECT_EQ(dialog_->text1.back(), Text(432));
  // The indicator moves by 5, wraps after 95 and runs again.
  const auto first = std::find(dialog_->bar1.begin(), dialog_->bar1.end(), 5);
  ASSERT_NE(first, dialog_->bar1.end());
  const std::vector<LONG> run(first, first + 21);
  std::vector<LONG> expected;
  for (LONG p = 5; p <= 95; p += 5) expected.push_back(p);
  expected.push_back(0);
  expected.push_back(5);
  EXPECT_EQ(run, expected);
}

TEST_F(SyncProgressTest, TheLinesNameTheObjectAndAreDrawnOnlyWhenTheReportChanges) {
  const DWORD weather = MakeObjID(102, OBJKIND_WIDGET);
  const DWORD missing = MakeObjID(999, OBJKIND_WIDGET);
  Set([=](ScreenSyncStandIn& s) {
    s.syncing = s.clientSyncing = true;
    s.objId = weather;
    s.initObjId = weather;
    s.pctDone = 10;
  });
  Ticks(3, kTick);  // the same report three times
  int drawsOfOneReport = 0;
  Then([&] { drawsOfOneReport = dialog_->GetDrawCount(); });
  Set([=](ScreenSyncStandIn& s) {
    s.objId = 0;
    s.initObjId = 0;
  });
  Ticks(1, kTick);
  Set([=](ScreenSyncStandIn& s) {
    s.objId = missing;
    s.initObjId = OBJKIND_USER;
  });
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(drawsOfOneReport, 1);
  EXPECT_EQ(dialog_->GetDrawCount(), 3);
  const size_t n = dialog_->text1.size();
  ASSERT_GE(n, 3u);
  EXPECT_EQ(dialog_->text1[n - 3], u"Syncing Weather");
  EXPECT_EQ(dialog_->text1[n - 2], u"All");
  EXPECT_EQ(dialog_->text1[n - 1], u"Syncing [name unknown]");
  EXPECT_EQ(dialog_->text2,
            (std::vector<std::u16string>{u"Syncing widget Weather...", u"Syncing All...",
                                         u"Syncing User Account..."}));
}

TEST_F(SyncProgressTest, TheLastSyncsKeptReportIsNotShownForTheNewSync) {
  const DWORD weather = MakeObjID(102, OBJKIND_WIDGET);
  // What the client kept from the sync before: Weather at its end.
  service_.objId = weather;
  service_.initObjId = weather;
  service_.pctDone = service_.pctAll = 100;
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = true; });
  Ticks(3, kTick);
  int drawsBeforeAReport = -1;
  Then([&] { drawsBeforeAReport = dialog_->GetDrawCount(); });
  Set([](ScreenSyncStandIn& s) {
    s.objId = 0;
    s.initObjId = 0;
    s.pctDone = s.pctAll = 5;
  });
  Ticks(1, kTick);
  Run();
  EXPECT_EQ(drawsBeforeAReport, 0);
  for (const std::u16string& line : dialog_->text1)
    EXPECT_EQ(line.find(u"Weather"), std::u16string::npos);
  ASSERT_FALSE(dialog_->text1.empty());
  EXPECT_EQ(dialog_->text1.back(), u"All");
}

TEST_F(SyncProgressTest, HideLeavesTheServiceSyncing) {
  Set([](ScreenSyncStandIn& s) { s.syncing = s.clientSyncing = true; });
  Ticks(2, kTick);
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(hidden_);
  EXPECT_EQ(service_.cancels, 0);
  EXPECT_EQ(service_.kills, 0);
}

TEST_F(SyncProgressTest, OnlyACanceledReportOfThisSyncClosesTheScreenAtOnce) {
  // A Canceled status kept from an earlier sync: the screen waits.
  Set([](ScreenSyncStandIn& s) { s.status = kSyncStatusCanceled; });
  Ticks(10, kTick);
  ReadOpen();
  Set([](ScreenSyncStandIn& s) {
    s.syncing = s.clientSyncing = true;
    s.status = kSyncStatusSyncing;
  });
  Ticks(2, kTick);
  Set([](ScreenSyncStandIn& s) {
    s.syncing = s.clientSyncing = false;
    s.status = kSyncStatusCanceled;
  });
  Ticks(1, kTick);  // no 1000 ms wait
  Run();
  EXPECT_EQ(open_, std::vector<bool>{true});
  EXPECT_FALSE(hidden_);
}

class SystemUpdateTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    declined_update::Forget();
  }
  void TearDown() override {
    ScreensTest::TearDown();
    declined_update::Forget();
    CBaseWindow::SetDialogs({});
  }
  static void SetUpdateAvailable(DWORD value) {
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(u"UPDATE_AVAILABLE", value);
  }
  // The service takes the request and ends it with the stored result
  // (finding an update when found is set).
  void ServiceRuns(DWORD endReason, bool found = false) {
    Then([this] { service_.syncing = service_.clientSyncing = true; });
    Ticks(1, CSystemUpdateDlg::kPollMs);
    Then([this, endReason, found] {
      if (found) SetUpdateAvailable(1);
      service_.syncing = service_.clientSyncing = false;
      StoreFinal(endReason, endReason == 1 ? 0 : 49, 0);
    });
    Ticks(1, CSystemUpdateDlg::kPollMs);
  }
  void Answer(int softKey) {
    Then([this, softKey] {
      shown_.push_back(FrontText());
      uitest::PressSoftKey(softKey);
    });
  }
  std::vector<std::u16string> shown_;
};

TEST_F(SystemUpdateTest, AFlaggedUpdateIsOfferedWithoutACheckAndStaysFlaggedWhenRefused) {
  SetUpdateAvailable(1);
  Answer(1);  // Cancel
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(370)});
  EXPECT_TRUE(service_.syncs.empty());
  DWORD flag = 0;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetDword(u"UPDATE_AVAILABLE", &flag);
  EXPECT_EQ(flag, 1u);
}

// A main window with its header strip, which makes it follow the sync
// service; its offer after a session is the update screen itself.
class OfferingWindow : public CBaseWindow {
 public:
  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override {
    const LRESULT result = CBaseWindow::OnCreate(create, handled);
    auto* header = new NavBar(IDB_MESSAGE_PICTURE, u"Mirevo", false);
    RECT strip = GetContentRect();
    strip.bottom = strip.top + NavBar::kHeight;
    header->Create(GetAppInstance(), m_hWnd, strip);
    SetNavBar(header);
    return result;
  }
};

TEST_F(SystemUpdateTest, ADeclinedReleaseIsNotOfferedAfterEverySessionButANewOneIs) {
  const std::u16string list = std::u16string(kProductFolder) + u"\\update\\versions.xml";
  const std::string release2 =
      "<mirevoversion><package name=\"Mirevo.exe\" version=\"2\" url=\"x\"/></mirevoversion>";
  WriteDeviceFile(list, release2);
  SetUpdateAvailable(1);
  CBaseWindow::SetDialogs(MainWindowDialogs{
      nullptr, [](CBaseWindow* window) { CSystemUpdateDlg::CheckForUpdates(window->GetHwnd()); }});
  auto* window = new OfferingWindow;
  ASSERT_TRUE(window->Init());
  uitest::PumpMessages();
  SetForegroundWindow(window->GetHwnd());
  // Ends a session: whether the offer came (Cancel to it). An unused answer
  // is dropped.
  const auto offeredAfterSession = [this] {
    const size_t before = shown_.size();
    Answer(1);
    ++windowSync_.sessionEnds;
    uitest::AdvanceClock(CBaseWindow::kHousekeepingMs);
    uitest::PumpMessages();
    uitest::ClearIdleSteps();
    return shown_.size() > before;
  };

  // Two sessions close together (as after a new sign-in).
  EXPECT_TRUE(offeredAfterSession());
  EXPECT_FALSE(offeredAfterSession());
  // The next check brings the same list again.
  WriteDeviceFile(list, release2);
  EXPECT_FALSE(offeredAfterSession());

  // Check for Updates still offers it.
  Answer(1);
  CSystemUpdateDlg::CheckForUpdates(window->GetHwnd());
  EXPECT_EQ(shown_.size(), 2u);

  // A newer release is offered after the next session, and once declined,
  // not after the one after.
  WriteDeviceFile(list,
                  "<mirevoversion><package name=\"Mirevo.exe\" version=\"3\" "
                  "url=\"x\"/></mirevoversion>");
  EXPECT_TRUE(offeredAfterSession());
  EXPECT_FALSE(offeredAfterSession());
  EXPECT_EQ(shown_, std::vector<std::u16string>(3, Text(370)));
  EXPECT_TRUE(service_.syncs.empty());
  DestroyWindow(window->GetHwnd());
}

TEST_F(SystemUpdateTest, ACheckThatFindsNothingSaysSo) {
  std::u16string line;
  Then([&] {
    uitest::PressKey(VK_RETURN);  // OK and Enter never close the screen
  });
  Then([&] {
    auto* dialog = dynamic_cast<CSystemUpdateDlg*>(
        reinterpret_cast<CeDialog*>(GetWindowLongW(GetForegroundWindow(), DWL_USER)));
    if (dialog != nullptr) line = static_cast<const WCHAR*>(dialog->GetText());
  });
  ServiceRuns(1);
  Answer(0);
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_EQ(line, Text(413));
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(378)});
  EXPECT_EQ(service_.syncs, std::vector<DWORD>{OBJKIND_UPDATE_CHECK});
  EXPECT_EQ(UsageLines(),
            (std::vector<std::string>{";;check system;;;started", ";;check system;;;not found"}));
}

TEST_F(SystemUpdateTest,
       AFoundUpdateIsDownloadedOnSyncAndAnInstallerThatCannotStartKeepsTheProgram) {
  // The check ends with the flag set: the offer, Sync, the download.
  ServiceRuns(1, true);
  Answer(0);
  ServiceRuns(1);
  Answer(0);  // "will now close"
  Answer(0);  // no installer on this device: the update failed
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_EQ(shown_, (std::vector<std::u16string>{Text(370), Text(379), Text(377)}));
  EXPECT_EQ(service_.syncs, (std::vector<DWORD>{OBJKIND_UPDATE_CHECK, OBJKIND_UPDATE_DOWNLOAD}));
  EXPECT_FALSE(QuitPosted());
}

TEST_F(SystemUpdateTest, TheMainWindowsOfferDownloadsWithoutAskingAgain) {
  ServiceRuns(3);
  Answer(0);
  CSystemUpdateDlg dialog(false, false);
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(service_.syncs, std::vector<DWORD>{OBJKIND_UPDATE_DOWNLOAD});
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(377)});
  EXPECT_EQ(StoreGetFinal(nullptr), 0u);  // cleared after a failure
  EXPECT_EQ(UsageLines(),
            (std::vector<std::string>{";;update system;;;started", ";;update system;;;failed"}));
}

TEST_F(SystemUpdateTest, AServiceThatNeverStartsFailsTheRunAfterTenSeconds) {
  Ticks(100, CSystemUpdateDlg::kPollMs);
  bool openAtTenSeconds = false;
  Then([&] { openAtTenSeconds = Front().kind == FrontMessage::kNone; });
  Ticks(1, CSystemUpdateDlg::kPollMs);
  Answer(0);
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_TRUE(openAtTenSeconds);
  EXPECT_EQ(shown_, std::vector<std::u16string>{Text(377)});
}

// Ended from outside, the service stores no result and leaves this program
// among its syncing clients: the run ends in words once no copy of the
// service has been syncing for longer than one takes to hand over to the
// next (before, only Cancel ended it). A service still there that went idle
// with nothing stored failed the run.
TEST_F(SystemUpdateTest, AServiceEndedMidRunIsToldInWords) {
  const struct {
    bool checkOnly;
    bool serviceStays;
    UINT expected;
    const char* usage;
  } cases[] = {
      {true, false, IDS_ERR_SYNC_SERVICE_ENDED, ";;check system;;;failed"},
      {false, false, IDS_ERR_SYNC_SERVICE_ENDED, ";;update system;;;failed"},
      {true, true, 377, ";;check system;;;failed"},
  };
  for (const auto& c : cases) {
    shown_.clear();
    service_.cancels = 0;
    service_.serviceRunning = true;
    Then([this] { service_.syncing = service_.clientSyncing = true; });
    Ticks(1, CSystemUpdateDlg::kPollMs);
    Then([this, c] {
      service_.syncing = false;
      service_.serviceRunning = c.serviceStays;
    });
    Ticks(30, CSystemUpdateDlg::kPollMs);
    Then([] {
      // Cancel, were the screen still waiting.
      if (Front().kind == FrontMessage::kNone) uitest::PressSoftKey(1);
    });
    Ticks(2, CSystemUpdateDlg::kPollMs);
    Answer(0);
    CSystemUpdateDlg dialog(c.checkOnly, true);
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL) << c.usage;
    uitest::ClearIdleSteps();
    EXPECT_EQ(shown_, std::vector<std::u16string>{Text(c.expected)}) << c.usage;
    EXPECT_EQ(service_.cancels, 0) << c.usage;
    const auto usage = UsageLines();
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), c.usage);
    EXPECT_EQ(StoreGetFinal(nullptr), 0u);
  }
}

TEST_F(SystemUpdateTest, CancelStopsTheServiceAndClosesWithoutAMessage) {
  Then([this] { service_.syncing = service_.clientSyncing = true; });
  Ticks(1, CSystemUpdateDlg::kPollMs);
  Then([] { uitest::PressSoftKey(1); });
  Ticks(1, CSystemUpdateDlg::kPollMs);
  Answer(0);  // would answer a message, were there one
  EXPECT_EQ(CSystemUpdateDlg::CheckForUpdates(nullptr), IDCANCEL);
  EXPECT_EQ(service_.cancels, 1);
  EXPECT_TRUE(shown_.empty() || shown_[0].empty());
  const auto usage = UsageLines();
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), ";;check system;;;canceled");
}

}  // namespace
