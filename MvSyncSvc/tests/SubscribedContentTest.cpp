// The subscribed content supervisor against the sample server: archived
// widgets as packages, the others file by file, conditional requests, the
// swap into the widget folder and what a failure leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContentTestSupport.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/URL.h"
#include "MvSyncSvc/supervisors/InsertSyncTime.h"
#include "MvSyncSvc/supervisors/SubscribedContentSupervisor.h"
#include "ServiceTestDevice.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"

namespace svctest {
namespace {

namespace fs = std::filesystem;

constexpr DWORD Subscription(unsigned widget) { return MakeObjID(widget, OBJKIND_SUBSCRIPTION); }
constexpr DWORD Widget(unsigned widget) { return MakeObjID(widget, OBJKIND_WIDGET); }

fs::path WidgetFolder(const std::string& id) { return DataFile("widgets") / id; }

// What a synced folder should hold: the sample files, the start page aside
// (it gets stamped), plus the ETag cache.
void ExpectSampleContent(const std::string& id) {
  const fs::path folder = WidgetFolder(id);
  for (const auto& [name, bytes] : FolderFiles(SampleWidget(id))) {
    ASSERT_TRUE(HostFileExists(folder / name)) << name;
    if (name != "index.html") {
      EXPECT_EQ(ReadHostFile(folder / name), bytes) << name;
    }
  }
  EXPECT_TRUE(HostFileExists(folder / "cache_db"));
  EXPECT_NE(ReadHostFile(folder / "index.html").find("mirevoDate2=\""), std::string::npos);
  EXPECT_FALSE(fs::exists(DataFile("widgets") / (id + "_temp")));
  EXPECT_FALSE(fs::exists(DataFile("widgets") / (id + "_backup")));
}

// Every file of the product folder outside the widget folder (and the logs).
std::vector<std::string> Outside(const std::string& id) {
  std::vector<std::string> files;
  for (const std::string& line : Listing(HostPath(kProductFolder))) {
    if (line.rfind("data/widgets/" + id + "/", 0) == 0) continue;
    if (line.rfind("data/logs/", 0) == 0) continue;
    files.push_back(line);
  }
  return files;
}

// The sample server as if behind an https front: the supervisor speaks
// https to it, and the front passes each exchange on in clear. Every
// address asked for is kept.
class SecureFront : public QuickFactory {
 public:
  std::unique_ptr<HTTPTransaction> CreateTransaction() override {
    return std::make_unique<Front>(QuickFactory::CreateTransaction(), asked);
  }
  std::vector<std::string> asked;

 private:
  class Front : public HTTPTransaction {
   public:
    Front(std::unique_ptr<HTTPTransaction> inner, std::vector<std::string>& asked)
        : m_inner(std::move(inner)), m_asked(asked) {}
    void Start(HTTPRequest& request, const CancelFlag* cancel) override {
      std::string address;
      WideToNarrow(address, request.GetURLText().c_str());
      m_asked.push_back(address);
      if (request.IsSecure()) request.SetURL(URL(("http" + address.substr(5)).c_str()));
      m_inner->Start(request, cancel);
    }
    void FillResponse(HTTPResponse& response, const CancelFlag* cancel) override {
      m_inner->FillResponse(response, cancel);
    }
    LONG GetStatus() const override { return m_inner->GetStatus(); }

   private:
    std::unique_ptr<HTTPTransaction> m_inner;
    std::vector<std::string>& m_asked;
  };
};

class SubscribedContentTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    SignInDemo({101, 102, 103});
  }

  // One whole run of a new supervisor for the widget.
  int Sync(unsigned widget, ProgressLog* log = nullptr) {
    MirevoData data;
    SubscribedContentSupervisor supervisor(Subscription(widget), data, m_factory);
    return RunToEnd(supervisor, Widget(widget), log);
  }

  // The failure a whole run ends with.
  MVException SyncFailure(unsigned widget) {
    try {
      Sync(widget);
    } catch (const MVException& e) {
      return e;
    }
    ADD_FAILURE() << "the sync did not fail";
    return MVException(0, 0);
  }

