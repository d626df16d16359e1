// Behaviours that span programs: starting and ending the sync service, the
// main program's static sync client, the sync lock and the status queues
// between two programs, and ending and starting the product's programs for
// an update. The second programs are the stand-in service
// (SyncStandIn.exe, installed as MvSyncSvc.exe), the static client
// (SyncClientHelper.exe, installed as Mirevo.exe) and ChannelHelper.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/CMsgChannel.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "kernel/SleepHook.h"
#include "sync/CSyncFlag.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"
#include "sync/system_update.h"

namespace {

using namespace synctest;

// Device paths. Which binary runs under a name depends on what the test installed there:
// Mirevo.exe is the static client in some tests and ChannelHelper in others.
constexpr const char16_t* kMain = u"\\Program Files\\Mirevo\\Mirevo.exe";
constexpr const char16_t* kService = u"\\Program Files\\Mirevo\\MvSyncSvc.exe";
constexpr const char16_t* kChannelHelper = u"\\Program Files\\Mirevo\\ChannelHelper.exe";

// The queue of a stand-in log line "RegQueue 0x0 <queue> 1"; empty for any
// other line.
std::string RegisteredQueue(const std::string& line) {
  // A line "RegQueue 0x0 Q 1" has 16 characters; less the 13 of the head and the 2 of the tail,
  // one is left, "Q". The length check rules out an empty name and keeps the subtraction below
  // from wrapping around.
  const std::string head = "RegQueue 0x0 ";
  const std::string tail = " 1";
  if (line.size() <= head.size() + tail.size() || line.rfind(head, 0) != 0 ||
      !line.ends_with(tail)) {
    return std::string();
  }
  const std::string queue = line.substr(head.size(), line.size() - head.size() - tail.size());
  // A space inside the name means the line has more fields than a registration, so it is not taken
  // for one.
  return queue.find(' ') == std::string::npos ? queue : std::string();
}

// Reads the file anew on each call, so that a WaitUntil condition sees lines the service adds
// meanwhile.
std::vector<std::string> StandInLog() {
  std::vector<std::string> lines;
  std::istringstream log(ReadHostFile(ProductHostPath() / "standin.log"));
  std::string line;
  while (std::getline(log, line)) lines.push_back(line);
  return lines;
}

// Compares the start of the line and its case: "exit" does not match the logged command "Exit 0x0
// ...".
bool StandInLogHas(const std::string& start) {
  for (const std::string& line : StandInLog()) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

class SyncProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgram(SYNC_STAND_IN_BINARY, "MvSyncSvc.exe");
    InstallProgram(CHANNEL_HELPER_BINARY, "ChannelHelper.exe");
    SetUpProduct(2);
  }
  // Looks the name up again after each kill, because more than one copy may be running; id 0 means
  // none is left.
  void TearDown() override {
    // No service outlives its test.
    for (DWORD id; (id = FindProcessByName(u"MvSyncSvc.exe")) != 0;) KillProcess(id);
  }

  static void InstallClient() { InstallProgram(SYNC_CLIENT_HELPER_BINARY, "Mirevo.exe"); }
  static void InstallChannelHelperAs(const std::string& name) {
    InstallProgram(CHANNEL_HELPER_BINARY, name);
  }
  // Lets a waiting ChannelHelper go on to its end. Tests set it before Wait(), which would
  // otherwise sit on a program that is still holding its lock or queue.
  void Release() { SetTestDword(u"Helper", u"Release", 1); }
};

// ---- The service client ------------------------------------------------

TEST_F(SyncProcessTest, ExitStartsAServiceThatDoesNotRunAndThenReachesIt) {
  MVSyncService client(sync_protocol::kInstallerClient);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  EXPECT_EQ(client.KillProcess(), 0u);
  ASSERT_TRUE(WaitUntil([] { return StandInLogHas("exit"); }));
  const std::vector<std::string> log = StandInLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "start");
  // The line carries the object id, the client's reply queue and the client's number, here 4 for
  // the installer.
  EXPECT_EQ(log[1], "Exit 0x0 " + client.GetReplyQueueName() + " 4");
  EXPECT_TRUE(WaitUntil([] { return FindProcessByName(u"MvSyncSvc.exe") == 0; }));
}

