// The in-process sync of many widgets: all subscribed widgets, one
// category, a list of ids, or the account alone, each followed by the
// sponsor content, the usage log, the catalogue file and the update check.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/CErrorManager.h"
#include "core/UserActivityLog.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncResultCodes.h"

namespace synctest {
namespace {

using Steps = std::vector<std::pair<LONG, LONG>>;

class ListSyncTest : public ContentSyncTest {
 protected:
  // Waits for the run and for the list to be idle again.
  LONG Finish(RecordingObserver& observer) {
    const LONG result = observer.WaitForEnd();
    for (int i = 0; i < 1000 && Catalogue()->GetRunType() != CStrandDefList::kIdle; ++i) Sleep(10);
    WaitForSingleObject(Catalogue()->GetHandle(), 10000);
    return result;
  }
  bool Installed(const std::string& id) {
    return std::filesystem::exists(WidgetHost(id) / "icon.png");
  }
  bool Requested(const std::string& prefix) {
    for (const std::string& target : Targets()) {
      if (target.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(ListSyncTest, AllSubscribedWidgetsThenTheJobs) {
  SignInDemo();
  Subscribe({u"101", u"103", u"105"});
  SetJobsDue(true);
  UserActivityLog("", "open", "widget", "101", "done");
  CErrorManager::Instance().ReportSyncResult(u"stale", u"wgt-5");
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncAll(&observer, 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_OK);
  EXPECT_EQ(observer.Completions(), 1);
  EXPECT_TRUE(Installed("101") && Installed("103") && Installed("105"));
  EXPECT_FALSE(Installed("102") || Installed("104"));
  EXPECT_FALSE(HasSyncResults());
  EXPECT_EQ(observer.Texts2(), (std::vector<std::string>{"Syncing Widget Content", ""}));
  EXPECT_EQ(observer.Progress2(), (Steps{{0, 3}, {1, 3}, {2, 3}, {2, 3}, {2, 3}, {0, 0}}));
  // The widgets hear the list as their observer: each run's name reaches
  // this observer without the "Syncing " of a run of its own.
  const auto texts = observer.Texts1();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Headlines : Connecting"), texts.end());

  // The jobs: sponsor content installed, usage log sent, catalogue fetched.
  EXPECT_TRUE(Requested("GET /ads.zip?user_id=1000"));
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "ads" / "ad_index.xml"));
  EXPECT_EQ(CAdManager::GetInstance()->GetAdCount(), 5);
  ASSERT_EQ(Server().State().Logs().size(), 1u);
  EXPECT_NE(Server().State().Logs()[0].data.find(";open;widget;101;done"), std::string::npos);
  EXPECT_TRUE(Requested("GET /widgets.xml"));
  // The update check runs on the update worker; the sync does not wait.
  for (int i = 0; i < 1000 && !Requested("GET /releases/current"); ++i) Sleep(10);
  EXPECT_TRUE(Requested("GET /releases/current"));
  for (const WCHAR* marker : {CDateStampFile::kAdPackage, CDateStampFile::kUsageLogUpload,
                              CDateStampFile::kCatalogueRefresh}) {
    EXPECT_FALSE(CDateStampFile(marker).IsDue(1)) << Narrow(marker);
  }
  EXPECT_EQ(Catalogue()->GetRunType(), CStrandDefList::kIdle);
  EXPECT_EQ(CSyncFlag::GetInstance()->IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_EQ(Catalogue()->GetSyncingSource(), nullptr);
  EXPECT_TRUE(TraceHas("Sync Thread Start. Mode=0, Type=0"));
  EXPECT_TRUE(TraceHas("Sync Completed"));
}

TEST_F(ListSyncTest, OneCategory) {
  Subscribe({u"101", u"102", u"104"});
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncCategory(&observer, u"Local", 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_OK);
  EXPECT_TRUE(Installed("104"));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("102") / "102.xml"));
  EXPECT_FALSE(Installed("101"));
  EXPECT_EQ(observer.Texts2().front(), "Syncing Widget ContentLocal");

  // The name is compared exactly.
  Server().State().ClearRequests();
  RecordingObserver other;
  ASSERT_TRUE(Catalogue()->SyncCategory(&other, u"local", 0));
  EXPECT_EQ(Finish(other), SYNC_RC_OK);
  EXPECT_FALSE(Requested("GET /widgets/"));
  EXPECT_EQ(other.Progress2(), Steps(6, {0, 0}));
}

TEST_F(ListSyncTest, AListOfWidgets) {
  Subscribe({u"101", u"103"});
  SimpleArray<CeString> ids;
  for (const char16_t* id : {u"101", u"102", u"999", u"103", u"104"}) ids.Add(id);
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncSources(&observer, ids, 0));
  // A second starter while the run goes on is refused.
  EXPECT_FALSE(Catalogue()->SyncAll(&observer, 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_OK);
  EXPECT_TRUE(Installed("101") && Installed("103"));
  EXPECT_FALSE(Installed("102") || Installed("104"));
  EXPECT_EQ(observer.Progress2(), (Steps{{0, 5}, {1, 5}, {1, 5}, {1, 5}, {2, 5}, {0, 0}}));
  EXPECT_EQ(observer.Completions(), 1);
}

TEST_F(ListSyncTest, TheAccountAloneRunsOnlyTheJobs) {
  SignInDemo();
  Subscribe({u"101"});
  SetJobsDue(true);
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncAccount(&observer, 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_OK);
  EXPECT_TRUE(observer.Texts2().empty());
  EXPECT_FALSE(Requested("GET /widgets/"));
  EXPECT_TRUE(Requested("GET /ads.zip"));
  EXPECT_TRUE(Requested("GET /widgets.xml"));
}

// A new device signed in by the sync service: the installation's empty
// catalogue, and the account's subscriptions the sign-in brought. The first
// run reads the catalogue the server has before its widgets, so that it
// syncs what the account subscribes; the day's refresh is that download.
TEST_F(ListSyncTest, TheFirstRunOfANewDeviceFetchesTheCatalogueAndThenTheSubscribedWidgets) {
  WriteCatalogue("<subscriptions/>");
  SignInDemo();
  Subscribe({u"101", u"102"});
  SetJobsDue(true);
  ASSERT_EQ(Catalogue()->GetCount(), 0);
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncAll(&observer, 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_OK);
  EXPECT_TRUE(Installed("101"));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("102") / "102.xml"));
  ASSERT_EQ(Catalogue()->GetCount(), 5);
  EXPECT_TRUE(Widget(u"101")->IsSubscribed());
  int catalogueRequests = 0;
  for (const std::string& target : Targets()) {
    if (target.rfind("GET /widgets.xml", 0) == 0) ++catalogueRequests;
  }
  EXPECT_EQ(catalogueRequests, 1);

