// One widget's sync against the sample server: a package swapped into
// place, a file-list widget fetched file by file, the failures that leave
// the content as it was, and the locks around a run.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "sync/CSyncFlag.h"
#include "sync/SyncResultCodes.h"

namespace synctest {
namespace {

using WidgetSyncTest = ContentSyncTest;

// Compared with == against HostTree, which sorts its entries, so names added here must stay in
// byte order. The whole tree is compared, so a leftover file or folder fails the test too.
const std::vector<std::string> kHeadlinesFiles = {"icon.png", "index.html", "story1.html",
                                                  "story2.html", "style.css"};
// The same once a later sync prepared the folder again.
const std::vector<std::string> kPreparedHeadlines = {"icon.png",    "icon/",       "index.html",
                                                     "story1.html", "story2.html", "style.css"};

// Reads the copy the sample server serves from, so the tests follow changes to the sample content
// without holding its text themselves.
std::string ServerFile(const std::string& widget, const std::string& name) {
  return ReadHostFile(devserver::DefaultContentDir() / "widgets" / widget / name);
}

TEST_F(WidgetSyncTest, APackageReplacesTheContentAndThenStaysCurrent) {
  Subscribe({u"101"});
  RecordingObserver observer;
  ASSERT_EQ(SyncWidget(u"101", &observer), SYNC_RC_OK);
  EXPECT_EQ(HostTree(WidgetHost("101")), kHeadlinesFiles);
  EXPECT_EQ(ReadHostFile(WidgetHost("101") / "story1.html"), ServerFile("101", "story1.html"));
  // index.html is not compared with the server's copy because the sync writes its time stamp into
  // the page, so the stamp's opening is looked for instead.
  EXPECT_NE(ReadHostFile(WidgetHost("101") / "index.html").find("<!--UTC "), std::string::npos);
  // Listing the parent folder rather than 101 also proves that neither the downloaded 101.zip nor
  // the 101_temp folder is left behind after a success.
  EXPECT_EQ(HostTree(DataHost() / "widgets"),
            (std::vector<std::string>{"101/", "101/icon.png", "101/index.html", "101/story1.html",
                                      "101/story2.html", "101/style.css"}));
  const std::string tag = Text(Catalogue()->GetETag(u"101"));
  EXPECT_GE(tag.size(), 3u);
  EXPECT_EQ(observer.Texts1().front(), "Syncing Headlines : Connecting");
  EXPECT_EQ(observer.Texts1().back(), "");
  // The exact sequence is compared, so a sync step that reports once more or once less has to be
  // reflected here. The run closes with 1 of 1 after the fourth of four steps.
  EXPECT_EQ(observer.Progress1(),
            (std::vector<std::pair<LONG, LONG>>{{0, 0}, {1, 4}, {3, 4}, {4, 4}, {1, 1}}));
  EXPECT_EQ(observer.Completions(), 1);

  // Not modified: the content stays, its stamp is renewed, the tag kept.
  WriteHostFile(WidgetHost("101") / "index.html",
                "<div id=\"index-date-updated\">x<!--UTC Jan 01 @ 00:00  --> kept");
  ASSERT_EQ(SyncWidget(u"101"), SYNC_RC_OK);
  const auto requests = Requests();
  bool conditional = false;
  // The flag stays false when the header is absent, so a missing If-None-Match fails just as a
  // wrong tag does.
  for (const auto& [name, value] : requests.back().headers) {
    if (name == "If-None-Match") conditional = value == tag;
  }
  EXPECT_TRUE(conditional);
  EXPECT_EQ(requests.back().status, 304);
  const std::string page = ReadHostFile(WidgetHost("101") / "index.html");
  EXPECT_EQ(page.find("Jan 01 @ 00:00"), std::string::npos) << page;
  // The text after the stamp exists only in the local page, so finding it shows that the stamp was
  // edited in place and the page was not replaced.
  EXPECT_NE(page.find(" kept"), std::string::npos);
  EXPECT_EQ(Text(Catalogue()->GetETag(u"101")), tag);

  // Content removed (unsubscribed, subscribed again): the package comes
  // whole again rather than "not modified" over the placeholder.
  Catalogue()->RemoveContentFolder(u"101");
  ASSERT_EQ(SyncWidget(u"101"), SYNC_RC_OK);
  EXPECT_EQ(Requests().back().status, 200);
  // The plain list, without icon/, shows that the package took the place of the whole folder,
  // placeholder included.
  EXPECT_EQ(HostTree(WidgetHost("101")), kHeadlinesFiles);
}

TEST_F(WidgetSyncTest, APackageThatDoesNotUnpackLeavesTheOldContent) {
  Subscribe({u"101"});
  ASSERT_EQ(SyncWidget(u"101"), SYNC_RC_OK);
  const std::string tag = Text(Catalogue()->GetETag(u"101"));
  Server().Faults().Answer("GET", "/widgets/101.zip", 200, "PK not a zip", {{"ETag", "\"broken\""}},
                           1);
  // The failed package stays on disk as 101.zip while the unpacking folder is removed. The folder
  // itself gains icon/ from the preparation before the download, hence the prepared list.
  EXPECT_EQ(SyncWidget(u"101"), SYNC_RC_UNZIP_FAILED);
  EXPECT_EQ(HostTree(WidgetHost("101")), kPreparedHeadlines);
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "widgets" / "101.zip"));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "widgets" / "101_temp"));
  // Had the tag of the broken package been stored, a later request could be answered "not
  // modified" and the old content would pass for the new.
  EXPECT_EQ(Text(Catalogue()->GetETag(u"101")), tag);

  // A package whose entries would land outside its folder is refused whole.
  Server().Faults().Answer("GET", "/widgets/101.zip", 200,
                           ZipBytes({{"index.html", "evil"}, {"../../evil.txt", "evil"}}),
                           {{"ETag", "\"hostile\""}}, 1);
  // The first entry, index.html, is harmless by itself, but it must not be applied either: one bad
  // entry rejects the package.
  EXPECT_EQ(SyncWidget(u"101"), SYNC_RC_UNZIP_FAILED);
  EXPECT_EQ(HostTree(WidgetHost("101")), kPreparedHeadlines);
  EXPECT_NE(ReadHostFile(WidgetHost("101") / "index.html"), "evil");
  // Two steps up from widgets/101 or widgets/101_temp is the data folder, so that is where the
  // second entry would have landed.
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(HostPath(kProductFolder) / "evil.txt"));
}

