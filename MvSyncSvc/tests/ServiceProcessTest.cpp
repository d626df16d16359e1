// MvSyncSvc as a process on a test device: one copy at a time, one session
// per process, the commands of the protocol, the replies, the stored
// results, the schedule and the daily usage-log upload, with the sample
// server answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "MvSyncSvc/MsgQueueCache.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "ServiceProcess.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/SyncErrorStore.h"
#include "device/DeviceRoot.h"
#include "model/ProtectedValue.h"
#include "sync/MVSyncService.h"
#include "sync/SyncServiceListener.h"

namespace svctest {
namespace {

constexpr DWORD kSession = OBJKIND_SESSION;
constexpr DWORD kCatalogue = OBJKIND_WIDGET_CATALOGUE;
constexpr DWORD kUsageLog = OBJKIND_USAGE_LOG;
constexpr DWORD kForgotten = OBJKIND_FORGOTTEN_PASSWORD;

bool IsEnd(const std::string& reply) {
  const std::string status = ReplyField(reply, "status");
  return ReplyField(reply, "objid") == "0x00000000" &&
         (status == "Success" || status == "Canceled" || status == "Failure");
}

bool IsProgress(const std::string& reply) { return ReplyKind(reply) == "Progress"; }

std::string Hex(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(id));
  return text;
}

// "status objid initobj pctdone pctall mverr syserr", blanks for absent values.
std::string Summary(const std::string& reply) {
  std::string text;
  for (const char* name : {"status", "objid", "initobj", "pctdone", "pctall", "mverr", "syserr"}) {
    if (!text.empty()) text += " ";
    text += ReplyField(reply, name);
  }
  return text;
}

DWORD FinalReason(SyncErrorRecord* record = nullptr) {
  DWORD values[3] = {};
  const DWORD reason = StoreGetFinal(values);
  if (record != nullptr) *record = {values[0], values[1], values[2]};
  return reason;
}

DWORD ObjectError(DWORD objectId, DWORD* sysError = nullptr) {
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  for (const SyncErrorRecord& error : errors) {
    if (error.objectId != objectId) continue;
    if (sysError) *sysError = error.sysError;
    return error.code;
  }
  return 0;
}

void SetLastSync(int daysAgo) {
  SYSTEMTIME time = {};
  GetLocalTime(&time);
  AddSecondsToSystemTime(time, -daysAgo * 86400LL);
  SetLastSyncTime(time);
}

TEST_F(ServiceProcessTest, OneCopyRunsAndExitEndsItForGood) {
  HANDLE first = Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
  const std::vector<DWORD> running = ServiceProcesses();
  ASSERT_EQ(running.size(), 1u);

  // A second copy, also one started by a timed launch, leaves at once.
  HANDLE second = Start(u"AppRunAtTime");
  EXPECT_EQ(ExitCode(second), 0u);
  EXPECT_EQ(ServiceProcesses(), running);
  EXPECT_NE(ReadHostFile(DataFile("logs/MVTraceLog.txt")).find("already running"),
            std::string::npos);

  // Exit through the device tool, as any program could write it.
  const std::string tool = CEDEVICE_BINARY;
  const std::string exitCommand =
      "<cmd>Exit<objid>0x0</objid><rspqueue>Mirevo_SyncLibResponseQueue-1-2</rspqueue>"
      "<clientid>4</clientid></cmd>";
  EXPECT_EQ(std::system((tool + " queue write " + ce::device::Root().string() +
                         " Mirevo_SyncProcessIncomingQueue '" + exitCommand + "' --zero")
                            .c_str()),
            0);
  EXPECT_EQ(ExitCode(first), 0u);
  // No fresh copy after Exit.
  EXPECT_TRUE(WaitForNoService());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(ServiceProcesses().empty());
}

// The programs' own client starts the service when it needs it, follows a
// sync through its listener, and the installer's client ends the service.
TEST_F(ServiceProcessTest, TheProgramsClientStartsAndFollowsTheService) {
  StoreAccount(u"demo@mirevo.invalid", u"");
  struct Reports : SyncServiceListener {
    void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                      LONG mvError, LONG sysError) override {
      seen.push_back({objId, initObjId, status, pctDone});
    }
    struct Report {
      DWORD objId, initObjId;
      LONG status, pctDone;
    };
    std::vector<Report> seen;
  } reports;
  {
    MVSyncService client(1);
    ASSERT_EQ(client.Init(&reports, true), 0u);
    EXPECT_EQ(client.RequestSync(kForgotten), 0u);
    EXPECT_TRUE(ServiceRuns());
    ASSERT_TRUE(WaitFor([&] {
      client.CheckForResults();
      return !reports.seen.empty() && reports.seen.back().objId == 0;
    }));
    const auto& end = reports.seen.back();
    EXPECT_EQ(end.status, 1);  // Success
    EXPECT_EQ(end.initObjId, kForgotten);
    EXPECT_EQ(end.pctDone, 100);
    EXPECT_EQ(reports.seen.front().objId, kForgotten);
    EXPECT_EQ(reports.seen.front().status, 0);  // Syncing
    EXPECT_EQ(client.IsSyncing(kForgotten), 92u);
  }
  MVSyncService installer(4);
  ASSERT_EQ(installer.Init(nullptr, false), 0u);
  // The session's end (and the CloseQueue after it) hands over to a fresh
  // copy; Exit goes only to a running service, so it may take a few tries
  // while the mutex passes from one copy to the next.
  EXPECT_TRUE(WaitFor([&] { return installer.KillProcess(false) == 0; }));
  EXPECT_TRUE(WaitForNoService());
}

