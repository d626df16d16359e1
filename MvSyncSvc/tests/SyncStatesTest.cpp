// The request bookkeeping and the reply texts, in-process: an engine whose
// threads are not started.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "MvSyncSvc/SyncEngine.h"
#include "MvSyncSvc/SyncStates.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"

namespace svctest {
namespace {

constexpr DWORD kCatalogue = OBJKIND_WIDGET_CATALOGUE;
constexpr DWORD kAccount = OBJKIND_USER;
constexpr DWORD kSession = OBJKIND_SESSION;
constexpr DWORD kWidget101 = OBJKIND_WIDGET | 101;
constexpr DWORD kWidget102 = OBJKIND_WIDGET | 102;
constexpr DWORD kRemoveQueue = OBJID_REMOVE_REPLY_QUEUE;

using Origin = SyncEngine::Origin;
using Level = SyncEngine::Level;

class SyncStatesTest : public ServiceTest {
 protected:
  // Ids from the back of the list (taken first) to the front.
  std::vector<DWORD> TakingOrder() {
    std::vector<DWORD> ids;
    const auto requests = m_engine.GetRequests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) ids.push_back(it->objectId);
    return ids;
  }
  SyncRequest Record(DWORD id) {
    SyncRequest record;
    EXPECT_TRUE(m_engine.GetSyncRequest(id, record));
    return record;
  }

