// The sponsor package download and installation, and the usage-log upload.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "core/UserActivityLog.h"
#include "sync/CAdManager.h"
#include "sync/FolderSwap.h"

namespace synctest {
namespace {

// Runs the sponsor package download and the usage-log upload against the fixture's server, with
// the jobs set due at the start. The logs folder is emptied as well, since the tests read the
// usage log whole and count the folder's entries.
class AdSyncTest : public ContentSyncTest {
 protected:
  void SetUp() override {
    ContentSyncTest::SetUp();
    SetJobsDue(true);
    std::filesystem::remove_all(DataHost() / "logs");
    std::filesystem::create_directories(DataHost() / "logs");
  }
  static CAdManager* Ads() { return CAdManager::GetInstance(); }
  static std::filesystem::path UsageLog() { return DataHost() / "logs" / "MVKeltoLog.txt"; }
  // Counts by the start of the request line, so requests with any user_id are included.
  int AdRequests() {
    int count = 0;
    for (const std::string& target : Targets()) count += target.rfind("GET /ads.zip", 0) == 0;
    return count;
  }
  void InstallOldAds() {
    WriteHostFile(DataHost() / "ads" / "ad_index.xml",
                  "<ads><type name=\"header\"><ad id=\"old\"/></type></ads>");
    WriteHostFile(DataHost() / "ads" / "old.png", "png");
  }
};

TEST_F(AdSyncTest, InstallsTheSponsorPackageWhenDue) {
  SignInDemo();
  InstallOldAds();
  RecordingObserver listener;
  EXPECT_EQ(Ads()->SyncAdCache(&listener, u"1000"), 0);
  // The whole tree is compared: old.png is gone, so the package replaces the folder and is not
  // merged into it.
  EXPECT_EQ(HostTree(DataHost() / "ads"),
            (std::vector<std::string>{"L7/", "L7/index.html", "L8/", "L8/index.html", "ad7.png",
                                      "ad_index.xml", "micro.png", "splash.png"}));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "Adtemp"));
  EXPECT_EQ(Ads()->GetAdCount(), 5);
  EXPECT_EQ(listener.Texts1(), (std::vector<std::string>{"Syncing Sponsor Content"}));
  EXPECT_EQ(listener.Progress1(),
            (std::vector<std::pair<LONG, LONG>>{{1, 3}, {2, 3}, {3, 3}, {0, 0}}));
  const std::string usage = ReadHostFile(UsageLog());
  EXPECT_NE(usage.find(";;sync ads;;;started"), std::string::npos);
  EXPECT_NE(usage.find(";;sync ads;;;succeeded"), std::string::npos);

  // Not due again for a week: no request, the listener is not touched.
  RecordingObserver quiet;
  EXPECT_EQ(Ads()->SyncAdCache(&quiet, u"1000"), 0);
  // Still the one request of the first call: a job that is not due returns 0, as a success does.
  EXPECT_EQ(AdRequests(), 1);
  EXPECT_TRUE(quiet.Progress1().empty());
}

TEST_F(AdSyncTest, AnUnknownUserGetsANewIdentityAndOneMoreAttempt) {
  EXPECT_EQ(Ads()->SyncAdCache(nullptr, u"4242"), 0);
  const auto targets = Targets();
  // The refused id is tried twice, then a user is created, and the last request carries another
  // id. How many requests lie between the new identity and the last attempt is left open, so only
  // the first three and the last are checked.
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(targets[0], "GET /ads.zip?user_id=4242");
  EXPECT_EQ(targets[1], "GET /ads.zip?user_id=4242");
  EXPECT_EQ(targets[2], "POST /users/");
  EXPECT_EQ(targets.back().rfind("GET /ads.zip?user_id=", 0), 0u);
  EXPECT_NE(targets.back(), "GET /ads.zip?user_id=4242");
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "ads" / "ad_index.xml"));
}