TEST_F(SyncProcessTest, ExitWithoutLaunchLeavesAServiceThatDoesNotRunAlone) {
  MVSyncService client(sync_protocol::kInstallerClient);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  // With launching turned off and no service to reach, the call reports 92 instead of 0.
  EXPECT_EQ(client.KillProcess(false), 92u);
  // That nothing happens cannot be waited for, so a service started by mistake gets 300 ms to show
  // itself in the log or the process list.
  Sleep(300);
  EXPECT_FALSE(std::filesystem::exists(ProductHostPath() / "standin.log"));
  EXPECT_EQ(FindProcessByName(u"MvSyncSvc.exe"), 0u);
}

TEST_F(SyncProcessTest, IsSyncingOfAnObjectIsAnsweredByTheService) {
  struct Recorder : SyncServiceListener {
    void SyncProgress(DWORD objId, DWORD, LONG status, LONG pctDone, LONG, LONG, LONG) override {
      // Keeps the object, the status and its percentage, which is enough to tell one report from
      // another.
      heard.push_back({static_cast<LONG>(objId), status, pctDone});
    }
    std::vector<std::vector<LONG>> heard;
  } recorder;
  SetTestDword(u"StandIn", u"Syncing", 1);
  SetTestDword(u"StandIn", u"Progress", 1);
  MVSyncService client(sync_protocol::kMainProgramClient);
  ASSERT_EQ(client.Init(&recorder, false), 0u);
  // The first question starts the service and waits for it.
  EXPECT_EQ(client.IsSyncing(0x08000001), 0u);
  EXPECT_EQ(client.IsSyncing(0), 0u);
  // The report waits in the client's reply queue until CheckForResults hands it to the listener;
  // the recorder would be empty without this call.
  EXPECT_EQ(client.CheckForResults(), 0u);
  EXPECT_EQ(recorder.heard, (std::vector<std::vector<LONG>>{{0x08000001, 0, 10}}));
}

// A service holds its mutex a while before it reads commands (it first
// settles what an ended copy left); the question that started it is
// answered all the same.
TEST_F(SyncProcessTest, AStartedServiceIsAskedOnlyOnceItReadsItsCommands) {
  SetTestDword(u"StandIn", u"StartDelay", 700);
  MVSyncService client(sync_protocol::kInstallerClient);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  EXPECT_EQ(client.IsSyncing(0x08000001), 92u);
  // One line for the start and one for the question: the client did not have to ask twice during
  // the 700 ms delay.
  EXPECT_EQ(StandInLog().size(), 2u);
}

TEST_F(SyncProcessTest, TheRealServiceIsStartedAskedAndToldToExit) {
  InstallProgram(SYNC_SERVICE_BINARY, "MvSyncSvc.exe");
  MVSyncService client(sync_protocol::kInstallerClient);
  ASSERT_EQ(client.Init(nullptr, true), 0u);
  // Init alone starts no service, even with its second argument true.
  EXPECT_EQ(FindProcessByName(u"MvSyncSvc.exe"), 0u);
  // Started by the question, it answers that nothing is being synced.
  EXPECT_EQ(client.IsSyncing(0x08000001), 92u);
  const DWORD service = FindProcessByName(u"MvSyncSvc.exe");
  EXPECT_NE(service, 0u);
  EXPECT_EQ(client.KillProcess(false), 0u);
  // It ends on Exit and starts no fresh copy.
  EXPECT_TRUE(WaitUntil([] { return FindProcessByName(u"MvSyncSvc.exe") == 0; }));
  // The same call that gave 0 while the service ran now gives 92, because there is no service left
  // to tell.
  EXPECT_EQ(client.KillProcess(false), 92u);
}