  SyncEngine m_engine{nullptr};
};

TEST(SyncPriorityTest, ByKindAndOrigin) {
  const struct {
    DWORD id;
    int automatic;
    int client;
  } cases[] = {
      {OBJKIND_SESSION, 42, 43},
      {OBJKIND_WIDGET_CATALOGUE, 32, 33},
      {OBJKIND_USER | 7, 22, 23},
      {OBJKIND_WIDGET | 5, 12, 13},
      {OBJKIND_USAGE_LOG, 5, 6},
      {OBJKIND_UPDATE_CHECK, 4, 5},
      {OBJKIND_UPDATE_DOWNLOAD, 3, 4},
      {OBJKIND_ADS, 2, 3},
      {OBJKIND_FORGOTTEN_PASSWORD, 2, 3},
      {OBJKIND_SUBSCRIPTION | 1, 2, 3},
      {0x00000005, 2, 3},
      {0x0C000000, 2, 3},
  };
  for (const auto& c : cases) {
    SyncRequest request;
    request.objectId = c.id;
    request.automatic = true;
    EXPECT_EQ(SyncStates::SyncPriority(request), c.automatic) << std::hex << c.id;
    request.automatic = false;
    EXPECT_EQ(SyncStates::SyncPriority(request), c.client) << std::hex << c.id;
  }
  SyncRequest removal;
  removal.objectId = kRemoveQueue;
  EXPECT_EQ(SyncStates::SyncPriority(removal), 1);
}

TEST(SyncPriorityTest, WeightsOfSessionStarters) {
  const std::pair<DWORD, int> cases[] = {
      {0, 5},
      {OBJKIND_UPDATE_DOWNLOAD, 7},
      {OBJKIND_UPDATE_CHECK, 6},
      {OBJKIND_WIDGET_CONTENT, 4},
      {OBJKIND_CATEGORY | 12, 4},
      {OBJKIND_WIDGET | 101, 3},
      {OBJKIND_USER, 2},
      {OBJKIND_WIDGET_CATALOGUE, 1},
      {OBJKIND_SESSION, 0},
      {kRemoveQueue, 0},
  };
  for (const auto& [id, weight] : cases) {
    EXPECT_EQ(SyncStates::InitialSyncRequestBigness(id), weight) << std::hex << id;
  }
}

// A widget on an empty queue brings the catalogue and the account in front
// of it; they are taken catalogue, account, widget.
TEST_F(SyncStatesTest, ContentNeedsCatalogueAndAccountFirst) {
  m_engine.AddSyncRequest(kWidget101, 1, Origin::kClient, Level::kTopLevel);
  EXPECT_EQ(TakingOrder(), (std::vector<DWORD>{kCatalogue, kAccount, kWidget101}));
  EXPECT_EQ(m_engine.GetNextSyncRequest(SyncRequest::kQueued, 0), kCatalogue);
  EXPECT_EQ(m_engine.GetInitObject(), kWidget101);

  // Ids that only start sessions are never queued themselves.
  m_engine.AddSyncRequest(0, 1, Origin::kClient, Level::kTopLevel);
  m_engine.AddSyncRequest(OBJKIND_CATEGORY | 12, 1, Origin::kClient, Level::kTopLevel);
  m_engine.AddSyncRequest(OBJKIND_WIDGET_CONTENT, 1, Origin::kClient, Level::kTopLevel);
  EXPECT_EQ(m_engine.GetRequests().size(), 3u);
  // The heavier sync of everything is now what the session reports.
  EXPECT_EQ(m_engine.GetInitObject(), 0u);
}

// Dropping reply queues is no work of a session: a sync of everything that
// comes after it still brings the catalogue and the account.
TEST_F(SyncStatesTest, ReplyQueueRemovalsAreNoWorkOfTheSession) {
  m_engine.SyncStates::AddSyncRequest(kRemoveQueue, 0, false, false);
  m_engine.AddSyncRequest(0, 1, Origin::kClient, Level::kTopLevel);
  EXPECT_EQ(TakingOrder(), (std::vector<DWORD>{kCatalogue, kAccount, kRemoveQueue}));
}

TEST_F(SyncStatesTest, MergesRequestsForTheSameObject) {
  m_engine.SyncStates::AddSyncRequest(kWidget101, 1, true, false);
  m_engine.SyncStates::AddSyncRequest(kWidget101, 4, true, false);
  ASSERT_EQ(m_engine.GetRequests().size(), 1u);
  EXPECT_EQ(Record(kWidget101).clients, 5u);

  // Without client bits the state stays, also Done.
  SyncRequest record;
  m_engine.SetSyncRequestState(kWidget101, SyncRequest::kDone, record);
  m_engine.SyncStates::AddSyncRequest(kWidget101, 0, false, true);
  EXPECT_EQ(Record(kWidget101).state, SyncRequest::kDone);
  EXPECT_FALSE(Record(kWidget101).automatic);  // a client asked for it once
  // With client bits it is queued again.
  m_engine.SyncStates::AddSyncRequest(kWidget101, 1, true, false);
  EXPECT_EQ(Record(kWidget101).state, SyncRequest::kQueued);

  // The supervisor working on a record goes with it into the merged one.
  struct Idle : SyncSupervisor {
    int GetPhase() override { return kPhaseNetwork; }
    DWORD GetPhaseTimeout() override { return 0; }
    void PerformNextPhase(SyncStates*, DWORD, const CancelFlag*) override {}
  };
  auto working = std::make_shared<Idle>();
  m_engine.SetSyncRequestSupervisor(kWidget101, working, record);
  m_engine.SyncStates::AddSyncRequest(kWidget101, 4, true, false);
  EXPECT_EQ(Record(kWidget101).supervisor, working);
}

// Every client sends CloseQueue when it goes: removals of reply queues are
// taken until Done however many come, and one asked for after that is taken
// again.
TEST_F(SyncStatesTest, RemovalsOfReplyQueuesAreTakenUntilDone) {
  SyncRequest record;
  m_engine.SyncStates::AddSyncRequest(kRemoveQueue, 0, false, false);
  m_engine.SyncStates::AddSyncRequest(kRemoveQueue, 0, false, false);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(m_engine.GetNextSyncRequest(SyncRequest::kQueued, 0), kRemoveQueue);
    m_engine.SetSyncRequestState(kRemoveQueue, SyncRequest::kDone, record);
    EXPECT_EQ(m_engine.GetNextSyncRequest(SyncRequest::kQueued, 0), 0u);
    EXPECT_EQ(m_engine.CheckSessionState(), SyncStates::kEndSuccess);
    m_engine.SyncStates::AddSyncRequest(kRemoveQueue, 0, false, false);
  }
}

