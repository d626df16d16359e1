// The sync client against the queues and mutexes of the protocol, with the
// test playing the service: a thread holds the service's mutex, the test
// reads the command queue and writes the replies.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"
#include "time/Clock.h"

namespace {

using namespace synctest;

// Holds a named mutex on a thread of its own, as another program would.
class MutexHeldElsewhere {
 public:
  // Windows lets only the owning thread release a mutex, so the thread that takes it here also
  // releases it and stays alive in between. The constructor returns only after that thread has set
  // m_held, so a test can count on the attempt to take the mutex being over by the next line.
  explicit MutexHeldElsewhere(const WCHAR* name) {
    // Started in the body, not in an initializer: m_thread is declared first, and the lambda uses
    // the lock, the condition and the flags declared after it.
    m_thread = std::thread([this, name] {
      HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
      // A timeout of 0 takes the mutex if it is free and does not wait for another owner, so use
      // names that no one else holds at that moment.
      WaitForSingleObject(mutex, 0);
      std::unique_lock<std::mutex> guard(m_lock);
      m_held = true;
      m_changed.notify_all();
      // The predicate covers wakeups without cause, and a destructor that set m_release before
      // this wait began. While it waits, the guard is given up, which lets the constructor and
      // destructor take m_lock.
      m_changed.wait(guard, [this] { return m_release; });
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_held; });
  }
  // Joining means the mutex has been released and its handle closed when the scope ends. Tests
  // rely on this when they expect the next call to find the mutex free, and the thread must be
  // gone before the members it uses are destroyed.
  ~MutexHeldElsewhere() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_release = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

 private:
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_release = false;
};

// One call of the listener, field by field in the order of SyncProgress, so that whole sequences
// can be compared as vectors. An id the reply lacks or that cannot be read is expected as
// 0xFFFFFFFF, which keeps it apart from object 0.
struct Report {
  DWORD objId, initObjId;
  LONG status, pctDone, pctAll, mvError, sysError;
  bool operator==(const Report& o) const {
    return std::tie(objId, initObjId, status, pctDone, pctAll, mvError, sysError) ==
           std::tie(o.objId, o.initObjId, o.status, o.pctDone, o.pctAll, o.mvError, o.sysError);
  }
};

// Found by GoogleTest when a comparison fails. The ids are printed in hex as in the protocol
// texts; std::dec switches back so that the status, percentages and errors read as decimal.
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << std::hex << "{0x" << r.objId << ", 0x" << r.initObjId << std::dec << ", "
             << r.status << ", " << r.pctDone << ", " << r.pctAll << ", " << r.mvError << ", "
             << r.sysError << "}";
}

// Keeps the reports in the order of arrival, which the tests compare as well as the values.
class Recorder : public SyncServiceListener {
 public:
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                    LONG mvError, LONG sysError) override {
    reports.push_back({objId, initObjId, status, pctDone, pctAll, mvError, sysError});
  }
  std::vector<Report> reports;
};

class SyncClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpProduct();
    // The test opens the reading end, as the service would. MSGQUEUE_ALLOW_BROKEN lets either end
    // work while the other is not open, and the 0 sets no limit on the number of messages.
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0,
                               sync_protocol::kMaxMessageBytes, TRUE};
    m_commands = CreateMsgQueue(sync_protocol::kCommandQueueName, &options);
    ASSERT_NE(m_commands, nullptr);
  }
  void TearDown() override {
    // A test may have replaced m_commands with a queue of its own; this closes whichever is
    // current. Clearing the test clock keeps a set tick count from reaching later tests.
    CloseMsgQueue(m_commands);
    ce::time::ClearTestClock();
  }

  // The commands written so far, each with its terminator checked.
  std::vector<std::string> Commands() {
    std::vector<std::string> texts;
    char buffer[sync_protocol::kMaxMessageBytes + 1] = {};
    DWORD read = 0;
    DWORD flags = 0;
    // The timeout of 0 ends the loop as soon as the queue is empty. Reading removes the messages,
    // so each call returns only what was written since the previous one, and a second call with no
    // command between gives an empty list.
    while (ReadMsgQueue(m_commands, buffer, sync_protocol::kMaxMessageBytes, &read, 0, &flags)) {
      EXPECT_GT(read, 0u);
      // Without this, an empty message would index buffer[-1] below.
      if (read == 0) continue;
      EXPECT_EQ(buffer[read - 1], 0) << "a command is written with its terminator";
      texts.emplace_back(buffer, read - 1);
    }
    return texts;
  }

  // Plays the service's side of a reply: opens the writing end of the queue the client named,
  // sends one text with its terminator and closes again. The client must have been through Init
  // first. An ASSERT here leaves only this helper, not the test that called it.
  static void WriteReply(const MVSyncService& client, const std::string& text) {
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0,
                               sync_protocol::kMaxMessageBytes, FALSE};
    HANDLE queue = CreateMsgQueue(Wide(client.GetReplyQueueName()).c_str(), &options);
    ASSERT_NE(queue, nullptr);
    ASSERT_TRUE(WriteMsgQueue(queue, const_cast<char*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1), 0, 0));
    CloseMsgQueue(queue);
  }

  HANDLE m_commands = nullptr;
};