// A client that starts the service waits for it to hold its mutex; the
// service's word that it does ends the wait, with no fixed pause on top.
TEST_F(SyncProcessTest, AStartedServiceIsSeenAsSoonAsItHoldsItsMutex) {
  // Static, so that the hook's lambda can reach it without a capture; it is therefore cleared for
  // each program in the loop.
  static std::vector<DWORD> pauses;
  for (const char* program : {SYNC_STAND_IN_BINARY, SYNC_SERVICE_BINARY}) {
    SCOPED_TRACE(program);
    InstallProgram(program, "MvSyncSvc.exe");
    MVSyncService client(sync_protocol::kInstallerClient);
    ASSERT_EQ(client.Init(nullptr, false), 0u);
    pauses.clear();
    ce::kernel::SetSleepHook([](DWORD milliseconds) {
      pauses.push_back(milliseconds);
      return false;
    });
    // The result 0 stands for a service that had to be started; the second call below gets 1
    // because it already runs.
    EXPECT_EQ(client.LaunchProcess(false, false), 0);
    // The hook goes before the calls that follow, so their pauses are not recorded and it does not
    // stay in place for later tests.
    ce::kernel::SetSleepHook(nullptr);
    // The message is evaluated when the expectation fails, that is, when the list has an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(pauses.empty()) << pauses.size() << " pauses, the first of " << pauses.front();
    EXPECT_EQ(client.LaunchProcess(true, false), 1);  // it holds the mutex now
    EXPECT_EQ(client.KillProcess(false), 0u);
    EXPECT_TRUE(WaitUntil([] { return FindProcessByName(u"MvSyncSvc.exe") == 0; }));
  }
}

// ---- The main program's static client ------------------------------------

TEST_F(SyncProcessTest, TheStaticClientStartsNoServiceWhenItIsMadeOrDestroyed) {
  InstallClient();
  Program main(kMain, u"");
  EXPECT_EQ(main.Wait(), 0u);
  EXPECT_FALSE(std::filesystem::exists(ProductHostPath() / "standin.log"));
  EXPECT_EQ(FindProcessByName(u"MvSyncSvc.exe"), 0u);
}

TEST_F(SyncProcessTest, TheStaticClientRegistersWithARunningServiceAndClosesAtExit) {
  // The service has to be up first: as the test above shows, the static client does not start one
  // by being made.
  Program service(kService, u"");
  ASSERT_TRUE(WaitUntil([] { return StandInLogHas("start"); }));
  InstallClient();
  Program main(kMain, u"");
  EXPECT_EQ(main.Wait(), 0u);
  // The closing message may still be on its way when the main program has ended, so the third line
  // is waited for.
  ASSERT_TRUE(WaitUntil([] { return StandInLog().size() >= 3; }));
  const std::vector<std::string> log = StandInLog();
  const std::string queue = RegisteredQueue(log[1]);
  // "Mirevo_SyncLibResponseQueue-<process id>-<client address>", in hex.
  const std::string prefix = "Mirevo_SyncLibResponseQueue-";
  ASSERT_EQ(queue.rfind(prefix, 0), 0u) << log[1];
  // The search begins after the prefix, which itself ends in a dash. For a name ending in
  // "Queue-1a-2b0" the two parts are "1a" and "2b0".
  const size_t dash = queue.find('-', prefix.size());
  ASSERT_NE(dash, std::string::npos) << log[1];
  for (const std::string& hex :
       {queue.substr(prefix.size(), dash - prefix.size()), queue.substr(dash + 1)}) {
    EXPECT_FALSE(hex.empty()) << log[1];
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << log[1];
  }
  // The queue closed has to be the one registered, with the same process id and client address.
  EXPECT_EQ(log[2], "CloseQueue 0x0 " + queue + " 1");
}