TEST_F(AdSyncTest, RefusalsAndBrokenPackagesLeaveTheInstalledAds) {
  SignInDemo();
  InstallOldAds();
  // "ads-2", in any letter case, ends the download at once.
  Server().Faults().ErrorCode("GET", "/ads.zip", "ADS-2", 404, 1);
  EXPECT_EQ(Ads()->SyncAdCache(nullptr, u"1000"), -1);
  // One request: this code is not retried, unlike the refusal of an unknown user. The stamp is
  // left alone, so the package stays due and the next call tries again.
  EXPECT_EQ(AdRequests(), 1);
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kAdPackage).IsDue(7));

  // A landing archive that does not unpack fails the whole package.
  Server().Faults().Answer(
      "GET", "/ads.zip", 200,
      ZipBytes({{"ad_index.xml", "<ads><type name=\"header\"><ad id=\"new\"/></type></ads>"},
                {"L9.zip", "not a zip"}}),
      {}, 1);
  EXPECT_EQ(Ads()->SyncAdCache(nullptr, u"1000"), -1);
  // The index in the broken package was good, yet nothing of it was put in place: the old folder
  // is untouched and the work folder is gone.
  EXPECT_EQ(HostTree(DataHost() / "ads"), (std::vector<std::string>{"ad_index.xml", "old.png"}));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "Adtemp"));
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kAdPackage).IsDue(7));
  EXPECT_NE(ReadHostFile(UsageLog()).find(";;sync ads;;;failed"), std::string::npos);
}

TEST_F(AdSyncTest, APackageThatCannotBeMovedInIsNotCountedAsInstalled) {
  SignInDemo();
  InstallOldAds();
  // A file of the installed package is open: the folder cannot move aside.
  HANDLE open = CreateFileW((std::u16string(kDataFolder) + u"\\ads\\old.png").c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ads()->SyncAdCache(nullptr, u"1000"), -1);
  // Closed before the second attempt, which has to move the folder aside.
  CloseHandle(open);
  EXPECT_EQ(HostTree(DataHost() / "ads"), (std::vector<std::string>{"ad_index.xml", "old.png"}));
  // Were the stamp set here, the next call would return 0 without a request and the old package
  // would stay for a week.
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kAdPackage).IsDue(7));
  // The next attempt installs it.
  EXPECT_EQ(Ads()->SyncAdCache(nullptr, u"1000"), 0);
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "ads" / "ad7.png"));
}

// The ads follow one replacement rule in every program: whatever an install
// cut off by an ended program left, this program's or the sync service's,
// an earlier version's included, the next load of the index and the
// service's next start alike find one whole package and no helper folder.
TEST_F(AdSyncTest, EveryCutOffInstallIsSettledByEitherProgram) {
  // Each folder field says what the cut-off install left there; after is the content expected in
  // ad.png of the ads folder, which names the version that won.
  struct Case {
    const char* name;
    const char* ads;  // null: no such folder; "": empty; "half": a part of "old"
    const char* adsTemp;
    const char* adsBackup;
    const char* adsOld;
    const char* after;
  };
  // The old version wins while ads is missing or empty, even when a whole new one lies in
  // ads_temp; once ads has content, the backup is just deleted. A folder named ads_old is settled
  // by the same rule as ads_backup.
  const Case cases[] = {
      {"moved aside, the new one not yet in", nullptr, "new", "old", nullptr, "old"},
      {"an empty folder made meanwhile", "", "new", "old", nullptr, "old"},
      {"the new one in, the old one half deleted", "new", nullptr, "half", nullptr, "new"},
      {"an earlier version's install, moved aside", nullptr, nullptr, nullptr, "old", "old"},
      {"an earlier version's install, the new one in", "new", nullptr, nullptr, "half", "new"},
  };
  auto make = [](const char* folder, const char* version) {
    if (version == nullptr) return;
    std::filesystem::create_directories(DataHost() / folder);
    if (*version == 0) return;
    // "half" is the old version's index without ad.png, so putting such a backup in place by
    // mistake would fail the check of that file.
    const std::string name = std::string(version) == "half" ? "old" : version;
    WriteHostFile(DataHost() / folder / "ad_index.xml",
                  "<ads><type name=\"header\"><ad id=\"" + name + "\"/></type></ads>");
    if (std::string(version) != "half") WriteHostFile(DataHost() / folder / "ad.png", name);
  };
  for (const bool byService : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byService ? ", by the service" : ", by the program"));
      // Each row starts from nothing, since the one before leaves its settled folders.
      for (const char* folder : {"ads", "ads_temp", "ads_backup", "ads_old"}) {
        std::filesystem::remove_all(DataHost() / folder);
      }
      make("ads", c.ads);
      make("ads_temp", c.adsTemp);
      make("ads_backup", c.adsBackup);
      make("ads_old", c.adsOld);
      if (byService) {
        // The service's way is this call alone; the program settles the folders while it loads the
        // index, so its load must succeed too.
        RecoverInterruptedSwaps();
      } else {
        Ads()->ClearAds();
        EXPECT_EQ(Ads()->LoadAdIndex(), 0);
      }
      EXPECT_EQ(ReadHostFile(DataHost() / "ads" / "ad.png"), c.after);
      EXPECT_FALSE(std::filesystem::exists(DataHost() / "ads_backup"));
      EXPECT_FALSE(std::filesystem::exists(DataHost() / "ads_old"));
    }
  }
}