// With the service's mutex held, no launch is tried, and Init with false sends no registration, so
// the queue holds exactly the four commands asked for, in order.
TEST_F(SyncClientTest, CommandsAreTheProtocolsTextsByteForByte) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  MVSyncService client(4);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  const std::string queue = client.GetReplyQueueName();
  char pid[16];
  _snprintf(pid, sizeof(pid), "%lx", GetCurrentProcessId());
  // "Mirevo_SyncLibResponseQueue-<process id>-<client address>", in hex.
  const std::string prefix = std::string("Mirevo_SyncLibResponseQueue-") + pid + "-";
  EXPECT_EQ(queue.rfind(prefix, 0), 0u) << queue;
  // Needed beside the next check: for an empty tail find_first_not_of would also return npos.
  EXPECT_GT(queue.size(), prefix.size()) << queue;
  EXPECT_EQ(queue.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << queue;

  EXPECT_EQ(client.RequestSync(0x08000001), 0u);
  EXPECT_EQ(client.StopSync(1), 0u);
  EXPECT_EQ(client.RegQueue(), 0u);
  EXPECT_EQ(client.KillProcess(), 0u);
  // Ids are written in hex without padding, so 0x08000001 becomes 0x8000001. The client id is the
  // 4 given to the constructor.
  const std::string tail = "</objid><rspqueue>" + queue + "</rspqueue><clientid>4</clientid></cmd>";
  EXPECT_EQ(Commands(), (std::vector<std::string>{
                            "<cmd>Sync<objid>0x8000001" + tail,
                            "<cmd>Stop<objid>0x1" + tail,
                            "<cmd>RegQueue<objid>0x0" + tail,
                            "<cmd>Exit<objid>0x0" + tail,
                        }));
}

// With the service's mutex free, KillProcess(false) gives 92 and writes nothing. The inner scope
// runs the client's destructor before the last checks, so they cover its closing command too.
TEST_F(SyncClientTest, WithoutAServiceOnlyLaunchingCommandsAreWritten) {
  {
    MVSyncService client(1);
    ASSERT_EQ(client.Init(nullptr, false), 0u);
    EXPECT_EQ(client.KillProcess(false), 92u);
    EXPECT_TRUE(Commands().empty());
  }
  // Nor did the destructor's CloseQueue start or reach anything.
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(
      TraceHas("Sync--> MVSyncService::SendMsg() exiting without launching sync service process"));
  EXPECT_FALSE(TraceHas("Sync--> Error launching"));
}

// Init with true and no service running neither writes nor launches. The registration is held back
// until RequestSync, which tries to start the service, and then goes in front of the Sync. The
// failed start does not fail the request: it still returns 0.
TEST_F(SyncClientTest, RegistrationNeverStartsTheServiceButPrecedesTheFirstCommandOfOneItStarts) {
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, true), 0u);
  EXPECT_TRUE(Commands().empty());
  EXPECT_FALSE(TraceHas("Sync--> Error launching"));

  // No MvSyncSvc.exe is installed: the start fails, the commands wait in
  // the queue for a service that starts later.
  EXPECT_EQ(client.RequestSync(0x08000007), 0u);
  EXPECT_TRUE(TraceHas("Sync--> Error launching [\\Program Files\\Mirevo\\MvSyncSvc.exe]"));
  const std::vector<std::string> commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].rfind("<cmd>RegQueue<objid>0x0</objid>", 0), 0u) << commands[0];
  EXPECT_EQ(commands[1].rfind("<cmd>Sync<objid>0x8000007</objid>", 0), 0u) << commands[1];
}