TEST_F(SyncProcessTest, ASyncStartsTheServiceAndRegistersBeforeTheRequest) {
  InstallClient();
  Program main(kMain, u"sync 8000001");
  EXPECT_EQ(main.Wait(), 0u);
  EXPECT_EQ(GetTestDword(u"Client", u"Result"), 0u);
  ASSERT_TRUE(WaitUntil([] { return StandInLog().size() >= 4; }));
  const std::vector<std::string> log = StandInLog();
  EXPECT_EQ(log[0], "start");
  EXPECT_EQ(log[1].rfind("RegQueue 0x0 Mirevo_SyncLibResponseQueue-", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("Sync 0x8000001 Mirevo_SyncLibResponseQueue-", 0), 0u) << log[2];
  EXPECT_EQ(log[3].rfind("CloseQueue 0x0 ", 0), 0u) << log[3];
}

TEST_F(SyncProcessTest, KillProcessEndsAServiceThatIgnoresExitAndSparesOneThatObeys) {
  InstallClient();
  for (const DWORD ignore : {0u, 1u}) {
    // Set before the service starts, so that it holds for the whole round.
    SetTestDword(u"StandIn", u"IgnoreExit", ignore);
    // Both logs go before each round. Otherwise the first round's "start" would end the second
    // round's wait too early, and trace lines of one round would count for the other.
    std::filesystem::remove(ProductHostPath() / "data" / "logs" / "MVTraceLog.txt");
    std::filesystem::remove(ProductHostPath() / "standin.log");
    Program service(kService, u"");
    ASSERT_TRUE(WaitUntil([] { return StandInLogHas("start"); }));
    Program main(kMain, u"kill");
    EXPECT_EQ(main.Wait(), 0u);
    EXPECT_EQ(GetTestDword(u"Client", u"Done"), 1u);
    EXPECT_EQ(service.Wait(), 0u) << "an ended service runs no more";
    // The trace line belongs to the forced end. It must be there when Exit was ignored and missing
    // when the service left by itself.
    EXPECT_EQ(TraceHas("Sync--> SyncService::KillProcess() killing by process ID"), ignore == 1)
        << "ignore " << ignore;
  }
}

TEST_F(SyncProcessTest, TheStaticClientKeepsTheStatusOfEveryReportAndTheRestOfSyncingOnes) {
  Program service(kService, u"");
  ASSERT_TRUE(WaitUntil([] { return StandInLogHas("start"); }));
  InstallClient();
  Program main(kMain, u"watch");
  // Before is written once the static client exists, and the program then waits for Go, so its
  // queue stays open while the test writes to it.
  ASSERT_TRUE(WaitForTestValue(u"Client", u"Before"));
  EXPECT_EQ(Narrow(GetTestString(u"Client", u"Before")), "0x00000000,0x00000000,0,0,0");
  ASSERT_TRUE(WaitUntil([] { return StandInLog().size() >= 2; }));
  const std::string registration = StandInLog()[1];
  // The queue name holds a process id and an address, so the test cannot work it out and takes it
  // from the registration line.
  const std::string queue = RegisteredQueue(registration);
  ASSERT_FALSE(queue.empty()) << registration;
  // The last member, FALSE, opens the queue for writing. The test takes the service's place and
  // sends the reports itself.
  MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0,
                             sync_protocol::kMaxMessageBytes, FALSE};
  HANDLE replies = CreateMsgQueue(Wide(queue).c_str(), &options);
  ASSERT_NE(replies, nullptr);
  for (const std::string text : {
           "<rsp>Progress<status>Syncing</status><objid>0x08000001</objid><initobj>0x00200000"
           "</initobj><pctdone>50</pctdone><pctall>25</pctall></rsp>",
           "<rsp>Progress<status>Failure</status><objid>0x08000002</objid><initobj>0x00200000"
           "</initobj><mverr>79</mverr></rsp>",
           "<rsp>Progress<status>Syncing</status><objid>0x08000003</objid><initobj>0x00200000"
           "</initobj><pctdone>70</pctdone><pctall>60</pctall></rsp>",
           "<rsp>Progress<status>Canceled</status><objid>0x00000000</objid><initobj>0x00200000"
           "</initobj><pctdone>0</pctdone><pctall>0</pctall></rsp>",
       }) {
    // The length includes the terminating zero, so the reader gets a complete C string.
    ASSERT_TRUE(WriteMsgQueue(replies, const_cast<char*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1), 0, 0));
  }
  CloseMsgQueue(replies);
  // Go follows the last write, so that the helper's single Update finds the four reports waiting.
  SetTestDword(u"Client", u"Go", 1);
  EXPECT_EQ(main.Wait(), 0u);
  // The first report sets object 1 with 50 and 25. Failure changes just the status, so object 2 is
  // not kept. The third sets object 3 with 70 and 60, and Canceled again changes just the status,
  // to 4, leaving its zeros aside.
  EXPECT_EQ(Narrow(GetTestString(u"Client", u"After")), "0x08000003,0x00200000,4,70,60");
  // The first take finds the flag set and clears it, so the second finds nothing.
  EXPECT_EQ(Narrow(GetTestString(u"Client", u"Flags")), "1,0");
}