  QuickFactory m_factory;
};

TEST_F(SubscribedContentTest, PackageReplacesTheWholeFolder) {
  // A file the package does not bring goes with the old content.
  WriteHostFile(WidgetFolder("101") / "old.html", "old");
  ProgressLog log;
  EXPECT_EQ(Sync(101, &log), 3);
  ExpectSampleContent("101");
  EXPECT_FALSE(HostFileExists(WidgetFolder("101") / "old.html"));
  EXPECT_EQ(log.percents, (std::vector<int>{20, 80, 80, 100}));
  const std::string cache = ReadHostFile(WidgetFolder("101") / "cache_db");
  EXPECT_NE(cache.find(Server().BaseUrl() + "widgets/101.zip \""), std::string::npos) << cache;
  // The package address carries no profile.
  EXPECT_EQ(RequestsTo(Server(), "/widgets/101.zip").size(), 1u);
}

// The installation lays down the data folder without the widgets folder:
// the first content that arrives makes it, package or file by file.
TEST_F(SubscribedContentTest, TheFirstContentOfANewDeviceMakesTheWidgetsFolder) {
  for (unsigned widget : {101u, 103u}) {
    fs::remove_all(DataFile("widgets"));
    Sync(widget);
    ExpectSampleContent(std::to_string(widget));
  }
}

TEST_F(SubscribedContentTest, UnchangedPackageIsNotFetchedAgain) {
  Sync(101);
  const std::string cache = ReadHostFile(WidgetFolder("101") / "cache_db");
  WriteHostFile(WidgetFolder("101") / "index.html",
                "<html><body><div mirevoReplacer=\"update-date\"/></body></html>");
  ProgressLog log;
  EXPECT_EQ(Sync(101, &log), 1);
  EXPECT_EQ(log.percents, (std::vector<int>{100}));
  const auto requests = RequestsTo(Server(), "/widgets/101.zip");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].status, 304);
  // Only the start page's sync time changed; the cache stays as it was.
  EXPECT_NE(ReadHostFile(WidgetFolder("101") / "index.html").find("mirevoDate"), std::string::npos);
  EXPECT_EQ(ReadHostFile(WidgetFolder("101") / "cache_db"), cache);
}

TEST_F(SubscribedContentTest, FilesComeOneRequestPerCallAndKeepLocalExtras) {
  WriteHostFile(WidgetFolder("103") / "notes.txt", "mine");
  ProgressLog log;
  // The manifest, then one call per file and the call that finds the end,
  // then the swap.
  EXPECT_EQ(Sync(103, &log), 1 + 5 + 1 + 1);
  ExpectSampleContent("103");
  EXPECT_EQ(ReadHostFile(WidgetFolder("103") / "notes.txt"), "mine");
  EXPECT_EQ(RequestsTo(Server(), "/widgets/103.xml?profile_id=5000").size(), 1u);
  EXPECT_EQ(RequestsTo(Server(), "/content/103/").size(), 5u);
  EXPECT_EQ(log.percents.front(), 20);
  EXPECT_EQ(log.percents[1], 32);  // one of the five files
}

TEST_F(SubscribedContentTest, EveryFileNotModifiedCopiesNothing) {
  Sync(102);
  WriteHostFile(WidgetFolder("102") / "icon.png", "kept");
  // The manifest comes again, without a tag this time; its files have not
  // changed.
  const fs::path manifest = fs::temp_directory_path() / "manifest.xml";
  AnswerWith(Server(), "GET", "/widgets/102.xml", 200,
             "<widget><files><file><source>" + Server().BaseUrl() +
                 "content/102/icon.png</source><target>icon.png</target></file><file><source>" +
                 Server().BaseUrl() +
                 "content/102/index.html</source><target>index.html</target></file></files>"
                 "</widget>");
  Sync(102);
  EXPECT_EQ(ReadHostFile(WidgetFolder("102") / "icon.png"), "kept");
  const auto files = RequestsTo(Server(), "/content/102/");
  ASSERT_EQ(files.size(), 5u);  // the sample's three files, then the two listed again
  EXPECT_EQ(files[3].status, 304);
  EXPECT_EQ(files[4].status, 304);
}