// A command the service's queue does not take (full here; a queue whose
// guard another program keeps fails the same way) is reported as not sent,
// never taken for sent and then waited on.
TEST_F(SyncClientTest, ACommandTheQueueRefusesIsReportedNotSent) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  // The queue from SetUp has to go first, because creating a name that exists opens the existing
  // queue and the limit of one message would not apply.
  CloseMsgQueue(m_commands);
  MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 1,
                             sync_protocol::kMaxMessageBytes, TRUE};
  m_commands = CreateMsgQueue(sync_protocol::kCommandQueueName, &options);
  ASSERT_NE(m_commands, nullptr);
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  // This takes the single place, as Init with false left no registration in the queue. The two
  // commands after it are refused, and the read below finds only this one: a refused command is
  // not kept for later.
  EXPECT_EQ(client.RequestSync(0x08000001), 0u);
  EXPECT_EQ(client.RequestSync(0x08000002), MVERR_SYNC_COMMAND_SEND);
  EXPECT_EQ(client.StopSync(1), MVERR_SYNC_COMMAND_SEND);
  EXPECT_TRUE(TraceHas("Sync--> Error writing to msg queue"));
  const std::vector<std::string> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].rfind("<cmd>Sync<objid>0x8000001</objid>", 0), 0u) << commands[0];
  // Once the service has read, commands go through again.
  EXPECT_EQ(client.StopSync(1), 0u);
}

// Each read empties the queue, so the three lists hold what Init, StopSync and RequestSync wrote
// on their own: one, one and two commands.
TEST_F(SyncClientTest, ARunningServiceIsRegisteredWithAtInit) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, true), 0u);
  const std::vector<std::string> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].rfind("<cmd>RegQueue<objid>0x0</objid>", 0), 0u);
  // The service knows this client: a Stop adds no registration.
  EXPECT_EQ(client.StopSync(1), 0u);
  const std::vector<std::string> stop = Commands();
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].rfind("<cmd>Stop<objid>0x1</objid>", 0), 0u) << stop[0];
  // A Sync is registered for every time: the copy that runs its session may
  // be a fresh one, which knows no client.
  EXPECT_EQ(client.RequestSync(0), 0u);
  const std::vector<std::string> sync = Commands();
  ASSERT_EQ(sync.size(), 2u);
  EXPECT_EQ(sync[0].rfind("<cmd>RegQueue<objid>0x0</objid>", 0), 0u) << sync[0];
  EXPECT_EQ(sync[1].rfind("<cmd>Sync<objid>0x0</objid>", 0), 0u) << sync[1];
}

// For object 0 the answer is 0 while someone holds the syncing mutex and 92 otherwise. No command
// is written, so this works with no service running.
TEST_F(SyncClientTest, IsSyncingOfEverythingAsksTheMutexAlone) {
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  EXPECT_EQ(client.IsSyncing(0), 92u);
  {
    MutexHeldElsewhere syncing(sync_protocol::kIsSyncingMutexName);
    EXPECT_EQ(client.IsSyncing(0), 0u);
  }
  EXPECT_EQ(client.IsSyncing(0), 92u);
  EXPECT_TRUE(Commands().empty());
}

// The call blocks the test's own thread, so each Ack is put in the reply queue before the question
// is asked; the client must not throw away replies already waiting when it sends. Only the status
// Success gives 0; Failure and a missing status both give 92.
TEST_F(SyncClientTest, IsSyncingOfAnObjectWaitsForItsAck) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  const struct {
    const char* ack;
    DWORD result;
  } cases[] = {
      {"<rsp>Ack<cmd>IsSyncing</cmd><status>Success</status><objid>0x08000003</objid></rsp>", 0},
      {"<rsp>Ack<cmd>IsSyncing</cmd><status>Failure</status><objid>0x08000003</objid></rsp>", 92},
      {"<rsp>Ack<cmd>IsSyncing</cmd><objid>0x08000003</objid></rsp>", 92},
  };
  for (const auto& c : cases) {
    WriteReply(client, c.ack);
    EXPECT_EQ(client.IsSyncing(0x08000003), c.result) << c.ack;
  }
  // One command for each question, with no registration added.
  EXPECT_EQ(Commands().size(), 3u);

  // The reply queue is empty now, so the wait runs out. This is reported by an exception, with
  // ERROR_TIMEOUT as the system error, and not by the 92 that means not syncing.
  try {
    client.IsSyncing(0x08000003);
    ADD_FAILURE() << "no Ack came";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 54u);
    EXPECT_EQ(e.GetSysError(), ERROR_TIMEOUT);
  }
}