TEST_F(AdSyncTest, UploadsTheUsageLogOnceADay) {
  SignInDemo();
  // No log yet: a failure, tried again at the next sync.
  EXPECT_EQ(Ads()->UploadLog(nullptr, u"1000"), -1);
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kUsageLogUpload).IsDue(1));

  UserActivityLog("", "open", "widget", "101", "done");
  RecordingObserver listener;
  EXPECT_EQ(Ads()->UploadLog(&listener, u"1000"), 0);
  ASSERT_EQ(Server().State().Logs().size(), 1u);
  const auto log = Server().State().Logs()[0];
  EXPECT_EQ(log.userId, 1000u);
  EXPECT_EQ(log.fieldName, "user_file");
  EXPECT_NE(log.data.find(";open;widget;101;done"), std::string::npos);
  EXPECT_EQ(HostTree(DataHost() / "logs").size(), 1u);  // the trace log only
  EXPECT_EQ(listener.Progress1(), (std::vector<std::pair<LONG, LONG>>{{1, 2}, {2, 2}}));
  // A second call on the same day returns 0 and sends nothing, so the number of requests stays the
  // same.
  const size_t requests = Targets().size();
  EXPECT_EQ(Ads()->UploadLog(nullptr, u"1000"), 0);
  EXPECT_EQ(Targets().size(), requests);
}

TEST_F(AdSyncTest, LinesOfAFailedUploadGoWithTheNextOne) {
  SignInDemo();
  UserActivityLog("", "first", "", "", "");
  // The fault holds for one request, so the second upload gets through.
  Server().Faults().ErrorCode("POST", "/viewlogs/users/1000/save_log", "usr-6", 400, 1);
  EXPECT_EQ(Ads()->UploadLog(nullptr, u"1000"), -1);
  EXPECT_TRUE(Server().State().Logs().empty());
  // Written while the upload waits: a new log, not lost.
  UserActivityLog("", "second", "", "", "");
  EXPECT_EQ(Ads()->UploadLog(nullptr, u"1000"), 0);
  ASSERT_EQ(Server().State().Logs().size(), 1u);
  // Both lines arrive in one upload, the older first: what the failed upload left is put before
  // the lines written since.
  const std::string data = Server().State().Logs()[0].data;
  EXPECT_LT(data.find(";;first"), data.find(";;second"));
  EXPECT_FALSE(std::filesystem::exists(UsageLog()));
}

}  // namespace
}  // namespace synctest