TEST_F(WidgetSyncTest, RefusedContentIsRecordedUnderTheWidgetName) {
  Subscribe({u"101"});
  Server().Faults().ErrorCode("GET", "/widgets/101.zip", "wgt-5", 404, 1);
  EXPECT_EQ(SyncWidget(u"101"), SYNC_RC_CONTENT_REFUSED);
  // The server's error code is the key and the widget's display name the value.
  EXPECT_EQ(SyncResult(u"wgt-5"), u"Headlines");
  // No content had arrived before, so what remains is the placeholder laid out ahead of the
  // download.
  EXPECT_EQ(HostTree(WidgetHost("101")), (std::vector<std::string>{"icon/", "index.html"}));
  // A bare 500 without an error code ends in the same result as a coded refusal; a dropped
  // connection below is told apart as a transport error.
  Server().Faults().Status("GET", "/widgets/101.zip", 500, 1);
  EXPECT_EQ(SyncWidget(u"101"), SYNC_RC_CONTENT_REFUSED);
  Server().Faults().Add("GET /widgets/101.zip close x1");
  EXPECT_EQ(SyncWidget(u"101"), SYNC_RC_TRANSPORT_ERROR);
  // One message for three failed syncs. A closed connection also gives exactly one in
  // AManifestThatCannotBeFetchedChangesNothing, so the refusals add none.
  EXPECT_EQ(ShownMessages().size(), 1u);
}

TEST_F(WidgetSyncTest, AFileListWidgetFetchesOnlyWhatChanged) {
  Subscribe({u"103"});
  RecordingObserver observer;
  ASSERT_EQ(SyncWidget(u"103", &observer), SYNC_RC_OK);
  EXPECT_EQ(HostTree(WidgetHost("103")),
            (std::vector<std::string>{"103.xml", "file.list", "icon.png", "icon/", "icon/icon.png",
                                      "index.html", "style.css", "today.html", "yesterday.html"}));
  // The list names the four content files and leaves out the manifest and the icons. The same four
  // are the total in the progress steps below.
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "file.list"),
            "index.html,style.css,today.html,yesterday.html");
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "style.css"), ServerFile("103", "style.css"));
  EXPECT_EQ(observer.Texts1().back(), "");
  const auto progress = observer.Progress1();
  using Steps = std::vector<std::pair<LONG, LONG>>;
  // Just the tail is compared: the last steps of four, then the closing 1 of 1 that a package sync
  // also reports.
  EXPECT_EQ(Steps(progress.end() - 3, progress.end()), (Steps{{2, 4}, {3, 4}, {1, 1}}));

  // Forgets the first sync's requests so that Targets() below shows the second sync alone.
  Server().State().ClearRequests();
  WriteHostFile(WidgetHost("103") / "stale.html", "gone");
  ASSERT_EQ(SyncWidget(u"103"), SYNC_RC_OK);
  // The manifest, the icon and index.html are requested again, while style.css, today.html and
  // yesterday.html are kept from the first sync.
  EXPECT_EQ(Targets(),
            (std::vector<std::string>{"GET /widgets/103.xml", "GET /content/103/icon.png",
                                      "GET /content/103/index.html"}));
  // A file the manifest does not name is removed, whereas style.css survives without being
  // fetched.
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("103") / "stale.html"));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("103") / "style.css"));
}