// A request runs with its progress reported to the registered queues only;
// its end is reported and stored, and a fresh copy takes over.
TEST_F(ServiceProcessTest, ASessionReportsProgressAndEndsInAFreshCopy) {
  StoreAccount(u"demo@mirevo.invalid", u"");
  HANDLE first = Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
  const DWORD before = ServiceProcesses()[0];
  ServiceClient watcher(1, 1);
  ServiceClient silent(4, 2);
  watcher.Send("RegQueue");
  watcher.Send("Sync", kForgotten);

  const auto replies = watcher.ReadUntil(IsEnd);
  std::vector<std::string> summaries;
  for (const auto& reply : replies) {
    EXPECT_EQ(ReplyKind(reply), "Progress") << reply;
    summaries.push_back(Summary(reply));
  }
  const std::string id = Hex(kForgotten);
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           "Syncing " + id + " " + id + " 0 0  ",
                           "Syncing " + id + " " + id + " 33 0  ",
                           "Syncing " + id + " " + id + " 66 0  ",
                           "Syncing " + id + " " + id + " 100 0  ",
                           "Syncing " + id + " " + id + " 100 100  ",
                           "Success 0x00000000 " + id + " 100 0  ",
                       }));
  std::string reply;
  EXPECT_FALSE(silent.Read(reply, 200));

  EXPECT_EQ(ExitCode(first), 0u);
  EXPECT_TRUE(WaitForFreshCopy(before));
  SyncErrorRecord final = {};
  EXPECT_EQ(FinalReason(&final), 1u);
  EXPECT_EQ(final.objectId, kForgotten);
  SYSTEMTIME last = {};
  GetLastSyncTime(last);
  EXPECT_FALSE(IsNoTime(last));
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{"POST /users/forgotten_password"}));
}

// A client registered with one copy hears the sessions of the copies after
// it, also those another client asks for: each copy hands the registrations
// of the clients that still read their queues to the fresh one.
TEST_F(ServiceProcessTest, RegistrationsPassToTheFreshCopy) {
  StoreAccount(u"demo@mirevo.invalid", u"");
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient watcher(1, 1);
  std::optional<ServiceClient> gone;
  gone.emplace(1, 2);
  const std::string goneQueue = gone->QueueName();
  watcher.Send("RegQueue");
  gone->Send("RegQueue");
  watcher.Send("Sync", kForgotten);
  ASSERT_FALSE(watcher.ReadUntil(IsEnd).empty());
  // A program that ended without a word: its queue is read no more.
  gone.reset();
  ASSERT_TRUE(WaitForFreshCopy(before));

  ServiceClient other(4, 3);
  other.Send("Sync", kForgotten);
  const auto replies = watcher.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(Summary(replies.back()), "Success 0x00000000 " + Hex(kForgotten) + " 100 0  ");
  const auto registrations = [](const std::string& queue) {
    int found = 0;
    for (const std::string& line : mvtest::TraceTexts()) {
      if (line.find("ProcessMsg(<cmd>RegQueue") != std::string::npos &&
          line.find(queue) != std::string::npos) {
        ++found;
      }
    }
    return found;
  };
  EXPECT_EQ(registrations(watcher.QueueName()), 2);
  EXPECT_EQ(registrations(goneQueue), 1);
}

TEST_F(ServiceProcessTest, IsSyncingAndSyncingClientsWhileASyncRuns) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("POST /sessions slow:3500"));
  StartAndWait();
  ServiceClient client(1, 1);
  EXPECT_EQ(client.AskIsSyncing(0), "Failure");
  client.Send("RegQueue");
  client.Send("Sync", kSession);
  client.ReadUntil(IsProgress);

  EXPECT_TRUE(WaitFor([] { return IsSyncingHeld(); }));
  EXPECT_EQ(client.AskIsSyncing(0), "Success");
  EXPECT_EQ(client.AskIsSyncing(kSession), "Success");
  EXPECT_EQ(client.AskIsSyncing(kCatalogue), "Failure");
  EXPECT_TRUE(WaitFor([] {
    DWORD clients = 0;
    return GetRegDword(kProductKey, u"SyncingClients", &clients) && clients == 1;
  }));

  client.ReadUntil(IsEnd);
  EXPECT_TRUE(WaitFor([] { return !IsSyncingHeld(); }));
  std::u16string user;
  EXPECT_TRUE(WaitFor([&] { return GetRegString(kProductKey, u"USERID", user); }));
  EXPECT_EQ(user, u"1000");
}

