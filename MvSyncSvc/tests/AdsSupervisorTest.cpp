// The ads supervisor against the sample server: the daily refresh, the swap
// of the ads folder and the record that tells the main program to reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/supervisors/AdsSupervisor.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "model/MirevoData.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kAds = OBJKIND_ADS;
const std::u16string kLastAdSync = u"LastAdSync";

// The current UTC time as one 64-bit count of 100-nanosecond units, the form in which the tests
// compute refresh times.
ULONGLONG Now() {
  SYSTEMTIME now = {};
  FILETIME stamp = {};
  GetSystemTime(&now);
  SystemTimeToFileTime(&now, &stamp);
  return (static_cast<ULONGLONG>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
}

// Stores the time as two DWORD values, high and low half, because a single one cannot hold its 64
// bits.
void StoreRefresh(ULONGLONG time) {
  SetRegDword(kLastAdSync, u"AdPackageTimeHighBits", static_cast<DWORD>(time >> 32));
  SetRegDword(kLastAdSync, u"AdPackageTimeLowBits", static_cast<DWORD>(time));
}

class AdsSupervisorTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    SignInDemo({101});
  }

  // Each call builds a new data model and supervisor, so what one sync passes to the next is what
  // it left in the registry and the folders.
  int Sync(ProgressLog* log = nullptr) {
    MirevoData data;
    AdContentSyncSupervisor supervisor(MakeObjID(kDemoUser, OBJKIND_USER), data, m_factory);
    return RunToEnd(supervisor, kAds, log);
  }

  // Runs a refresh that is expected to throw and hands back the exception. If none comes, the test
  // is marked as failed and code 0 is returned, so that the caller can go on.
  MVException SyncFailure() {
    try {
      Sync();
    } catch (const MVException& e) {
      return e;
    }
    ADD_FAILURE() << "the refresh did not fail";
    return MVException(0, 0);
  }

  QuickFactory m_factory;
};

TEST_F(AdsSupervisorTest, PackageReplacesTheAdsFolderAndAsksForAReload) {
  // A file the package does not hold: the folder comparison below would fail if the new ads were
  // merely copied in beside the old ones.
  WriteHostFile(DataFile("ads") / "retired.png", "old");
  ProgressLog log;
  EXPECT_EQ(Sync(&log), 3);
  EXPECT_EQ(log.percents, (std::vector<int>{10, 40, 70, 85, 100}));
  const auto sample = FolderFiles(devserver::DefaultContentDir() / "ads");
  EXPECT_EQ(FolderFiles(DataFile("ads")), sample);
  EXPECT_FALSE(fs::exists(DataFile("ads_temp")));
  EXPECT_FALSE(fs::exists(DataFile("ads_backup")));
  DWORD reload = 0;
  ASSERT_TRUE(GetRegDword(kLastAdSync, u"LoadAdPackage", &reload));
  EXPECT_EQ(reload, 1u);
  const auto requests = RequestsTo(Server(), "/ads.zip");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/ads.zip?user_id=1000");
}

TEST_F(AdsSupervisorTest, RefreshHappensAtMostOnceADay) {
  struct Case {
    const char* name;
    bool high;
    bool low;
    LONGLONG age;
    bool fetched;
  };
  // One hour in 100-nanosecond units: 3,600 seconds times 10,000,000.
  constexpr LONGLONG kHour = 36000000000LL;
  // A stored time in the future counts as recent, so no fetch is expected. With one of the two
  // halves missing there is no usable time, and a fetch is expected although the half present
  // comes from an hour ago.
  const Case cases[] = {
      {"an hour ago", true, true, kHour, false},
      {"ahead of the clock", true, true, -kHour, false},
      {"two days ago", true, true, 48 * kHour, true},
      {"only the high half", true, false, kHour, true},
      {"only the low half", false, true, kHour, true},
  };
  for (const Case& c : cases) {
    // Clears both halves, or a "only one half" case would find the other one left by the case
    // before it.
    RegistryKey(u"Software\\VeltraGroup\\Mirevo\\LastAdSync", HKEY_CURRENT_USER).DeleteTree();
    // A negative age wraps in the unsigned subtraction and so adds: minus one hour gives a time
    // one hour ahead.
    const ULONGLONG stored = Now() - c.age;
    if (c.high)
      SetRegDword(kLastAdSync, u"AdPackageTimeHighBits", static_cast<DWORD>(stored >> 32));
    if (c.low) SetRegDword(kLastAdSync, u"AdPackageTimeLowBits", static_cast<DWORD>(stored));
    Server().State().ClearRequests();
    Sync();
    EXPECT_EQ(RequestsTo(Server(), "/ads.zip").size(), c.fetched ? 1u : 0u) << c.name;
  }
}

