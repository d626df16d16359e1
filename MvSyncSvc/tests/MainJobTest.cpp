// The product's main job through MvSyncSvc as a process, as the main
// program asks for it: sign in, sync everything (catalogue, account,
// subscribed widgets, usage log, update check, ads), then download and
// stage the update; and the same sync while the sample server misbehaves
// for one widget, which fails that widget alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "ServiceProcess.h"
#include "ce/windows.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "model/CAppSettings.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kWidget101 = OBJKIND_WIDGET | 101;
constexpr DWORD kWidget102 = OBJKIND_WIDGET | 102;

// The end status of each session the main program's client follows.
class Sessions : public SyncServiceListener {
 public:
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                    LONG mvError, LONG sysError) override {
    if (objId == 0 && status != sync_protocol::kStatusSyncing) ends.push_back(status);
    if (status == sync_protocol::kStatusSyncing) objects.push_back(objId);
  }
  std::vector<LONG> ends;
  std::vector<DWORD> objects;
};

DWORD ObjectError(DWORD objectId) {
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  for (const SyncErrorRecord& error : errors) {
    if (error.objectId == objectId) return error.code;
  }
  return 0;
}

class MainJobTest : public ServiceProcessTest {
 protected:
  // One session through the main program's client; its end status.
  LONG RunSession(const std::vector<DWORD>& ids) {
    Sessions sessions;
    MVSyncService client(sync_protocol::kMainProgramClient);
    EXPECT_EQ(client.Init(&sessions, true), 0u);
    for (DWORD id : ids) EXPECT_EQ(client.RequestSync(id), 0u);
    EXPECT_TRUE(WaitFor(
        [&] {
          client.CheckForResults();
          return !sessions.ends.empty();
        },
        60));
    m_synced = sessions.objects;
    return sessions.ends.empty() ? -1 : sessions.ends.front();
  }

  void SignIn() {
    // As the sign-in screen keeps the account.
    CAppSettings::Instance()->SetCredential(u"demo@mirevo.invalid", u"demo");
    ASSERT_EQ(RunSession({OBJKIND_SESSION, OBJKIND_USER}), sync_protocol::kStatusSuccess);
    std::u16string userId;
    GetRegString(kProductKey, u"USERID", userId);
    ASSERT_EQ(userId, u"1000");
  }

  std::vector<DWORD> m_synced;
};

TEST_F(MainJobTest, SignInSyncEverythingAndStageTheUpdate) {
  WriteHostFile(DataFile("logs") / "MVKeltoLog.txt",
                "-v.95.19.08.4904-\n2026-12-17 10:00:00;Mirevo;start;;;\n");
  SignIn();

  ASSERT_EQ(RunSession({OBJID_EVERYTHING}), sync_protocol::kStatusSuccess);
  for (const char* id : {"101", "102"}) {
    EXPECT_EQ(Listing(DataFile("widgets") / id, {"index.html", "cache_db"}),
              Listing(SampleWidget(id), {"index.html"}))
        << id;
  }
  EXPECT_EQ(Listing(DataFile("ads")), Listing(devserver::DefaultContentDir() / "ads"));
  const auto logs = Server().State().Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].userId, 1000u);
  EXPECT_NE(logs[0].data.find(";Mirevo;start;"), std::string::npos);
  EXPECT_FALSE(RequestsTo(Server(), "/users/1000").empty());  // the account exchange
  EXPECT_EQ(ReadHostFile(DataFile("Mirevo_SubStatus")), "\"2\",\"101\",\"102\"");
  DWORD available = 0;
  GetRegDword(kProductKey, u"UPDATE_AVAILABLE", &available);
  EXPECT_EQ(available, 1u);
  EXPECT_EQ(StoreHasErrors(), 0);

  ASSERT_EQ(RunSession({OBJKIND_UPDATE_DOWNLOAD}), sync_protocol::kStatusSuccess);
  DWORD staged = 0;
  GetRegDword(kProductKey, u"UPDATE_STAGED", &staged);
  EXPECT_EQ(staged, 1u);
  EXPECT_TRUE(HostFileExists(HostPath(kProductFolder) / "update" / "ReleaseNotes.txt"));
}

// A misbehaving answer for one widget fails that widget: its error is
// stored, its content stays, the other widget and the rest of the sync go
// on, and nothing outside the data folder changes.
TEST_F(MainJobTest, OneWidgetsFailureLeavesTheRestOfTheSync) {
  struct Case {
    const char* name;
    std::string rule;
  };
  const std::vector<Case> cases = {
      {"server error", "GET /widgets/101.zip status:500"},
      {"dropped mid-package", "GET /widgets/101.zip drop:600"},
      {"hostile package", ""},
  };
  SignIn();
  ASSERT_EQ(RunSession({kWidget101}), sync_protocol::kStatusSuccess);
  for (const Case& c : cases) {
    fs::remove(DataFile("widgets") / "101" / "cache_db");
    fs::remove_all(DataFile("widgets") / "102");
    const auto widget = Listing(DataFile("widgets") / "101", {"cache_db"});
    const auto program = Listing(HostPath(kProductFolder), {});
    Server().Faults().Clear();
    if (c.rule.empty()) {
      Server().Faults().Answer("GET", "/widgets/101.zip", 200,
                               MakeZip({{"index.html", "<html/>"}, {"../../Mirevo.exe", "evil"}}));
    } else {
      ASSERT_TRUE(Server().Faults().Add(c.rule)) << c.rule;
    }
    EXPECT_EQ(RunSession({OBJID_EVERYTHING}), sync_protocol::kStatusSuccess) << c.name;
    EXPECT_NE(ObjectError(kWidget101), 0u) << c.name;
    EXPECT_EQ(ObjectError(kWidget102), 0u) << c.name;
    EXPECT_EQ(Listing(DataFile("widgets") / "101", {"cache_db"}), widget) << c.name;
    EXPECT_EQ(Listing(DataFile("widgets") / "102", {"index.html", "cache_db"}),
              Listing(SampleWidget("102"), {"index.html"}))
        << c.name;
    EXPECT_EQ(ReadHostFile(HostPath(kProductFolder) / "Mirevo.exe"), "") << c.name;
    // Outside the data folder only the update check's list may change.
    for (const std::string& line : Listing(HostPath(kProductFolder), {})) {
      if (line.rfind("data/", 0) == 0 || line.rfind("update/", 0) == 0) continue;
      EXPECT_NE(std::find(program.begin(), program.end(), line), program.end())
          << c.name << ": " << line;
    }
  }
}

}  // namespace
}  // namespace svctest