TEST_F(WidgetSyncTest, AManifestThatCannotBeFetchedChangesNothing) {
  Subscribe({u"103"});
  ASSERT_EQ(SyncWidget(u"103"), SYNC_RC_OK);
  const auto before = HostTree(WidgetHost("103"));
  Server().Faults().Add("GET /widgets/103.xml close x1");
  EXPECT_EQ(SyncWidget(u"103"), SYNC_RC_TRANSPORT_ERROR);
  // Counted before the second fault, so the message belongs to the dropped connection.
  EXPECT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(HostTree(WidgetHost("103")), before);

  Server().Faults().ErrorCode("GET", "/widgets/103.xml", "wgt-5", 404, 1);
  // An error answer to the manifest has its own result code, unlike a refused package, which gives
  // SYNC_RC_CONTENT_REFUSED.
  EXPECT_EQ(SyncWidget(u"103"), SYNC_RC_MANIFEST_FAILED);
  EXPECT_EQ(SyncResult(u"wgt-5"), u"Tech Briefs");
  EXPECT_EQ(HostTree(WidgetHost("103")), before);
}

TEST_F(WidgetSyncTest, AHostileManifestWritesNothingOutsideTheWidget) {
  Subscribe({u"103"});
  const std::string base = Server().BaseUrl() + "content/103/";
  // The sources are ordinary content addresses, so the targets are what is under test. Three point
  // outside: parent steps with backslashes, an absolute device path, and parent steps behind a
  // folder name. For the last, css/../../../y.css goes from widgets/103/css to 103, to widgets, to
  // the data folder. The two good entries come last, so the sync must carry on past the bad ones.
  Server().Faults().Answer(
      "GET", "/widgets/103.xml", 200,
      "<widget><files>"
      "<file><source>" +
          base +
          "index.html</source><target>..\\..\\index.html</target></file>"
          "<file><source>" +
          base +
          "style.css</source><target>\\Program Files\\Mirevo\\x.css</target></file>"
          "<file><source>" +
          base +
          "style.css</source><target>css/../../../y.css</target></file>"
          "<file><source>" +
          base +
          "index.html</source><target>index.html</target></file>"
          "<file><source>" +
          base +
          "style.css</source><target>css\\style.css</target></file>"
          "</files></widget>");
  WriteHostFile(DataHost() / "file.list", "");
  ASSERT_EQ(SyncWidget(u"103"), SYNC_RC_OK);
  // The backslash target became a css folder with the file in it, and the sync still counts as a
  // success despite the skipped entries.
  EXPECT_EQ(HostTree(WidgetHost("103")),
            (std::vector<std::string>{"103.xml", "css/", "css/style.css", "file.list", "icon/",
                                      "index.html"}));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "index.html"));
  EXPECT_FALSE(std::filesystem::exists(HostPath(kProductFolder) / "x.css"));
  EXPECT_FALSE(std::filesystem::exists(HostPath(kProductFolder) / "y.css"));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "y.css"));
}

TEST_F(WidgetSyncTest, AFileWithoutSourceStopsTheDownload) {
  Subscribe({u"103"});
  Server().Faults().Answer("GET", "/widgets/103.xml", 200,
                           "<widget><files><file><source></source><target>index.html</target>"
                           "</file></files></widget>");
  EXPECT_EQ(SyncWidget(u"103"), SYNC_RC_CONTENT_REFUSED);
  // The value recorded here is the widget's id, not the display name used when the server refuses
  // content.
  EXPECT_EQ(SyncResult(u"WGT-1"), u"103");
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("103") / "temp"));
}

