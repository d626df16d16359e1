// The subscription upload: what it sends, and how the server's codes turn
// into a retry, the server's own list, dropped changes or a new user id.
#include <gtest/gtest.h>

#include "ServerTestDevice.h"
#include "model/CSubScriptObj.h"
#include "model/CSubscrSync.h"
#include "model/ChangeMarkers.h"
#include "model/SubChanges.h"
#include "server/CSubscrTrans.h"
#include "server/HttpRequest.h"

namespace servertest {
namespace {

constexpr char kChanges[] = "<subs><widget widget_id=\"103\" widget_state=\"insert\"/></subs>";

class SubscriptionTest : public ServerAccessTest {
 protected:
  void SetUp() override {
    ServerAccessTest::SetUp();
    StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
    CSubScriptObj status{CeString(kDataFolder)};
    status.Add(u"101");
    status.Add(u"103");
    status.Save();
  }

  // Leaves a pending change, with or without its stamp, and notes it.
  void PendingChange(bool stamped = true) {
    WriteHostFile(DataFile("MVSubsChanges.xml"), kChanges);
    SubChangesLock lock;
    changemarkers::MarkSubscriptionsChanged(nullptr);
    if (!stamped) std::filesystem::remove(DataFile("Mirevo_SubTransDate"));
    m_snapshot = PendingChangesSnapshot();
    m_snapshot.Take(
        {subchanges::kChangesFile, subchanges::kTransDateFile, subchanges::kSubsChangedFile});
    Server().State().ClearRequests();
  }

  SHORT Execute(CSubscrTrans& transaction) {
    m_answerStored = false;
    m_newUserId = false;
    return transaction.Execute(DataPath(u"MVSubsChanges.xml").c_str(),
                               DataPath(u"MVSubsChangesServer.xml").c_str(), &m_answerStored,
                               &m_newUserId, nullptr, m_snapshot);
  }