// Stop with an object stops the running phase and cancels what waits; the
// session ends as canceled. (A sign-in is the exception: any failure of it,
// a cancel too, fails the session.)
TEST_F(ServiceProcessTest, StopCancelsTheRunningPhaseAndTheWaitingRequests) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("POST /users/forgotten_password slow:2000"));
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kForgotten);
  client.ReadUntil(IsProgress);
  client.Send("Sync", kCatalogue);
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Requests().empty(); }));
  client.Send("Stop", kForgotten);

  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Canceled");
  EXPECT_TRUE(WaitForFreshCopy(before));
  EXPECT_EQ(FinalReason(), 2u);
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{"POST /users/forgotten_password"}));
}

// Stop without an object cancels what waits but lets the running phase
// finish: its request ends done.
TEST_F(ServiceProcessTest, StopWithoutAnObjectLetsTheRunningPhaseFinish) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("POST /users/forgotten_password slow:1500"));
  StartAndWait();
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kForgotten);
  client.ReadUntil(IsProgress);
  client.Send("Sync", kCatalogue);
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Requests().empty(); }));
  client.Send("Stop", 0);

  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  std::set<std::string> done;
  for (const auto& reply : replies) {
    if (ReplyField(reply, "pctdone") == "100" && !IsEnd(reply)) {
      done.insert(ReplyField(reply, "objid"));
    }
  }
  EXPECT_EQ(done, std::set<std::string>{Hex(kForgotten)});
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Canceled");
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{"POST /users/forgotten_password"}));
}

// A client's update request during a sync cancels everything that waits.
TEST_F(ServiceProcessTest, AnUpdateRequestDuringASyncCancelsWhatWaits) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ServiceClient client(1, 1);
  BeginSlowSignIn(client, 1500);
  client.Send("Sync", kForgotten);
  client.Send("Sync", OBJKIND_UPDATE_CHECK);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(IsEnd(replies.back()));
  for (const std::string& target : ServerTargets()) {
    EXPECT_NE(target, "POST /users/forgotten_password");
  }
  // The check itself succeeded; the session reports the requests it
  // canceled, and names the check.
  std::string checked;
  for (const auto& reply : replies) {
    if (ReplyField(reply, "objid") == Hex(OBJKIND_UPDATE_CHECK)) checked = Summary(reply);
  }
  EXPECT_EQ(checked, "Syncing 0x00080000 0x00080000 100 100  ");
  EXPECT_EQ(Summary(replies.back()), "Canceled 0x00000000 0x00080000 0 0  ");
  // Stored right after the report.
  EXPECT_TRUE(WaitFor([] {
    SyncErrorRecord final = {};
    return FinalReason(&final) == 2 && final.objectId == OBJKIND_UPDATE_CHECK;
  }));
  DWORD available = 0;
  EXPECT_TRUE(GetRegDword(kProductKey, u"UPDATE_AVAILABLE", &available));
  EXPECT_EQ(available, 1u);
}

// A phase that does not end within 10 s of a Stop ends the process; a fresh
// copy takes over. The device's clock is moved on instead of waiting.
TEST_F(ServiceProcessTest, AStopThatHangsEndsTheLoop) {
  ASSERT_TRUE(Server().Faults().Add("POST /sessions hang"));
  HANDLE first = Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
  const DWORD before = ServiceProcesses()[0];
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kSession);
  client.ReadUntil(IsProgress);
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Requests().empty(); }));
  client.Send("Stop", kSession);
  // Within the 10 s the copy waits for the phase.
  EXPECT_EQ(client.AskIsSyncing(0), "Success");
  AdvanceTicks(8000);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(ServiceProcesses(), std::vector<DWORD>{before});
  // Past them it ends at its next pass.
  AdvanceTicks(3000);
  EXPECT_EQ(ExitCode(first, 5), 0u);
  EXPECT_TRUE(WaitForFreshCopy(before));
}

TEST_F(ServiceProcessTest, ExitDuringASyncEndsWithoutACopy) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  ASSERT_TRUE(Server().Faults().Add("POST /sessions slow:5000"));
  HANDLE first = Start();
  ASSERT_TRUE(WaitFor([] { return ServiceRuns(); }));
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kSession);
  client.ReadUntil(IsProgress);
  client.Send("Exit");
  EXPECT_EQ(ExitCode(first), 0u);
  EXPECT_TRUE(WaitForNoService());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(ServiceProcesses().empty());
}