TEST_F(WidgetSyncTest, ASyncOfOneWidgetEndsWithTheDueJobs) {
  SignInDemo();
  Subscribe({u"103"});
  SetJobsDue(true);
  ASSERT_EQ(SyncWidget(u"103"), SYNC_RC_OK);
  const auto targets = Targets();
  // Each job is searched for anywhere in the list, so their order among the requests is not fixed
  // by this test.
  for (const char* job :
       {"GET /ads.zip?user_id=1000", "POST /viewlogs/users/1000/save_log", "GET /widgets.xml"}) {
    EXPECT_NE(std::find(targets.begin(), targets.end(), job), targets.end()) << job;
  }
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "ads" / "ad_index.xml"));
  EXPECT_TRUE(TraceHas("SyncAd complete"));
  EXPECT_TRUE(TraceHas("SystemUpdateCheck complete"));
  // The release request may come after SyncWidget has returned, so it is polled for up to 1000 x
  // 10 ms, about 10 seconds. Waiting also keeps it from arriving after ClearRequests and being
  // counted in the next sync.
  for (int i = 0; i < 1000 && Targets().back() != "GET /releases/current"; ++i) Sleep(10);
  EXPECT_EQ(Targets().back(), "GET /releases/current");
  // Done for the day: the next sync fetches only the widget.
  Server().State().ClearRequests();
  ASSERT_EQ(SyncWidget(u"103"), SYNC_RC_OK);
  EXPECT_EQ(Targets().front(), "GET /widgets/103.xml");
  // Three requests are the manifest, the icon and index.html, as in the repeat sync of
  // AFileListWidgetFetchesOnlyWhatChanged; a job run again would raise the count.
  EXPECT_EQ(Targets().size(), 3u);
}

TEST_F(WidgetSyncTest, AWidgetWithPreferencesNamesTheProfile) {
  SignInDemo();
  Subscribe({u"102"});
  ASSERT_EQ(SyncWidget(u"102"), SYNC_RC_OK);
  // Widget 103 is requested without a query even when signed in, so the profile id depends on the
  // widget and not on the sign-in alone.
  EXPECT_EQ(Targets().front(), "GET /widgets/102.xml?profile_id=5000");
}

TEST_F(WidgetSyncTest, LockedSyncsAndWidgetsAreNotTouched) {
  Subscribe({u"103"});
  CStrandDef* widget = Widget(u"103");
  CSyncFlag* lock = CSyncFlag::GetInstance();
  // The test holds the lock itself, so the sync finds it taken as if another run were active.
  ASSERT_TRUE(lock->Lock());
  RecordingObserver observer;
  EXPECT_EQ(SyncWidget(u"103", &observer), SYNC_RC_SYNC_LOCKED);
  // The observer is told of the end even when nothing ran; a caller waiting for completion would
  // otherwise wait in vain.
  EXPECT_EQ(observer.Completions(), 1);
  EXPECT_EQ(widget->GetMode(), CStrandDef::kIdleMode);
  lock->Unlock(false);

  ASSERT_TRUE(lock->LockSource(u"103"));
  EXPECT_EQ(SyncWidget(u"103"), SYNC_RC_IS_LOCKED);
  // Being turned away by the widget's own lock must leave the overall sync lock free, or later
  // syncs would be blocked.
  EXPECT_EQ(lock->IsSyncLocked(), CSyncFlag::kFree);
  lock->UnlockSource(u"103");
  // Checked after both attempts, so it covers the two kinds of lock together.
  EXPECT_TRUE(Targets().empty());
  EXPECT_EQ(Catalogue()->GetSyncingSource(), nullptr);
  EXPECT_TRUE(TraceHas("Sync Finish by SYNC_RC_IS_LOCKED"));
}

TEST_F(WidgetSyncTest, AnUnsubscribedWidgetIsNotFetched) {
  Subscribe({});
  EXPECT_EQ(SyncWidget(u"103"), SYNC_RC_CANCELED);
  EXPECT_TRUE(Targets().empty());
  // The placeholder is laid out even though the sync ends as canceled without a request.
  EXPECT_EQ(HostTree(WidgetHost("103")), (std::vector<std::string>{"icon/", "index.html"}));
}

TEST_F(WidgetSyncTest, ACancelEndsTheTransfer) {
  Subscribe({u"101"});
  Server().Faults().Add("GET /widgets/101.zip slow:1000 x1");
  // StartSync gets a pointer to this local, so the test has to see the run end before leaving the
  // scope.
  RecordingObserver observer;
  CStrandDef* widget = Widget(u"101");
  ASSERT_EQ(widget->StartSync(&observer, 0), 0);
  while (Catalogue()->GetSyncingSource() != widget && observer.Completions() == 0) Sleep(10);
  // The widget can be marked as syncing before its transfer is under way; the pause lets the
  // slowed download begin so that the cancel meets it midway.
  Sleep(200);
  // Set before Cancel, so the observer already answers as cancelled when the run is stopped.
  observer.SetCancelled(true);
  widget->Cancel();
  EXPECT_EQ(observer.WaitForEnd(30), SYNC_RC_CANCELED);
  EXPECT_EQ(HostTree(WidgetHost("101")), (std::vector<std::string>{"icon/", "index.html"}));
}

}  // namespace
}  // namespace synctest