TEST_F(SyncClientTest, ProgressWithoutEndDoesNotHoldTheWaitForAnAck) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  std::atomic<bool> stop{false};
  // A Progress for object 1 every 50 ms keeps the reply queue busy without answering the question
  // about 0x08000003. The count of 100 bounds the thread to roughly five seconds even if stop is
  // never set.
  std::thread chatter([&] {
    for (int i = 0; i < 100 && !stop; ++i) {
      WriteReply(client, "<rsp>Progress<status>Syncing</status><objid>0x00000001</objid></rsp>");
      Sleep(50);
    }
  });
  try {
    client.IsSyncing(0x08000003);
    ADD_FAILURE() << "no Ack came";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 54u);
    EXPECT_EQ(e.GetSysError(), ERROR_TIMEOUT);
  }
  // The thread uses client and stop by reference, so it has to be joined before they go out of
  // scope.
  stop = true;
  chatter.join();
}

// IsSyncing has to read past three messages to reach its answer. It sets the usable ones aside
// without calling the listener, and CheckForResults hands them over before anything newer.
TEST_F(SyncClientTest, RepliesReadDuringTheWaitReachTheListenerFirstAndInOrder) {
  MutexHeldElsewhere service(sync_protocol::kServiceMutexName);
  Recorder recorder;
  MVSyncService client(1);
  ASSERT_EQ(client.Init(&recorder, false), 0u);
  WriteReply(client,
             "<rsp>Progress<status>Syncing</status><objid>0x08000001</objid>"
             "<initobj>0x00000000</initobj><pctdone>10</pctdone><pctall>5</pctall></rsp>");
  WriteReply(client, "not a reply at all");
  // An Ack of an earlier question that came too late is not this answer.
  WriteReply(client,
             "<rsp>Ack<cmd>IsSyncing</cmd><status>Success</status><objid>0x08000009</objid></rsp>");
  WriteReply(client,
             "<rsp>Ack<cmd>IsSyncing</cmd><status>Failure</status><objid>0x08000002</objid></rsp>");
  EXPECT_EQ(client.IsSyncing(0x08000002), 92u);
  EXPECT_TRUE(recorder.reports.empty());

  WriteReply(client,
             "<rsp>Progress<status>Syncing</status><objid>0x08000001</objid>"
             "<initobj>0x00000000</initobj><pctdone>20</pctdone><pctall>10</pctall></rsp>");
  EXPECT_EQ(client.CheckForResults(), 0u);
  // The text that is no reply leaves no report, and neither does the Ack that answered the
  // question. The late Ack for 0x08000009 does arrive as a report: status 1 for Success, and
  // 0xFFFFFFFF because it names no initobj.
  EXPECT_EQ(recorder.reports, (std::vector<Report>{
                                  {0x08000001, 0, 0, 10, 5, 0, 0},
                                  {0x08000009, 0xFFFFFFFF, 1, 0, 0, 0, 0},
                                  {0x08000001, 0, 0, 20, 10, 0, 0},
                              }));
}

// The status words arrive as numbers: Syncing 0, Success 1, Failure 2, Canceled 4, and 5 for a
// missing or unknown word, which includes "canceled" in lower case. An id without 0x or with more
// than eight digits becomes 0xFFFFFFFF, and a number that is missing or not numeric becomes 0.
// Texts without the word Progress, without the rsp element or cut short give no report.
TEST_F(SyncClientTest, ReportsAreDecodedAndBadOnesPassedOver) {
  Recorder recorder;
  MVSyncService client(1);
  ASSERT_EQ(client.Init(&recorder, false), 0u);
  const std::string longest =
      "<rsp>Progress<cmd>CloseQueue</cmd><status>Canceled</status><objid>0x08000001</objid>"
      "<initobj>0x00200000</initobj><pctdone>100</pctdone><pctall>100</pctall>"
      "<mverr>2147483647</mverr><syserr>2147483647</syserr></rsp>";
  // The added 1 is the terminator, which WriteReply sends as part of the message.
  EXPECT_LT(longest.size() + 1, sync_protocol::kMaxMessageBytes);
  const struct {
    std::string text;
    std::vector<Report> expected;
  } cases[] = {
      {"<rsp>Progress<status>Syncing</status><objid>0x08000001</objid><initobj>0x00000000"
       "</initobj><pctdone>50</pctdone><pctall>25</pctall></rsp>",
       {{0x08000001, 0, 0, 50, 25, 0, 0}}},
      {"<rsp>Progress<status>Failure</status><objid>0x08000002</objid><initobj>0x10000003"
       "</initobj><mverr>79</mverr><syserr>404</syserr></rsp>",
       {{0x08000002, 0x10000003, 2, 0, 0, 79, 404}}},
      // The end of a sync names object 0.
      {"<rsp>Progress<status>Success</status><objid>0x00000000</objid><initobj>0x00000000"
       "</initobj><pctdone>100</pctdone><pctall>0</pctall></rsp>",
       {{0, 0, 1, 100, 0, 0, 0}}},
      {"<rsp>Progress<status>canceled</status><objid>08000001</objid></rsp>",
       {{0xFFFFFFFF, 0xFFFFFFFF, 5, 0, 0, 0, 0}}},
      {"<rsp>Progress<objid>0x1234567890</objid><pctdone>abc</pctdone></rsp>",
       {{0xFFFFFFFF, 0xFFFFFFFF, 5, 0, 0, 0, 0}}},
      {longest, {{0x08000001, 0x00200000, 4, 100, 100, 2147483647, 2147483647}}},
      {"<rsp></rsp>", {}},
      {"<rsp><status>Syncing</status></rsp>", {}},
      {"<reply>Progress</reply>", {}},
      {"<rsp>Progress<status>Syncing", {}},
  };
  for (const auto& c : cases) {
    recorder.reports.clear();
    WriteReply(client, c.text);
    // A bad report in front holds up none behind it.
    WriteReply(client, "<rsp>Progress<status>Syncing</status><objid>0x00000005</objid></rsp>");
    EXPECT_EQ(client.CheckForResults(), 0u);
    std::vector<Report> expected = c.expected;
    // The report for object 5 closes every case, so a case that expects no report still proves
    // that the reading went on to the next message.
    expected.push_back({5, 0xFFFFFFFF, 0, 0, 0, 0, 0});
    EXPECT_EQ(recorder.reports, expected) << c.text;
  }
}