TEST_F(SyncProcessTest, TheStaticClientAnswersWhetherAndForWhomTheServiceSyncs) {
  InstallClient();
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  product.SetDword(sync_protocol::kSyncingClientsValue, 4);
  {
    Program main(kMain, u"issyncing");
    EXPECT_EQ(main.Wait(), 0u);
    EXPECT_EQ(GetTestDword(u"Client", u"IsSyncing"), 0u);
    EXPECT_EQ(GetTestDword(u"Client", u"IsClientSyncing"), 0u);
  }
  SetTestDword(u"StandIn", u"Syncing", 1);
  Program service(kService, u"");
  ASSERT_TRUE(WaitUntil([] { return StandInLogHas("start"); }));
  // The value is a set of bits: 5 is 4 for the installer plus 1, the number the static client
  // registers with. The earlier 4 lacks that bit, and no service was running then either.
  product.SetDword(sync_protocol::kSyncingClientsValue, 5);
  Program main(kMain, u"issyncing");
  EXPECT_EQ(main.Wait(), 0u);
  EXPECT_EQ(GetTestDword(u"Client", u"IsSyncing"), 1u);
  EXPECT_EQ(GetTestDword(u"Client", u"IsClientSyncing"), 1u);
}

// ---- The sync lock between programs ----------------------------------------

TEST_F(SyncProcessTest, AProgramWithoutChannelsThatHoldsTheLockKeepsOthersOut) {
  // No Mirevo.exe runs in this test, so the answer about the lock cannot come from a main program
  // over its channel.
  Program holder(kChannelHelper, u"lock");
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Locked"));
  EXPECT_EQ(GetTestDword(u"Helper", u"Locked"), 1u);
  CSyncFlag flag;
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kHeldElsewhere);
  EXPECT_FALSE(flag.Lock());
  Release();
  // Waits for the holder to end before asking again; right after Release it may still have the
  // lock.
  EXPECT_EQ(holder.Wait(), 0u);
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(flag.Lock());
  flag.Unlock(false);
}

TEST_F(SyncProcessTest, TheLockOfAProgramThatWasEndedIsFree) {
  Program holder(kChannelHelper, u"lock");
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Locked"));
  // Ended from outside, the holder gets no chance to unlock, so the lock has to become free with
  // the process.
  ASSERT_TRUE(KillProcess(holder.Id()));
  CSyncFlag flag;
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(flag.Lock());
  flag.Unlock(false);
}