TEST_F(SubscribedContentTest, ManifestTargetsStayInsideTheWidgetFolder) {
  const std::string source = Server().BaseUrl() + "content/103/style.css";
  std::string manifest = "<widget><files>";
  for (const char* target : {"../../escaped.css", "..\\102\\index.html", "\\rooted.css",
                             "C:evil.css", "sub/../x.css", "", "pages/style.css"}) {
    manifest += "<file><source>" + source + "</source><target>" + target + "</target></file>";
  }
  manifest += "<file><source>" + source + "</source></file></files></widget>";
  AnswerWith(Server(), "GET", "/widgets/103.xml", 200, manifest);
  Sync(103);
  EXPECT_EQ(FolderFiles(WidgetFolder("103")).size(), 2u);  // the stylesheet and the cache
  EXPECT_EQ(ReadHostFile(WidgetFolder("103") / "pages" / "style.css"),
            ReadHostFile(SampleWidget("103") / "style.css"));
  EXPECT_FALSE(HostFileExists(DataFile("escaped.css")));
  EXPECT_FALSE(HostFileExists(HostPath(u"\\rooted.css")));
  EXPECT_EQ(RequestsTo(Server(), "/content/103/").size(), 1u);
}

TEST_F(SubscribedContentTest, LocalFileMatchesAnEmptySourceWhateverItsSeparators) {
  std::vector<FileEntry> manifest = {
      {"", "pages/a.html", ""}, {"", "b.html", ""}, {"http://x/b.html", "b.html", ""}};
  const std::vector<FileEntry> local = {{"", "pages\\a.html", ""}, {"", "b.html", ""}};
  SubscribedContentSupervisor::RemoveMatchingEntries(manifest, local);
  ASSERT_EQ(manifest.size(), 1u);
  EXPECT_EQ(manifest[0].GetFirst(), "http://x/b.html");
}

// Under an https base the manifest's files come over https too: a manifest
// that names a file in clear fails the widget before anything is fetched in
// clear, and files named over https are fetched.
TEST_F(SubscribedContentTest, AnHttpsManifestNeverSendsFilesInClear) {
  const std::string secure = "https" + Server().BaseUrl().substr(4);
  WriteSettings(secure);
  SecureFront front;
  MirevoData data;
  try {
    SubscribedContentSupervisor supervisor(Subscription(103), data, front);
    RunToEnd(supervisor, Widget(103));
    ADD_FAILURE() << "files in clear were fetched";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_URL_CANONICALIZE);
  }
  EXPECT_EQ(front.asked, std::vector<std::string>{secure + "widgets/103.xml?profile_id=5000"});
  EXPECT_FALSE(fs::exists(WidgetFolder("103")));

  AnswerWith(Server(), "GET", "/widgets/103.xml", 200,
             "<widget><files><file><source>" + secure +
                 "content/103/style.css</source><target>style.css</target></file></files>"
                 "</widget>");
  SubscribedContentSupervisor again(Subscription(103), data, front);
  RunToEnd(again, Widget(103));
  EXPECT_EQ(front.asked.back(), secure + "content/103/style.css");
  EXPECT_EQ(ReadHostFile(WidgetFolder("103") / "style.css"),
            ReadHostFile(SampleWidget("103") / "style.css"));
}

TEST_F(SubscribedContentTest, ProfileNumberZeroFailsBeforeAnyRequest) {
  DeleteProductValue(u"PROFILEID");
  EXPECT_EQ(SyncFailure(103).GetCode(), MVERR_NO_OBJECT_ID);
  EXPECT_TRUE(RequestsTo(Server(), "/widgets/").empty());
}

struct FailureCase {
  const char* name;
  const char* rule;
  DWORD code;
};