// The answers that copies ended by force left in the data folder go when
// the next copy starts; nothing else there does.
TEST_F(ServiceProcessTest, LeftoverAnswersAreSweptAtStart) {
  const std::vector<std::string> leftovers = {"mv_1A2B.tmp", "MV_0001.TMP", "mv_FFFF.tmp"};
  const std::vector<std::string> others = {"mv_notes.txt", "other.tmp", "widgets.xml"};
  for (const auto& name : leftovers) WriteHostFile(DataFile(name), std::string(5000, 'x'));
  for (const auto& name : others) WriteHostFile(DataFile(name), "kept");
  StartAndWait();
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& name : leftovers) {
      if (HostFileExists(DataFile(name))) return false;
    }
    return true;
  }));
  for (const auto& name : others) EXPECT_EQ(ReadHostFile(DataFile(name)), "kept") << name;
}

// A swap left half done is settled at start only when no other program
// holds the lock of a request that works on the folder.
TEST_F(ServiceProcessTest, StartUpRecoveryLeavesAFolderInUseAlone) {
  const struct {
    const char* name;
    std::filesystem::path live;
    DWORD user;
  } cases[] = {
      {"ads", DataFile("ads"), OBJKIND_ADS},
      {"update by its check", HostPath(u"\\Program Files\\Mirevo\\update"), OBJKIND_UPDATE_CHECK},
      {"update by its download", HostPath(u"\\Program Files\\Mirevo\\update"),
       OBJKIND_UPDATE_DOWNLOAD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As a copy ended between the two renames of a swap.
    std::filesystem::remove_all(c.live);
    const std::filesystem::path backup = c.live.string() + "_backup";
    const std::filesystem::path temp = c.live.string() + "_temp";
    WriteHostFile(backup / "old.txt", "old");
    WriteHostFile(temp / "new.txt", "half");
    WriteHostFile(DataFile("mv_0001.tmp"), "x");
    HANDLE lock = MirevoUserObject::ReadLock(c.user);
    ASSERT_NE(lock, nullptr);
    StartAndWait();
    // The leftover answers go right after the recovery.
    EXPECT_TRUE(WaitFor([] { return !HostFileExists(DataFile("mv_0001.tmp")); }));
    EXPECT_TRUE(HostFileExists(backup / "old.txt"));
    EXPECT_FALSE(HostFileExists(c.live / "old.txt"));
    MirevoUserObject::ReadUnlock(lock);
    ServiceClient installer(4, 0xe2);
    installer.Send("Exit");
    ASSERT_TRUE(WaitForNoService());

    // Without the lock held, the next start puts the old content back.
    WriteHostFile(DataFile("mv_0001.tmp"), "x");
    StartAndWait();
    EXPECT_TRUE(WaitFor([] { return !HostFileExists(DataFile("mv_0001.tmp")); }));
    EXPECT_EQ(ReadHostFile(c.live / "old.txt"), "old");
    EXPECT_FALSE(std::filesystem::exists(backup));
    installer.Send("Exit");
    ASSERT_TRUE(WaitForNoService());
  }
}

// What waits is taken by priority, a request sent twice runs once, and a
// session ends only when nothing is left.
TEST_F(ServiceProcessTest, RequestsRunByPriorityAndMerge) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  ServiceClient client(1, 1);
  BeginSlowSignIn(client, 1500);
  client.Send("Sync", kForgotten);
  client.Send("Sync", kUsageLog);
  client.Send("Sync", kCatalogue);
  client.Send("Sync", kCatalogue);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Success");
  // The catalogue brings the icons of its categories, which this device
  // lacks.
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{
                                 "POST /sessions",
                                 "GET /widgets.xml",
                                 "GET /categories.zip",
                                 "POST /users/1000/save_log",
                                 "POST /users/forgotten_password",
                             }));
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")),
            ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
  // The last Done report of the session counts all four.
  std::string lastDone;
  for (const auto& reply : replies) {
    if (ReplyField(reply, "pctdone") == "100" && !IsEnd(reply)) lastDone = reply;
  }
  EXPECT_EQ(ReplyField(lastDone, "pctall"), "100");
}

// An object locked by another program is tried again after the rest, then
// given up with error 79.
TEST_F(ServiceProcessTest, ALockedObjectEndsUnlockable) {
  HANDLE lock = MirevoUserObject::ReadLock(kCatalogue);
  ASSERT_NE(lock, nullptr);
  StartAndWait();
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kCatalogue);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Success");
  EXPECT_TRUE(WaitFor([] { return ObjectError(kCatalogue) == 79; }));
  EXPECT_TRUE(ServerTargets().empty());
  MirevoUserObject::ReadUnlock(lock);
}