TEST_F(SyncProcessTest, TheMainProgramAnswersForItsLockAndSource) {
  InstallChannelHelperAs("Mirevo.exe");
  Program main(kMain, u"source 8");
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Source"));
  EXPECT_EQ(GetTestDword(u"Helper", u"Source"), 1u);
  CSyncFlag flag;
  EXPECT_EQ(flag.IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_TRUE(flag.IsSourceLocked(u"8"));
  EXPECT_FALSE(flag.LockSource(u"8"));
  // "8" is the beginning of "80", so this fails if names are compared by prefix instead of whole.
  EXPECT_FALSE(flag.IsSourceLocked(u"80"));
  // An empty name is never held.
  CMsgChannel channel(u"MIREVO", false);
  ASSERT_TRUE(channel.WriteMsg(u"<STRANDLOCK=>"));
  ASSERT_TRUE(channel.ReadMsg());
  EXPECT_EQ(Narrow(static_cast<const WCHAR*>(channel.GetLastMessage())), "<STRANDLOCK=FALSE>");
  Release();
  EXPECT_EQ(main.Wait(), 0u);
}

TEST_F(SyncProcessTest, TheMainProgramHearsEveryChangeOfTheLock) {
  InstallChannelHelperAs("Mirevo.exe");
  Program main(kMain, u"listen");
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Ready"));
  auto notices = [] { return Narrow(GetTestString(u"Helper", u"Notices")); };
  CSyncFlag flag;
  ASSERT_TRUE(flag.Lock());
  // Each notice adds one entry ending in a semicolon, so the text shows the number and order of
  // the notices as well as their values.
  EXPECT_TRUE(WaitUntil([&] { return notices() == "1,1;"; })) << notices();
  flag.Unlock(false);
  flag.Unlock(false);
  flag.Unlock(true);
  // Values it does not know are not notices.
  CMsgChannel channel(u"MIREVO", false);
  ASSERT_TRUE(channel.WriteMsg(u"<SYNCLOCK=MAYBE>"));
  ASSERT_TRUE(channel.WriteMsg(u"<SYNCLOCK=TRUE>"));
  // Lock gives 1,1, the three unlocks together give two entries of 0,1, MAYBE gives none, and the
  // message TRUE gives the last 1,1. Sending TRUE last also shows that MAYBE has been passed over
  // by the time the text matches.
  EXPECT_TRUE(WaitUntil([&] { return notices() == "1,1;0,1;0,1;1,1;"; })) << notices();
  Release();
  EXPECT_EQ(main.Wait(), 0u);
}

TEST_F(SyncProcessTest, TheLockCanBeMadeAndDestroyedWhileQuestionsArrive) {
  InstallChannelHelperAs("Mirevo.exe");
  Program main(kMain, u"cycle");
  CSyncFlag flag;
  // The answers are ignored, since the lock may or may not exist at that moment. What counts is
  // that the helper gets through its cycles and ends; the loop stops early once it has.
  for (int i = 0; i < 40 && main.IsRunning(); ++i) flag.IsSyncLocked();
  EXPECT_EQ(main.Wait(), 0u);
  EXPECT_EQ(GetTestDword(u"Helper", u"Cycled"), 1u);
}

// ---- The status queues between programs ----------------------------------

TEST_F(SyncProcessTest, TheMainProgramDecodesStatusAndAnswersForItsUser) {
  InstallChannelHelperAs("Mirevo.exe");
  Program main(kMain, u"status");
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Ready"));
  // This test plays the background-sync program.
  CMsgChannel toMain(u"MIREVO_STATUS", false);
  // Opened before the refresh is asked for, so that the answers have a queue to arrive in.
  CMsgChannel own(u"MVBACK_STATUS", true);

  ASSERT_TRUE(toMain.WriteMsg(u"<REFRESHSTATUS=TRUE>"));
  std::vector<std::string> resent;
  for (int i = 0; i < 4 && own.ReadMsg(); ++i) {
    resent.push_back(Narrow(static_cast<const WCHAR*>(own.GetLastMessage())));
  }
  // Nothing has been reported yet, so the helper resends empty texts and zero positions and
  // totals, in this order.
  EXPECT_EQ(resent, (std::vector<std::string>{"<UPDATESTAT=>", "<UPDATESRCSTAT=>",
                                              "<UPDATEPROG=0><PROGTOT=0>",
                                              "<UPDATESRCPROG=0><PROGTOT=0>"}));

  for (const DWORD cancelled : {0u, 1u}) {
    // Set before the question, because the helper answers from the value it finds when asked.
    SetTestDword(u"Helper", u"Cancelled", cancelled);
    ASSERT_TRUE(toMain.WriteMsg(u"<ISCANCELLED=ASK>"));
    ASSERT_TRUE(toMain.ReadMsg());
    EXPECT_EQ(Narrow(static_cast<const WCHAR*>(toMain.GetLastMessage())),
              cancelled ? "<ISCANCELLED=TRUE>" : "<ISCANCELLED=FALSE>");
  }

  for (const char16_t* message :
       {u"<SYNCCOMPLETE=9995>", u"<UPDATESTAT=Getting news>", u"<UPDATESRCSTAT=News>",
        u"<UPDATEPROG=3><PROGTOT=10>", u"<UPDATEPROG=4>", u"<UPDATESRCPROG=1>", u"<CANCEL=YES>",
        u"<BOGUS=1>", u"<UPDATEPROGRESS=5>", u"<CANCEL=TRUE>"}) {
    ASSERT_TRUE(toMain.WriteMsg(message));
  }
  // UPDATEPROG=4 comes without a total and keeps the 10 sent before; UPDATESRCPROG=1 gets the same
  // 10, so both bars share one total. CANCEL=YES, BOGUS and UPDATEPROGRESS leave no call.
  // CANCEL=TRUE is sent last, so once OnCancel appears the ignored messages have been dealt with.
  const std::string expected =
      "SyncComplete 9995;SetText1 Getting news;SetText2 News;SetProgress1 3 10;"
      "SetProgress1 4 10;SetProgress2 1 10;OnCancel;";
  auto calls = [] { return Narrow(GetTestString(u"Helper", u"Calls")); };
  EXPECT_TRUE(WaitUntil([&] { return calls() == expected; })) << calls();
  Release();
  EXPECT_EQ(main.Wait(), 0u);
}

// ---- Ending and starting programs for an update ----------------------------

TEST_F(SyncProcessTest, ShutDownEndsTheRunningProductProgramsAndWaitsForThem) {
  // With no product program running there is nothing to end, and that counts as success.
  EXPECT_TRUE(system_update::ShutDownExes());
  InstallChannelHelperAs("MvLogger.exe");
  InstallChannelHelperAs("MvBkSync.exe");
  Program logger(u"\\Program Files\\Mirevo\\MvLogger.exe", u"wait");
  Program background(u"\\Program Files\\Mirevo\\MvBkSync.exe", u"wait");
  ASSERT_TRUE(WaitUntil([] {
    // The odd spelling is on purpose: process names are found regardless of case.
    return FindProcessByName(u"MvLogger.exe") != 0 && FindProcessByName(u"mvbksync.EXE") != 0;
  }));
  EXPECT_TRUE(system_update::ShutDownExes());
  // Checked at once, without WaitUntil, because ShutDownExes must not return before the programs
  // are gone.
  EXPECT_EQ(FindProcessByName(u"MvLogger.exe"), 0u);
  EXPECT_EQ(FindProcessByName(u"MvBkSync.exe"), 0u);
  EXPECT_FALSE(logger.IsRunning());
  EXPECT_FALSE(background.IsRunning());
}

TEST_F(SyncProcessTest, TheStagedInstallerStartsOnlyWhenItIsTheVerifiedOne) {
  const std::filesystem::path update = ProductHostPath() / "update";
  std::filesystem::create_directories(update);
  InstallChannelHelperAs("MvInstall.exe");
  // The installed and the staged installer are the same helper binary, so the path it reports as
  // Started is what tells them apart.
  std::filesystem::copy_file(CHANNEL_HELPER_BINARY, update / "MvInstall.exe");
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);

  const struct {
    bool verified;
    bool changedAfterwards;
    const char* started;
  } cases[] = {
      {false, false, "\\Program Files\\Mirevo\\MvInstall.exe"},
      {true, false, "\\Program Files\\Mirevo\\update\\MvInstall.exe"},
      {true, true, "\\Program Files\\Mirevo\\MvInstall.exe"},
  };
  // The row that alters the staged file has to stay last, because the change is not undone and a
  // later row would record the altered file.
  for (const auto& c : cases) {
    // Removes the Started value of the round before, which would otherwise satisfy the wait below
    // before the new program has run.
    RegistryKey(u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\", HKEY_CURRENT_USER).DeleteTree();
    system_update::RecordStagedInstaller(product, c.verified);
    if (c.changedAfterwards) {
      // The temporary stream is closed at the end of the statement, so the added bytes are in the
      // file before LaunchInstaller looks at it.
      ASSERT_TRUE(std::ofstream(update / "MvInstall.exe", std::ios::app) << "tampered");
    }
    system_update::LaunchInstaller();
    ASSERT_TRUE(WaitForTestValue(u"Helper", u"Started"));
    EXPECT_EQ(Narrow(GetTestString(u"Helper", u"Started")), c.started);
    // A program still running cannot be written to.
    ASSERT_TRUE(WaitUntil([] { return FindProcessByName(u"MvInstall.exe") == 0; }));
  }
}

}  // namespace