// Whatever goes wrong, the widget keeps its old content, the error says
// what happened, nothing outside the widget folder changes, and no
// temporary folder stays behind.
TEST_F(SubscribedContentTest, FailedDownloadLeavesTheOldContent) {
  const FailureCase cases[] = {
      {"server error", "GET /widgets/101.zip status:500", MVERR_HTTP_STATUS},
      {"coded error", "GET /widgets/101.zip error:wgt-5:404", 0},
      {"dropped mid-package", "GET /widgets/101.zip drop:600", MVERR_UNPACK},
      {"not a zip", "GET /widgets/101.zip answer:200:not%20a%20zip", MVERR_UNPACK},
      {"never answering", "GET /widgets/101.zip hang", MVERR_HTTP_STEP},
  };
  Sync(101);
  for (const FailureCase& c : cases) {
    // Without its cache the package is asked for whole again.
    fs::remove(WidgetFolder("101") / "cache_db");
    const auto expected = Listing(WidgetFolder("101"));
    const auto outside = Outside("101");
    ASSERT_TRUE(Server().Faults().Add(std::string(c.rule) + " x1")) << c.rule;
    const MVException failure = SyncFailure(101);
    if (c.code != 0) {
      EXPECT_EQ(failure.GetCode(), c.code) << c.name;
    } else {
      EXPECT_GT(failure.GetCode(), 256u) << c.name;  // the server's code
    }
    EXPECT_EQ(Listing(WidgetFolder("101")), expected) << c.name;
    EXPECT_EQ(Outside("101"), outside) << c.name;
    EXPECT_FALSE(fs::exists(DataFile("widgets") / "101_temp")) << c.name;
    // The next run fetches the whole package again and succeeds.
    Sync(101);
  }
}

// A widget's first sync that fails part way leaves no folder at all, so
// the home page never shows a widget without its start page; the next sync
// brings the whole content.
TEST_F(SubscribedContentTest, FirstSyncCutShortLeavesNoFolder) {
  const struct {
    unsigned widget;
    const char* rule;
  } cases[] = {
      {101, "GET /widgets/101.zip status:500"},
      {101, "GET /widgets/101.zip drop:600"},
      {103, "GET /widgets/103.xml status:500"},
      {103, "GET /content/103/index.html status:500"},
  };
  // The settings file gives up its clear password when first read.
  CAppSettings::Instance();
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.widget);
    fs::remove_all(WidgetFolder(id));
    const auto outside = Outside(id);
    ASSERT_TRUE(Server().Faults().Add(std::string(c.rule) + " x1")) << c.rule;
    SyncFailure(c.widget);
    EXPECT_FALSE(fs::exists(WidgetFolder(id))) << c.rule;
    EXPECT_FALSE(fs::exists(DataFile("widgets") / (id + "_temp"))) << c.rule;
    EXPECT_EQ(Outside(id), outside) << c.rule;
    Sync(c.widget);
    ExpectSampleContent(id);
  }
}

TEST_F(SubscribedContentTest, FileCutShortIsNotPutInPlace) {
  Sync(103);
  const auto expected = Listing(WidgetFolder("103"), {"cache_db"});
  fs::remove(WidgetFolder("103") / "cache_db");
  ASSERT_TRUE(Server().Faults().Add("GET /content/103/index.html drop:100 x1"));
  EXPECT_EQ(SyncFailure(103).GetCode(), MVERR_UNPACK);
  EXPECT_EQ(Listing(WidgetFolder("103"), {"cache_db"}), expected);
  EXPECT_FALSE(fs::exists(DataFile("widgets") / "103_temp"));
}

TEST_F(SubscribedContentTest, HostilePackageWritesNothingOutside) {
  Sync(101);
  fs::remove(WidgetFolder("101") / "cache_db");
  const auto expected = Listing(WidgetFolder("101"));
  const auto outside = Outside("101");
  AnswerWith(Server(), "GET", "/widgets/101.zip", 200,
             MakeZip({{"index.html", "<html/>"}, {"../../../evil.txt", "x"}}), 1);
  EXPECT_EQ(SyncFailure(101).GetCode(), MVERR_UNPACK);
  EXPECT_EQ(Outside("101"), outside);
  EXPECT_FALSE(HostFileExists(HostPath(u"\\Program Files\\evil.txt")));
  EXPECT_FALSE(HostFileExists(DataFile("evil.txt")));
  EXPECT_EQ(Listing(WidgetFolder("101"), {"cache_db"}), expected);
}