// What a failure does depends on its class: the object's error is stored
// and the session goes on; the session fails; or the device signs in again
// and the request is retried once.
TEST_F(ServiceProcessTest, FailuresByClass) {
  DWORD usr3 = 0;
  DWORD number = 0;
  ParseServerErrorCode("usr-3", &usr3, &number);
  const struct {
    const char* name;
    const char* fault;
    DWORD objectId;
    const char* endStatus;
    DWORD reason;
    DWORD storedCode;
    DWORD storedSysError;
    std::vector<std::string> targets;
    bool passwordCleared = false;
  } cases[] = {
      {"object fails",
       "POST /users/forgotten_password error:usr-3:422",
       kForgotten,
       "Success",
       1,
       usr3,
       3,
       {"POST /users/forgotten_password"}},
      {"no supervisor", "", OBJKIND_SUBSCRIPTION | 3, "Success", 1, 64, 0, {}},
      {"no catalogue",
       "GET /widgets.xml answer:200:Service%20Unavailable",
       kCatalogue,
       "Success",
       1,
       57,
       0,
       {"GET /widgets.xml"}},
      // The refused password is forgotten, so that the screens ask for it.
      {"sign-in refused",
       "POST /sessions 401",
       kSession,
       "Failure",
       3,
       0,
       0,
       {"POST /sessions"},
       true},
      {"refused twice",
       "GET /widgets.xml 401 x2",
       kCatalogue,
       "Canceled",
       2,
       71,
       401,
       {"GET /widgets.xml", "POST /sessions", "GET /widgets.xml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreAccount(u"demo@mirevo.invalid", u"demo");
    Server().Faults().Clear();
    Server().State().ClearRequests();
    if (*c.fault) {
      ASSERT_TRUE(Server().Faults().Add(c.fault));
    }
    if (!ServiceRuns()) StartAndWait();
    const DWORD before = ServiceProcesses()[0];
    ServiceClient client(1, 1);
    client.Send("RegQueue");
    client.Send("Sync", c.objectId);
    const auto replies = client.ReadUntil(IsEnd);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(ReplyField(replies.back(), "status"), c.endStatus);
    ASSERT_TRUE(WaitForFreshCopy(before));
    SyncErrorRecord final = {};
    EXPECT_EQ(FinalReason(&final), c.reason);
    DWORD sysError = 0;
    if (c.storedCode != 0) {
      EXPECT_EQ(ObjectError(c.objectId, &sysError), c.storedCode);
      EXPECT_EQ(sysError, c.storedSysError);
    }
    EXPECT_EQ(ServerTargets(), c.targets);
    std::u16string password = u"x";
    protectedvalue::Read(u"PASSWD", 126, password);
    EXPECT_EQ(password, c.passwordCleared ? u"" : u"demo");
  }
}

// An account request without an account asks for a sign-in but is not
// tried again after it: the sign-in alone is sent, once.
TEST_F(ServiceProcessTest, AnAccountToRenewIsNotRetriedAfterTheSignIn) {
  StartAndWait();
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", OBJKIND_USER);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  std::vector<std::string> summaries;
  for (const auto& reply : replies) summaries.push_back(Summary(reply));
  const std::string user = Hex(OBJKIND_USER);
  const std::string session = Hex(kSession);
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           "Syncing " + user + " " + user + " 0 0  ",
                           "Syncing " + user + " " + user + " 10 0  ",
                           "Failure " + user + " " + user + "   85 0",
                           "Syncing " + session + " " + user + " 0 50  ",
                           "Syncing " + session + " " + user + " 33 50  ",
                           "Syncing " + session + " " + user + " 66 50  ",
                           "Syncing " + session + " " + user + " 100 50  ",
                           "Syncing " + session + " " + user + " 100 100  ",
                           "Success 0x00000000 " + user + " 100 0  ",
                       }));
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{"POST /sessions"}));
}

// A request the server keeps refusing is tried after each later success
// until it has failed three times, and then given up with error 88.
TEST_F(ServiceProcessTest, ARefusedRequestIsGivenUpAfterThreeTries) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  ASSERT_TRUE(Server().Faults().Add("GET /widgets.xml 401 x3"));
  ServiceClient client(1, 1);
  BeginSlowSignIn(client, 800);
  // Queued while the sign-in runs; each later success lets the refused
  // catalogue be taken again.
  client.Send("Sync", kCatalogue);
  client.Send("Sync", kUsageLog);
  client.Send("Sync", kForgotten);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Success");
  EXPECT_EQ(ServerTargets(), (std::vector<std::string>{
                                 "POST /sessions",
                                 "GET /widgets.xml",
                                 "POST /sessions",
                                 "GET /widgets.xml",
                                 "POST /users/1000/save_log",
                                 "GET /widgets.xml",
                                 "POST /users/forgotten_password",
                             }));
  EXPECT_TRUE(WaitFor([] { return ObjectError(kCatalogue) == 88; }));
}