// Ticks are milliseconds, so ten minutes are 600000. The first check at 700000 looks at once; at
// 1300000 exactly the interval has passed and nothing happens; at 1300001 the second look comes.
// The interval must be exceeded, not just reached.
TEST_F(SyncClientTest, TheServiceIsLookedForEveryTenMinutesFromTheFirstCheck) {
  MVSyncService client(1);
  ASSERT_EQ(client.Init(nullptr, false), 0u);
  ce::time::SetTestTickCount(700000);
  client.CheckForResults();
  EXPECT_EQ(Commands().size(), 0u);
  // No service program is installed, so every attempt to start one leaves an error in the trace,
  // and counting those counts the attempts.
  auto launches = [] {
    int count = 0;
    for (const std::string& text : TraceTexts()) {
      if (text.rfind("Sync--> Error launching", 0) == 0) ++count;
    }
    return count;
  };
  EXPECT_EQ(launches(), 1);
  ce::time::AdvanceTestClock(600000);
  client.CheckForResults();
  EXPECT_EQ(launches(), 1);
  ce::time::AdvanceTestClock(1);
  client.CheckForResults();
  EXPECT_EQ(launches(), 2);
}

// Words match by exact case and spelling; an unknown command is 0. ParseDecimal skips leading
// space, stops at the first character that is no digit and holds at the largest LONG instead of
// wrapping. ParseObjId wants at least one digit and nothing after the digits. The 141 is 80
// characters of tags, 10 of the word, 10 of the object id with its 0x, 45 of the queue name, less
// 4 because the client id, in hex without 0x, is 8 digits.
TEST(SyncProtocolTest, WordsAndNumbers) {
  using namespace sync_protocol;
  EXPECT_EQ(CommandFromWord("Sync"), kSync);
  EXPECT_EQ(CommandFromWord("Exit"), kExit);
  EXPECT_EQ(CommandFromWord("CloseQueue"), kCloseQueue);
  EXPECT_EQ(CommandFromWord("sync"), 0);
  EXPECT_EQ(StatusFromWord("Canceled"), kStatusCanceled);
  EXPECT_EQ(StatusFromWord("Cancelled"), kStatusUnknown);
  EXPECT_EQ(StatusFromWord(nullptr), kStatusUnknown);
  EXPECT_EQ(ParseDecimal(" -42x"), -42);
  EXPECT_EQ(ParseDecimal("99999999999"), 2147483647);
  DWORD id = 7;
  EXPECT_FALSE(ParseObjId("0x", &id));
  EXPECT_FALSE(ParseObjId("0x1g", &id));
  EXPECT_TRUE(ParseObjId("0xFFFFFFFF", &id));
  EXPECT_EQ(id, 0xFFFFFFFFu);
  // The longest command of a 32-bit device: 141 characters.
  EXPECT_EQ(BuildCommand("CloseQueue", 0x10000001, "Mirevo_SyncLibResponseQueue-12345678-9abcdef0",
                         0x10000000)
                .size(),
            141u);
}

}  // namespace