TEST_F(SubscribedContentTest, SwapCutOffBetweenItsRenamesIsUndone) {
  Sync(101);
  const auto synced = FolderFiles(WidgetFolder("101"));
  // As a service ended after moving the folder aside, with the new content
  // half unpacked.
  fs::rename(WidgetFolder("101"), DataFile("widgets") / "101_backup");
  WriteHostFile(DataFile("widgets") / "101_temp" / "index.html", "half");
  EXPECT_EQ(Sync(101), 1);  // the restored cache makes it a 304
  auto files = FolderFiles(WidgetFolder("101"));
  ASSERT_EQ(files.size(), synced.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].first, synced[i].first);
    if (files[i].first != "index.html") {
      EXPECT_EQ(files[i].second, synced[i].second);
    }
  }
  EXPECT_FALSE(fs::exists(DataFile("widgets") / "101_backup"));
}

TEST_F(SubscribedContentTest, SwapCutOffAfterItsRenamesKeepsTheNewContent) {
  Sync(101);
  const auto synced = FolderFiles(WidgetFolder("101"));
  WriteHostFile(DataFile("widgets") / "101_backup" / "index.html", "old");
  Sync(101);
  EXPECT_EQ(FolderFiles(WidgetFolder("101")).size(), synced.size());
  EXPECT_FALSE(fs::exists(DataFile("widgets") / "101_backup"));
}

TEST_F(SubscribedContentTest, UnsubscribedWidgetFails) {
  EXPECT_EQ(SyncFailure(105).GetCode(), MVERR_OBJECT_NOT_IN_MODEL);
}

// The page stamp: only the first marked div, the printer's layout, a page
// without a prologue printed once, and pages it cannot read left alone.
TEST(InsertSyncTimeTest, StampsTheFirstMarkedDivAndRewritesThePage) {
  struct Case {
    const char* name;
    const char* page;
    bool rewritten;
    int stamps;
    int htmlElements;
  };
  const Case cases[] = {
      {"two marked divs",
       "<?xml version=\"1.0\"?><html><body><div mirevoReplacer=\"update-date\"/>"
       "<p><div mirevoReplacer=\"update-date\"/></p></body></html>",
       true, 1, 1},
      {"no marked div", "<?xml version=\"1.0\"?><html><body><div/></body></html>", true, 0, 1},
      {"no prologue", "<html><body><div mirevoReplacer=\"update-date\"/></body></html>", true, 1,
       1},
      {"not XML", "<html><body><div></body>", false, 0, 1},
      {"no body", "<html><head/></html>", false, 0, 1},
  };
  const std::u16string deviceFolder = u"\\Temp\\stamp";
  for (const Case& c : cases) {
    const fs::path page = HostPath(deviceFolder) / "index.html";
    WriteHostFile(page, c.page);
    EXPECT_EQ(InsertSyncTime(deviceFolder.c_str()), c.rewritten) << c.name;
    const std::string text = ReadHostFile(page);
    if (!c.rewritten) {
      EXPECT_EQ(text, c.page) << c.name;
      continue;
    }
    size_t stamps = 0;
    for (size_t at = text.find("mirevoDate2="); at != std::string::npos;
         at = text.find("mirevoDate2=", at + 1)) {
      ++stamps;
    }
    EXPECT_EQ(stamps, static_cast<size_t>(c.stamps)) << c.name;
    size_t html = 0;
    for (size_t at = text.find("<html"); at != std::string::npos; at = text.find("<html", at + 1)) {
      ++html;
    }
    EXPECT_EQ(html, static_cast<size_t>(c.htmlElements)) << c.name << "\n" << text;
    EXPECT_NE(text.find("\n    <body>"), std::string::npos) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace svctest