// Against a server that asks for the session on every request: each copy
// of the service goes on with the session the sign-in got, so the account
// exchange of a later session carries the cookie and the password goes out
// once. A refusal that a new sign-in cures is no failure to the watchers.
TEST_F(ServiceProcessTest, TheSessionOutlivesTheCopyAndACuredRefusalIsNoFailure) {
  Server().SetSessionPolicy(devserver::SessionPolicy::kAll);
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  auto cookieOf = [](const devserver::RecordedRequest& request) {
    for (const auto& [name, value] : request.headers) {
      if (name == "Cookie") return value;
    }
    return std::string();
  };
  auto syncAccount = [&](DWORD objectId) {
    if (!ServiceRuns()) StartAndWait();
    const DWORD before = ServiceProcesses()[0];
    ServiceClient client(1, 1);
    client.Send("RegQueue");
    client.Send("Sync", objectId);
    const auto replies = client.ReadUntil(IsEnd);
    EXPECT_TRUE(WaitForFreshCopy(before));
    std::string failures;
    for (const auto& reply : replies) {
      if (ReplyField(reply, "status") == "Failure") failures += Summary(reply) + "\n";
    }
    EXPECT_EQ(failures, "");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(ReplyField(replies.back(), "status"), "Success");
  };

  syncAccount(kSession);
  ASSERT_EQ(ServerTargets(), std::vector<std::string>{"POST /sessions"});
  Server().State().ClearRequests();
  // The first exchange fetches the account, the later ones send it.
  for (const char* target : {"GET /users/1000?umbrella_sync=1", "PUT /users/1000"}) {
    syncAccount(OBJKIND_USER);
    const auto exchange = Server().State().Requests();
    ASSERT_EQ(ServerTargets(), std::vector<std::string>{target});
    EXPECT_FALSE(cookieOf(exchange[0]).empty());
    EXPECT_EQ(exchange[0].status, 200);
    Server().State().ClearRequests();
  }

  // The server forgets the session once: the device signs in again, the
  // exchange is taken again and succeeds, and nothing is reported failed.
  ASSERT_TRUE(Server().Faults().Add("PUT /users/* 401 x1"));
  syncAccount(OBJKIND_USER);
  EXPECT_EQ(ServerTargets(),
            (std::vector<std::string>{"PUT /users/1000", "POST /sessions", "PUT /users/1000"}));
  EXPECT_EQ(ObjectError(OBJKIND_USER), 0u);
  EXPECT_EQ(FinalReason(), 1u);
}

// A sync of everything whose account request cannot be locked, so that it
// cannot expand: once the account request has been given up the session
// waits for more requests. The lock, held until the caller releases it.
HANDLE StartASessionThatWaits(ServiceClient& watcher) {
  HANDLE lock = MirevoUserObject::ReadLock(OBJKIND_USER);
  EXPECT_NE(lock, nullptr);
  watcher.Send("Sync", 0);
  // Given up: the wait begins.
  EXPECT_TRUE(WaitFor([] { return ObjectError(OBJKIND_USER) == 79; }));
  return lock;
}

// The wait lasts 5 s by the device's clock, and then the session ends.
TEST_F(ServiceProcessTest, ASessionThatCannotExpandWaitsFiveSecondsForMore) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  StartAndWait();
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  HANDLE lock = StartASessionThatWaits(client);
  // Past its first pause, into its half-second steps.
  AdvanceTicks(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  std::string reply;
  bool ended = false;
  while (client.Read(reply, 0)) ended = ended || IsEnd(reply);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(IsSyncingHeld());
  AdvanceTicks(2000);
  const auto replies = client.ReadUntil(IsEnd, 5);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(Summary(replies.back()), "Success 0x00000000 0x00000000 100 0  ");
  MirevoUserObject::ReadUnlock(lock);
}

// A client that closes its queue gets nothing more from the service, which
// at once lets go of the queue, in both of its threads.
TEST_F(ServiceProcessTest, AClosedQueueIsLetGoAndGetsNoMoreReports) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient watcher(1, 1);
  ServiceClient leaving(1, 2);
  watcher.Send("RegQueue");
  leaving.Send("RegQueue");
  HANDLE lock = StartASessionThatWaits(watcher);
  // The catalogue's progress reached both.
  std::string reply;
  ASSERT_TRUE(leaving.Read(reply, 1000));
  leaving.Send("CloseQueue");
  EXPECT_TRUE(WaitFor([&] { return leaving.ReplyWriters() == 0; }, 3));
  // Still the same copy, still waiting.
  EXPECT_EQ(ServiceProcesses(), std::vector<DWORD>{before});
  EXPECT_TRUE(IsSyncingHeld());
  while (leaving.Read(reply, 0)) {
  }
  AdvanceTicks(6000);
  ASSERT_FALSE(watcher.ReadUntil(IsEnd).empty());
  EXPECT_FALSE(leaving.Read(reply, 500)) << reply;
  MirevoUserObject::ReadUnlock(lock);
}