  PendingChangesSnapshot m_snapshot;
  bool m_answerStored = false;
  bool m_newUserId = false;
};

TEST_F(SubscriptionTest, TheUploadCarriesTheChangesTheStampAndTheWholeList) {
  PendingChange();
  CSubscrTrans transaction;
  EXPECT_EQ(Execute(transaction), CSubscrTrans::kAccepted);
  EXPECT_TRUE(m_answerStored);
  EXPECT_NE(ReadHostFile(DataFile("MVSubsChangesServer.xml")).find("widget_id=\"103\""),
            std::string::npos);

  const auto put = Requests().back();
  EXPECT_EQ(put.target, "/users/1000/profiles/5000/subscriptions/update_subs");
  const std::string& body = put.body;
  EXPECT_EQ(body.rfind("subs=%3csubs%3e%3cwidget%20widget%5fid%3d%22103%22", 0), 0u);
  const size_t saveTime = body.find("&save_time=");
  const size_t complete = body.find("&subs_complete=%3c");
  ASSERT_NE(saveTime, std::string::npos);
  ASSERT_NE(complete, std::string::npos);
  EXPECT_LT(saveTime, complete);
  // The whole list names each subscribed widget once.
  const std::string whole = body.substr(complete, body.find('&', complete + 1) - complete);
  EXPECT_EQ(whole,
            "&subs_complete=%3csubs%3e"
            "%3cwidget%20widget%5fid%3d%22101%22%20api%3d%22101%22%3e%3cpreferences%3e"
            "%3c%2fpreferences%3e%3c%2fwidget%3e"
            "%3cwidget%20widget%5fid%3d%22103%22%20api%3d%22103%22%3e%3cpreferences%3e"
            "%3c%2fpreferences%3e%3c%2fwidget%3e%3c%2fsubs%3e");
  EXPECT_EQ(body.substr(body.size() - 14), "&commit=Update");
  // The server took the change with its time.
  const auto account = Server().State().FindAccount(1000);
  EXPECT_FALSE(account->subscriptionsSaveTime.empty());
}

TEST_F(SubscriptionTest, WithoutAStampOnlyTheChangesGo) {
  PendingChange(false);
  CSubscrTrans transaction;
  Execute(transaction);
  const std::string body = Requests().back().body;
  EXPECT_EQ(body.find("save_time"), std::string::npos);
  EXPECT_EQ(body.find("subs_complete"), std::string::npos);
  EXPECT_EQ(body.rfind("subs=%3csubs%3e", 0), 0u);
  EXPECT_EQ(body.substr(body.size() - 14), "&commit=Update");
}

TEST_F(SubscriptionTest, TheServersCodesDecideWhatFollows) {
  struct Case {
    const char* fault;
    SHORT result;
    std::vector<std::string> requests;
    bool subscriptionError;
    bool transportError;
    bool answerStored;
    bool changesKept;
  };
  const std::string put = "PUT /users/1000/profiles/5000/subscriptions/update_subs";
  const std::string reset = "GET /users/1000/profiles/5000/subscriptions";
  const Case cases[] = {
      {"PUT /users/* error:sub-4:404 x1",
       CSubscrTrans::kAccepted,
       {put, put},
       false,
       false,
       true,
       true},
      {"PUT /users/* error:sub-6:400 x2",
       CSubscrTrans::kFailed,
       {put, put},
       true,
       false,
       false,
       true},
      // A sub-6 that only led to the retry still marks the sync.
      {"PUT /users/* error:sub-6:400 x1",
       CSubscrTrans::kAccepted,
       {put, put},
       true,
       false,
       true,
       true},
      {"PUT /users/* error:SUB-3:409 x1",
       CSubscrTrans::kServerReset,
       {put, reset, "GET /widgets.xml"},
       true,
       false,
       true,
       true},
      {"PUT /users/* error:sub-1:422 x1",
       CSubscrTrans::kRejected,
       {put},
       true,
       false,
       false,
       false},
      {"PUT /users/* error:sub-9:400 x1", CSubscrTrans::kFailed, {put}, true, false, false, true},
      {"PUT /users/* error:usr-4:404 x1", CSubscrTrans::kFailed, {put}, false, false, false, true},
      {"PUT /users/* status:200 x1", CSubscrTrans::kAccepted, {put}, false, false, false, true},
      {"PUT /users/* close x1", CSubscrTrans::kFailed, {put}, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    PendingChange();
    ASSERT_TRUE(Server().Faults().Add(c.fault));
    CSubscrTrans transaction;
    EXPECT_EQ(Execute(transaction), c.result);
    EXPECT_EQ(ExchangeLines(), c.requests);
    EXPECT_EQ(transaction.HadSubscriptionError(), c.subscriptionError);
    EXPECT_EQ(transaction.HasTransportError(), c.transportError);
    EXPECT_EQ(m_answerStored, c.answerStored);
    EXPECT_EQ(std::filesystem::exists(DataFile("MVSubsChanges.xml")), c.changesKept);
    // Every upload of one execution sends the same body.
    const auto requests = Requests();
    if (requests.size() >= 2 && requests[requests.size() - 2].method == "PUT") {
      EXPECT_EQ(requests[requests.size() - 2].body, requests.back().body);
    }
    Server().Faults().Clear();
  }
  EXPECT_EQ(SyncResult(u"sub-6"), u"Subscription");
  EXPECT_EQ(SyncResult(u"SUB-3"), u"Subscription");
  EXPECT_EQ(ShownMessages(), std::vector<std::u16string>{ErrorText(202)});
}

TEST_F(SubscriptionTest, AResetReplacesTheCatalogueOnlyWithAWholeOne) {
  Server().Faults().Add("PUT /users/* error:sub-7:409 x2");
  PendingChange();
  CSubscrTrans fetched;
  EXPECT_EQ(Execute(fetched), CSubscrTrans::kServerReset);
  const std::string catalogue = ReadHostFile(DataFile("widgets.xml"));
  EXPECT_NE(catalogue.find("<category"), std::string::npos);

  // An answer that is not a catalogue is not put in place.
  Server().Faults().Add("GET /widgets.xml error:wgt-0:200 x1");
  PendingChange();
  CSubscrTrans cut;
  EXPECT_EQ(Execute(cut), CSubscrTrans::kServerReset);
  EXPECT_EQ(ReadHostFile(DataFile("widgets.xml")), catalogue);
  EXPECT_FALSE(std::filesystem::exists(DataFile("Temp/widgets.xml")));
}

TEST_F(SubscriptionTest, ASubscriptionErrorBeforeAnAcceptedRetryFailsTheStep) {
  InstallSubscriptionTransaction();
  Server().Faults().Add("PUT /users/* error:sub-6:400 x1");
  PendingChange();
  CSubscrSync changes;
  EXPECT_EQ(changes.SyncWithServer(nullptr), CSubscrSync::kFailed);
  // The server took the changes all the same: nothing waits for the next upload.
  EXPECT_EQ(ExchangeLines().size(), 2u);
  EXPECT_EQ(ReadHostFile(DataFile("MVSubsChanges.xml")).find("widget_id"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(DataFile("Subs_Changed")));
}

TEST_F(SubscriptionTest, AnUnknownUserGetsOneRetryThenANewIdentity) {
  InstallSubscriptionTransaction();
  Server().Faults().Add("PUT /users/* error:sub-4:404 x3");
  PendingChange();
  CSubscrSync changes;
  // The third refusal fails the upload; the server never took the changes.
  EXPECT_EQ(changes.SyncWithServer(nullptr), CSubscrSync::kRefused);
  const std::vector<std::string> lines = ExchangeLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "PUT /users/1000/profiles/5000/subscriptions/update_subs");
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[2], "POST /users/");
  // The third upload goes to the new user and profile.
  const std::u16string userId = RegistryText(u"USERID");
  const std::u16string profileId = RegistryText(u"PROFILEID");
  EXPECT_NE(userId, u"1000");
  EXPECT_EQ(lines[3], "PUT /users/" + std::string(userId.begin(), userId.end()) + "/profiles/" +
                          std::string(profileId.begin(), profileId.end()) +
                          "/subscriptions/update_subs");
}

}  // namespace
}  // namespace servertest