// A server that stops answering fails the refresh with the transfer's
// error, which ends the session; every failure keeps the ads in place.
TEST_F(AdsSupervisorTest, FailedRefreshKeepsTheAdsAndIsTriedAgain) {
  Sync();
  const auto ads = FolderFiles(DataFile("ads"));
  const struct {
    const char* rule;
    DWORD code;
  } cases[] = {
      {"GET /ads.zip status:500", MVERR_HTTP_STATUS},
      {"GET /ads.zip drop:300", MVERR_UNPACK},
      {"GET /ads.zip answer:304:", MVERR_UNPACK},
      {"GET /ads.zip hang", MVERR_HTTP_STEP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // 864,000,000,000 units are 24 hours. One unit more makes the refresh due, so every case does
    // reach the server.
    StoreRefresh(Now() - 864000000000LL - 1);
    // Reset here because the first sync asked for a reload; a failed refresh that set the value
    // again would show up below.
    SetRegDword(kLastAdSync, u"LoadAdPackage", 0);
    ASSERT_TRUE(Server().Faults().Add(std::string(c.rule) + " x1"));
    EXPECT_EQ(SyncFailure().GetCode(), c.code);
    EXPECT_EQ(FolderFiles(DataFile("ads")), ads);
    EXPECT_FALSE(fs::exists(DataFile("ads_temp")));
    DWORD reload = 1;
    GetRegDword(kLastAdSync, u"LoadAdPackage", &reload);
    EXPECT_EQ(reload, 0u);
  }
  // Nothing was recorded as refreshed, so the next sync fetches again.
  Server().State().ClearRequests();
  Sync();
  EXPECT_EQ(RequestsTo(Server(), "/ads.zip").size(), 1u);
}

// The second entry climbs out of the folder it is unpacked in and into a widget's. The refresh
// must fail as a whole: not even the harmless ad_index.xml may appear, and as this test ran no
// earlier sync, there must be no ads folder at all.
TEST_F(AdsSupervisorTest, HostilePackageWritesNothingOutside) {
  AnswerWith(Server(), "GET", "/ads.zip", 200,
             MakeZip({{"ad_index.xml", "<ads/>"}, {"../widgets/101/index.html", "owned"}}), 1);
  EXPECT_EQ(SyncFailure().GetCode(), MVERR_UNPACK);
  EXPECT_FALSE(HostFileExists(DataFile("widgets") / "101" / "index.html"));
  EXPECT_FALSE(fs::exists(DataFile("ads")));
}

TEST_F(AdsSupervisorTest, SwapCutOffBetweenItsRenamesIsUndone) {
  Sync();
  const auto ads = FolderFiles(DataFile("ads"));
  // Rebuilds by hand the state between the two renames: the old ads already moved to the backup,
  // the new ones still in the temporary folder.
  fs::rename(DataFile("ads"), DataFile("ads_backup"));
  WriteHostFile(DataFile("ads_temp") / "ad_index.xml", "half");
  Sync();  // recent: nothing fetched, but the old ads are back
  EXPECT_EQ(FolderFiles(DataFile("ads")), ads);
  EXPECT_FALSE(fs::exists(DataFile("ads_backup")));
}

// Neither source gives a user number here: USERID is deleted and the supervisor gets a bare
// OBJKIND_USER. The fixture's Sync cannot be used, as it puts the demo user's number into the id.
TEST_F(AdsSupervisorTest, AccountWithoutUserNumberFailsBeforeAnyRequest) {
  DeleteProductValue(u"USERID");
  MirevoData data;
  AdContentSyncSupervisor supervisor(OBJKIND_USER, data, m_factory);
  try {
    RunToEnd(supervisor, kAds);
    ADD_FAILURE() << "no failure";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_NO_OBJECT_ID);
  }
  EXPECT_TRUE(RequestsTo(Server(), "/ads.zip").empty());
}

}  // namespace
}  // namespace svctest