// A command read while a session ends is carried out by the ending copy or
// by the fresh one, whichever takes it; it is never lost.
TEST_F(ServiceProcessTest, ACommandThatComesWhileASessionEndsIsCarriedOut) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  const struct {
    const char* name;
    int afterMs;  // after the first command; -1: as soon as its session has ended
  } cases[] = {{"at the end", -1}, {"100 ms later", 100}, {"450 ms later", 450}};
  DWORD number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().State().ClearRequests();
    StoreSetFinal(0, 0, static_cast<DWORD>(-1), static_cast<DWORD>(-1));
    if (!ServiceRuns()) StartAndWait();
    ServiceClient client(1, ++number);
    client.Send("RegQueue");
    client.Send("Sync", kForgotten);
    if (c.afterMs < 0) {
      client.ReadUntil(IsEnd);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
    }
    client.Send("Sync", kCatalogue);
    EXPECT_TRUE(WaitFor([] {
      SyncErrorRecord final = {};
      return FinalReason(&final) == 1 && final.objectId == kCatalogue;
    }));
    const auto targets = ServerTargets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "POST /users/forgotten_password"),
              targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), "GET /widgets.xml"), targets.end());
    // Whichever copy took it, one copy runs afterwards.
    EXPECT_TRUE(WaitFor([] { return ServiceRuns() && ServiceProcesses().size() == 1; }));
  }
}

// A stored password that no longer reads back fails the sign-in with the
// error that asks the user to sign in again; no other account stands in.
TEST_F(ServiceProcessTest, ADamagedStoredPasswordFailsTheSignIn) {
  StoreAccount(u"demo@mirevo.invalid", u"demo");
  DamageProtectedValue(u"PASSWD");
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient client(1, 1);
  client.Send("RegQueue");
  client.Send("Sync", kSession);
  const auto replies = client.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(ReplyField(replies.back(), "status"), "Failure");
  ASSERT_TRUE(WaitForFreshCopy(before));
  SyncErrorRecord final = {};
  EXPECT_EQ(FinalReason(&final), 3u);
  EXPECT_EQ(final.code, static_cast<DWORD>(MVERR_NO_ACCOUNT_DATA));
  EXPECT_TRUE(ServerTargets().empty());
}

// A client that only closes its queue ends a session in which nothing was
// synced: the stored result and the last sync time stay those of the last
// real session.
TEST_F(ServiceProcessTest, ClosingAQueueAloneKeepsTheLastResult) {
  StoreSetFinal(0x08000065, 3, 71, 401);
  SetLastSync(3);
  SYSTEMTIME lastBefore = {};
  GetLastSyncTime(lastBefore);
  StartAndWait();
  const DWORD before = ServiceProcesses()[0];
  ServiceClient watcher(1, 1);
  watcher.Send("RegQueue");
  {
    ServiceClient leaving(1, 2);
    leaving.Send("RegQueue");
    leaving.Send("CloseQueue");
  }
  const auto replies = watcher.ReadUntil(IsEnd);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(Summary(replies.back()), "Success 0x00000000  100 0  ");
  ASSERT_TRUE(WaitForFreshCopy(before));
  SyncErrorRecord final = {};
  EXPECT_EQ(FinalReason(&final), 3u);
  EXPECT_EQ(final.objectId, 0x08000065u);
  EXPECT_EQ(final.code, 71u);
  SYSTEMTIME lastAfter = {};
  GetLastSyncTime(lastAfter);
  EXPECT_EQ(CompareSystemTimes(lastBefore, lastAfter), 0);
}

// The schedule is checked at start and every two minutes: a schedule saved
// meanwhile applies, and a sync of everything begins.
TEST_F(ServiceProcessTest, AScheduledSyncBecomesDue) {
  SetLastSync(2);
  StartAndWait();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(ServerTargets().empty());
  WriteHostFile(DataFile("Mirevo_Frequency"), "\"1\",\"-1\",\"-1\",\"-1\",\"-1\"");
  // Not read before two minutes have passed since the first check.
  AdvanceTicks(115000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(ServerTargets().empty());
  AdvanceTicks(6000);
  EXPECT_TRUE(WaitFor([&] {
    const auto targets = ServerTargets();
    return !targets.empty() && targets[0] == "GET /widgets.xml";
  }));
  EXPECT_TRUE(WaitFor([] {
    return ReadHostFile(DataFile("logs/MVKeltoLog.txt")).find(";;bg sync all;;;") !=
           std::string::npos;
  }));
  SYSTEMTIME last = {};
  GetLastSyncTime(last);
  SYSTEMTIME today = {};
  GetLocalTime(&today);
  EXPECT_EQ(last.wDay, today.wDay);
}

// The first check only notes the time; a day later the usage log goes up.
TEST_F(ServiceProcessTest, TheUsageLogGoesUpOnceADay) {
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);
  StartAndWait();
  ASSERT_TRUE(WaitFor([] { return GetLastAdLogSyncTime() != 0; }));
  const uint64_t noted = GetLastAdLogSyncTime();
  EXPECT_TRUE(ServerTargets().empty());

  WriteHostFile(DataFile("logs/MVKeltoLog.txt"), "-v.95.19.09.4975-\nline of a day\n");
  const uint64_t twoDaysAgo = noted - 2 * 864000000000ull;
  SetRegDword(u"LastUserLogSync", u"UserLogTimeHighBits", static_cast<DWORD>(twoDaysAgo >> 32));
  SetRegDword(u"LastUserLogSync", u"UserLogTimeLowBits", static_cast<DWORD>(twoDaysAgo));
  AdvanceTicks(121000);
  EXPECT_TRUE(WaitFor(
      [&] { return ServerTargets() == std::vector<std::string>{"POST /users/1000/save_log"}; }));
  ASSERT_TRUE(WaitFor([&] { return !Server().State().Logs().empty(); }));
  EXPECT_EQ(Server().State().Logs()[0].data, "-v.95.19.09.4975-\nline of a day\n");
  EXPECT_TRUE(WaitFor([&] { return GetLastAdLogSyncTime() > twoDaysAgo; }));
}