  // A catalogue that cannot be had is the run's failure, not a success
  // with nothing synced.
  CStrandDefList::DestroyInstance();
  std::filesystem::remove_all(DataHost() / "widgets");
  WriteCatalogue("<subscriptions/>");
  Server().Faults().Add("GET /widgets.xml status:503");
  RecordingObserver refused;
  ASSERT_TRUE(Catalogue()->SyncAll(&refused, 0));
  EXPECT_EQ(Finish(refused), SYNC_RC_MANIFEST_FAILED);
  EXPECT_FALSE(Installed("101"));
  EXPECT_EQ(ReadHostFile(DataHost() / "widgets.xml"), "<subscriptions/>");
}

TEST_F(ListSyncTest, ALockHeldElsewhereStopsTheRunAtOnce) {
  Subscribe({u"101"});
  CErrorManager::Instance().ReportSyncResult(u"stale", u"wgt-5");
  ASSERT_TRUE(CSyncFlag::GetInstance()->Lock());
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncAll(&observer, 0));
  EXPECT_EQ(Finish(observer), SYNC_RC_SYNC_LOCKED);
  CSyncFlag::GetInstance()->Unlock(false);
  EXPECT_TRUE(Targets().empty());
  EXPECT_FALSE(HasSyncResults());
  EXPECT_EQ(Catalogue()->GetRunType(), CStrandDefList::kIdle);
}

TEST_F(ListSyncTest, ACancelStopsTheLoopAndTheJobs) {
  Subscribe({u"101", u"103"});
  SetJobsDue(true);
  Server().Faults().Add("GET /widgets/101.zip slow:1500 x1");
  RecordingObserver observer;
  ASSERT_TRUE(Catalogue()->SyncAll(&observer, 0));
  for (int i = 0; i < 500 && Catalogue()->GetSyncingSource() == nullptr; ++i) Sleep(10);
  Sleep(200);
  Catalogue()->Cancel();
  EXPECT_EQ(Finish(observer), SYNC_RC_CANCELED);
  EXPECT_FALSE(Installed("101") || Installed("103"));
  EXPECT_FALSE(Requested("GET /widgets/103.xml"));
  EXPECT_FALSE(Requested("GET /ads.zip"));
  EXPECT_EQ(observer.Texts1().back().rfind("Cancelling", 0), 0u);
}

TEST_F(ListSyncTest, WidgetResultsThatCountAndThatStop) {
  Subscribe({u"101", u"103", u"105"});
  // Held by another sync: counts as done, the next one goes on.
  ASSERT_TRUE(CSyncFlag::GetInstance()->LockSource(u"101"));
  RecordingObserver held;
  ASSERT_TRUE(Catalogue()->SyncAll(&held, 0));
  EXPECT_EQ(Finish(held), SYNC_RC_OK);
  CSyncFlag::GetInstance()->UnlockSource(u"101");
  EXPECT_FALSE(Installed("101"));
  EXPECT_TRUE(Installed("103") && Installed("105"));

  // A transport failure ends the run.
  std::filesystem::remove_all(DataHost() / "widgets");
  Server().Faults().Add("GET /widgets/101.zip close x1");
  SetJobsDue(true);
  RecordingObserver failed;
  ASSERT_TRUE(Catalogue()->SyncAll(&failed, 0));
  EXPECT_EQ(Finish(failed), SYNC_RC_TRANSPORT_ERROR);
  EXPECT_FALSE(Installed("103"));
  EXPECT_FALSE(Requested("GET /ads.zip"));
}

}  // namespace
}  // namespace synctest
