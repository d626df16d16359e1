// The widget's content folder: preparing it, stamping the index page,
// replacing files, and putting back content a cut-off swap left aside.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "ce/windows.h"
#include "sync/CStrandDef.h"
#include "sync/SyncResultCodes.h"
#include "time/Clock.h"

namespace synctest {
namespace {

class ContentTest : public ContentSyncTest {
 protected:
  void SetUp() override {
    ContentSyncTest::SetUp();
    Subscribe({u"103"});
    widget = Widget(u"103");
    ASSERT_NE(widget, nullptr);
  }
  void TearDown() override {
    ce::time::ClearTestClock();
    ContentSyncTest::TearDown();
  }

  CStrandDef* widget = nullptr;
};

TEST_F(ContentTest, PreparesTheFolderWithThePlaceholder) {
  std::filesystem::remove_all(WidgetHost("103"));
  EXPECT_FALSE(widget->HasContentFolder());
  EXPECT_EQ(widget->PrepareContentFolder(), SYNC_RC_OK);
  EXPECT_TRUE(widget->HasContentFolder());
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"),
            "<html><body>placeholder</body></html>");
  WriteHostFile(WidgetHost("103") / "index.html", "mine");
  EXPECT_EQ(widget->PrepareContentFolder(), SYNC_RC_OK);
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), "mine");
  // Without the placeholder the folder is not ready.
  std::filesystem::remove_all(WidgetHost("103"));
  std::filesystem::remove(HostPath(kProductFolder) / "config" / "placeholder.html");
  EXPECT_EQ(widget->PrepareContentFolder(), SYNC_RC_STORAGE_ERROR);
}

TEST_F(ContentTest, StampsEveryDateMarkerOfTheIndexPage) {
  ce::time::SetTestWallClock(SYSTEMTIME{2009, 3, 6, 7, 14, 5, 0, 0});
  struct Case {
    std::string page;
    std::string stamped;
  } cases[] = {
      {"<div id=\"index-date-updated\">old<!--UTC Jan 01 @ 00:00  -->x"
       "<p/><div id=\"index-date-updated\"><!-- -->end",
       "<div id=\"index-date-updated\"></div><!--UTC Mar 07 @ 14:05  -->x"
       "<p/><div id=\"index-date-updated\"></div><!--UTC Mar 07 @ 14:05  -->end"},
      {"<p>no marker</p>", "<p>no marker</p>"},
      // Without the end of the old stamp nothing is replaced.
      {"<div id=\"index-date-updated\">open", "<div id=\"index-date-updated\">open"},
  };
  for (const Case& c : cases) {
    WriteHostFile(WidgetHost("103") / "index.html", c.page);
    EXPECT_EQ(widget->StampIndexPage((std::u16string(kDataFolder) + u"\\widgets\\103").c_str()),
              SYNC_RC_OK);
    EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), c.stamped);
  }
  // The page is replaced whole: nothing is left beside it.
  EXPECT_EQ(Tree(WidgetHost("103")), (std::vector<std::string>{"icon/", "index.html"}));
}

TEST_F(ContentTest, ClearsOnlyListedFilesInsideTheFolder) {
  WriteHostFile(DataHost() / "precious.txt", "keep");
  WriteHostFile(WidgetHost("103") / "gone.html", "x");
  WriteHostFile(WidgetHost("103") / "stays.html", "x");
  WriteHostFile(WidgetHost("103") / "file.list",
                "gone.html,missing.html,icon,..\\..\\precious.txt,\\Program "
                "Files\\Mirevo\\data\\precious.txt");
  widget->LoadDeviceManifest();
  std::filesystem::create_directories(WidgetHost("103") / "temp");
  WriteHostFile(WidgetHost("103") / "temp" / "103.xml",
                "<widget><files><file><source>s</source><target>stays.html</target></file>"
                "<file><source>s</source><target>icon.png</target></file></files></widget>");
  widget->ParseServerManifest(
      (std::u16string(kDataFolder) + u"\\widgets\\103\\temp\\103.xml").c_str());
  widget->ReconcileManifests();
  EXPECT_EQ(widget->ClearContent(), SYNC_RC_OK);
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("103") / "gone.html"));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("103") / "stays.html"));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("103") / "icon"));
  EXPECT_EQ(ReadHostFile(DataHost() / "precious.txt"), "keep");
}

TEST_F(ContentTest, CopiesTheStagedFilesWithTheirFolders) {
  widget->CreateTempFolder();
  WriteHostFile(WidgetHost("103") / "temp" / "index.html", "new");
  WriteHostFile(WidgetHost("103") / "temp" / "img" / "a.gif", "gif");
  EXPECT_EQ(widget->CopyContentFromTemp(), SYNC_RC_OK);
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), "new");
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "img" / "a.gif"), "gif");
  EXPECT_EQ(widget->ClearTempFolder(), 0);
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("103") / "temp"));
  EXPECT_EQ(widget->CopyContentFromTemp(), SYNC_RC_OK);  // nothing staged
}

TEST_F(ContentTest, OldContentLeftAsideComesBack) {
  // Cut off after the old content moved aside: it comes back.
  std::filesystem::rename(WidgetHost("103"), DataHost() / "widgets" / "103_backup");
  WriteHostFile(DataHost() / "widgets" / "103_backup" / "index.html", "old");
  EXPECT_FALSE(widget->HasContentFolder());
  EXPECT_EQ(widget->PrepareContentFolder(), SYNC_RC_OK);
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), "old");
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "widgets" / "103_backup"));

  // Cut off after the new content moved in: the rest of the old one goes.
  WriteHostFile(DataHost() / "widgets" / "103_backup" / "index.html", "older");
  widget->RecoverContentFolder();
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), "old");
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "widgets" / "103_backup"));

  // Cut off before the new content moved in, and a folder made meanwhile:
  // while the new content still waits aside, the backup is the only whole
  // old content and comes back.
  std::filesystem::rename(WidgetHost("103"), DataHost() / "widgets" / "103_backup");
  WriteHostFile(DataHost() / "widgets" / "103_temp" / "index.html", "new");
  WriteHostFile(WidgetHost("103") / "index.html", "placeholder");
  EXPECT_EQ(widget->PrepareContentFolder(), SYNC_RC_OK);
  EXPECT_EQ(ReadHostFile(WidgetHost("103") / "index.html"), "old");
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "widgets" / "103_backup"));
}

}  // namespace
}  // namespace synctest