// Every command opens its reply queue, and any program can name one: an
// idle service holds only a few, closing the one used longest ago first.
TEST_F(ServiceProcessTest, AnIdleServiceHoldsFewReplyQueues) {
  StartAndWait();
  ServiceClient regular(1, 1);
  std::vector<std::unique_ptr<ServiceClient>> others;
  for (DWORD i = 0; i < 60; ++i) {
    others.push_back(std::make_unique<ServiceClient>(1, 0x100 + i));
    others.back()->Send("IsSyncing");
    if (i % 5 == 0) {
      EXPECT_EQ(regular.AskIsSyncing(0), "Failure");
    }
  }
  std::string ack;
  EXPECT_TRUE(others.back()->Read(ack, 10000));
  DWORD held = 0;
  for (const auto& other : others) held += other->ReplyWriters();
  // The regular client's queue takes one place.
  EXPECT_LT(held, MsgQueueCache::kMostQueues);
  // The queue in use stays open; of the others the oldest went first.
  EXPECT_EQ(regular.ReplyWriters(), 1u);
  EXPECT_EQ(others.front()->ReplyWriters(), 0u);
  EXPECT_EQ(others.back()->ReplyWriters(), 1u);
}

// Whatever other programs write to the command queue, for a while: random
// bytes, texts longer than any command, damaged XML, alerts, and commands
// naming a queue that is no client's. The service reads on, answers a
// client, and writes to no foreign queue.
TEST_F(ServiceProcessTest, ForeignInputNeverStopsTheService) {
  // Made before the service, so that its options let long texts in.
  MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 4096, FALSE};
  HANDLE writer = CreateMsgQueue(u"Mirevo_SyncProcessIncomingQueue", &options);
  ASSERT_NE(writer, nullptr);
  MSGQUEUEOPTIONS victimOptions = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 256, TRUE};
  HANDLE victim = CreateMsgQueue(u"Mirevo_TestVictimQueue", &victimOptions);
  ASSERT_NE(victim, nullptr);
  StartAndWait();
  const std::vector<DWORD> running = ServiceProcesses();

  std::mt19937 random(7);
  const std::string command =
      "<cmd>IsSyncing<objid>0x0</objid><rspqueue>Mirevo_TestVictimQueue</rspqueue>"
      "<clientid>1</clientid></cmd>";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < 1500 && std::chrono::steady_clock::now() < until; ++i) {
    std::string bytes;
    DWORD flags = 0;
    switch (i % 5) {
      case 0:
        bytes.resize(random() % 256 + 1);
        for (char& c : bytes) c = static_cast<char>(random());
        break;
      case 1:
        bytes.assign(300 + random() % 3000, '<');
        break;
      case 2:
        bytes = command.substr(0, random() % command.size()) + std::string(1, '\0');
        break;
      case 3:
        bytes = command + std::string(1, '\0');
        break;
      default:
        bytes = "<cmd>Exit<rspqueue>x</rspqueue></cmd>";
        flags = i % 2 ? MSGQUEUE_MSGALERT : 0;
        break;
    }
    WriteMsgQueue(writer, bytes.data(), static_cast<DWORD>(bytes.size()), 0, flags);
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The answer comes once the service has read everything before it.
  ServiceClient client(1, 1);
  client.Send("IsSyncing", 0);
  std::string ack;
  EXPECT_TRUE(client.Read(ack, 60000));
  EXPECT_EQ(ReplyField(ack, "status"), "Failure");
  EXPECT_EQ(ServiceProcesses(), running);
  char buffer[256];
  DWORD read = 0;
  DWORD flags = 0;
  EXPECT_FALSE(ReadMsgQueue(victim, buffer, sizeof(buffer), &read, 0, &flags));
  CloseMsgQueue(victim);
  CloseMsgQueue(writer);
}

}  // namespace
}  // namespace svctest