TEST_F(SyncStatesTest, EqualPrioritiesNewestFirstHighestFirst) {
  m_engine.SyncStates::AddSyncRequest(kWidget101, 0, false, true);
  m_engine.SyncStates::AddSyncRequest(kWidget102, 0, false, true);
  m_engine.SyncStates::AddSyncRequest(kSession, 0, true, false);
  m_engine.SyncStates::AddSyncRequest(kRemoveQueue, 0, false, false);
  EXPECT_EQ(TakingOrder(), (std::vector<DWORD>{kSession, kWidget102, kWidget101, kRemoveQueue}));
}

TEST_F(SyncStatesTest, AnAdditionWakesAWaitingTaker) {
  DWORD taken = 0;
  std::thread taker([&] { taken = m_engine.GetNextSyncRequest(SyncRequest::kQueued, 60000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_engine.SyncStates::AddSyncRequest(kSession, 0, true, false);
  taker.join();
  EXPECT_EQ(taken, kSession);
  // Records there, none in the state: 0 at once.
  EXPECT_EQ(m_engine.GetNextSyncRequest(SyncRequest::kLocked, 60000), 0u);
}

TEST_F(SyncStatesTest, CompletionOfASyncOfEverything) {
  m_engine.AddSyncRequest(0, 1, Origin::kClient, Level::kTopLevel);
  SyncRequest record;
  m_engine.SetSyncRequestState(kCatalogue, SyncRequest::kDone, record);
  // The widgets still to come count as 20 more.
  EXPECT_EQ(m_engine.GetCompletionPct(), 1 * 100 / 22);
  m_engine.SyncStates::AddSyncRequest(kWidget101, 1, false, true);
  m_engine.SetSyncRequestState(kAccount, SyncRequest::kBadAuth, record);
  EXPECT_EQ(m_engine.GetCompletionPct(), 2 * 100 / 3);
  m_engine.SetSyncRequestState(kWidget101, SyncRequest::kCanceled, record);
  EXPECT_EQ(m_engine.GetCompletionPct(), 100);
}

TEST_F(SyncStatesTest, CancelAndSessionState) {
  m_engine.SyncStates::AddSyncRequest(kWidget101, 1, true, false);
  m_engine.SyncStates::AddSyncRequest(kWidget102, 0, true, true);
  m_engine.SyncStates::AddSyncRequest(kCatalogue, 0, true, true);
  SyncRequest record;
  m_engine.SetSyncRequestState(kCatalogue, SyncRequest::kDone, record);
  EXPECT_EQ(m_engine.CheckSessionState(), 0);
  EXPECT_EQ(m_engine.GetActiveClients(), 1u);
  // Every unfinished request, whoever asked for it.
  m_engine.CancelRequestsFrom(1);
  EXPECT_EQ(Record(kWidget101).state, SyncRequest::kCanceled);
  EXPECT_EQ(Record(kWidget102).state, SyncRequest::kCanceled);
  EXPECT_EQ(Record(kCatalogue).state, SyncRequest::kDone);
  EXPECT_EQ(m_engine.CheckSessionState(), SyncStates::kEndCanceled);
  EXPECT_EQ(m_engine.GetActiveClients(), 0u);
}

// After the account request, a sync of everything becomes the subscribed
// widgets, the usage log, the ads and the update check; a category only
// its own subscribed widgets.
TEST_F(SyncStatesTest, ExpansionIntoSubscribedWidgets) {
  WriteHostFile(DataFile("widgets.xml"),
                ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
  WriteHostFile(DataFile("Mirevo_SubStatus"), "\"3\",\"101\",\"102\",\"105\"");
  StoreAccount(u"demo@mirevo.invalid", u"demo", 1000, 5000);

  m_engine.AddSyncRequest(0, 1, Origin::kClient, Level::kTopLevel);
  m_engine.ExpandSync(OBJKIND_CATEGORY | 13, 1);
  EXPECT_EQ(TakingOrder(), (std::vector<DWORD>{kCatalogue, kAccount, kWidget102}));
  EXPECT_TRUE(Record(kWidget102).automatic);
  EXPECT_EQ(Record(kWidget102).clients, 1u);

  // Among equal priorities the newest goes first; a merged record counts
  // as new.
  m_engine.ExpandSync(0, 1);
  EXPECT_EQ(TakingOrder(),
            (std::vector<DWORD>{kCatalogue, kAccount, OBJKIND_WIDGET | 105, kWidget102, kWidget101,
                                OBJKIND_USAGE_LOG, OBJKIND_UPDATE_CHECK, OBJKIND_ADS}));
  // Anything else expands into nothing.
  m_engine.ExpandSync(kWidget101, 1);
  m_engine.ExpandSync(kAccount, 1);
  EXPECT_EQ(m_engine.GetRequests().size(), 8u);
}

TEST(ReplyTextTest, ElementsAreLeftOutWithoutAValue) {
  const struct {
    const char* kind;
    const char* status;
    const char* cmd;
    DWORD objectId;
    DWORD initObject;
    LONG pctDone, pctAll, error, sysError;
    const char* text;
  } cases[] = {
      {"Ack", "Success", "IsSyncing", 0x08000065, 0xFFFFFFFF, -1, -1, -1, -1,
       "<rsp>Ack<cmd>IsSyncing</cmd><status>Success</status><objid>0x08000065</objid></rsp>"},
      {"Progress", "Syncing", nullptr, 0x04000000, 0, 0, 4, -1, -1,
       "<rsp>Progress<status>Syncing</status><objid>0x04000000</objid><initobj>0x00000000</initobj>"
       "<pctdone>0</pctdone><pctall>4</pctall></rsp>"},
      {"Progress", "Failure", nullptr, 0x02000000, 0xFFFFFFFF, -1, -1, 71, 401,
       "<rsp>Progress<status>Failure</status><objid>0x02000000</objid><mverr>71</mverr>"
       "<syserr>401</syserr></rsp>"},
      // A server code beyond 0x7FFFFFFF is negative as a signed number.
      {"Progress", "Failure", nullptr, 0x08000065, 0xFFFFFFFF, -1, -1,
       static_cast<LONG>(0xE7737200u), 3,
       "<rsp>Progress<status>Failure</status><objid>0x08000065</objid><syserr>3</syserr></rsp>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncStates::BuildRspMsg(c.kind, c.status, c.cmd, c.objectId, c.initObject, c.pctDone,
                                      c.pctAll, c.error, c.sysError),
              c.text);
  }
}

// Replies go to the registered queues through the given cache; with none
// registered nothing is written and all is well.
TEST_F(SyncStatesTest, ProgressGoesToEveryWatcher) {
  MsgQueueCache cache;
  EXPECT_TRUE(m_engine.SendRspMsgs(SyncStates::kProgress, 0, &cache, "Syncing", nullptr, 1, 2, 0, 0,
                                   -1, -1));
  EXPECT_EQ(cache.GetCount(), 0u);
  const std::u16string name = u"Mirevo_SyncLibResponseQueue-1-abc";
  MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0, 256, TRUE};
  HANDLE reader = CreateMsgQueue(name.c_str(), &options);
  ASSERT_NE(reader, nullptr);
  m_engine.AddWatcherQueue(name);
  m_engine.SyncStates::AddSyncRequest(kSession, 0, true, false);
  EXPECT_THROW(m_engine.ReportProgress(33, kSession), MVException);  // no cache yet
  m_engine.SetMsgQueueCache(&cache);
  m_engine.ReportProgress(33, kSession);
  char buffer[256] = {};
  DWORD read = 0;
  DWORD flags = 0;
  ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof(buffer), &read, 0, &flags));
  EXPECT_STREQ(buffer,
               "<rsp>Progress<status>Syncing</status><objid>0x02000000</objid>"
               "<pctdone>33</pctdone><pctall>0</pctall></rsp>");
  EXPECT_EQ(read, std::strlen(buffer) + 1);
  m_engine.SetMsgQueueCache(nullptr);
  CloseMsgQueue(reader);
}

}  // namespace
}  // namespace svctest
