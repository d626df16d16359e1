// The widget catalogue: loading widgets.xml, subscription states, entity
// tags, reloads, and the downloads of the catalogue file.
#include <gtest/gtest.h>

#include "SyncFixture.h"
#include "core/CDateStampFile.h"
#include "model/CWidgetPrefs.h"
#include "model/CatalogueLink.h"
#include "server/HttpRequest.h"
#include "sync/CStrandDefList.h"
#include "sync/SyncResultCodes.h"

namespace synctest {
namespace {

using CatalogueTest = ContentSyncTest;

std::vector<std::string> CategoryNames(CStrandDefList* list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->GetCategoryCount(); ++i) {
    names.push_back(Text(list->GetCategoryAt(i)->GetName()));
  }
  return names;
}

std::vector<std::string> WidgetIds(CStrandDefList* list) {
  std::vector<std::string> ids;
  for (int i = 0; i < list->GetCount(); ++i) ids.push_back(Text(list->GetAt(i)->GetId()));
  return ids;
}

// Widget 999 is subscribed but not in the catalogue, so it must not show up in the counts. The
// widgets are not grouped in the sorted order of the categories: 101 belongs to News, the last
// category, yet comes first.
TEST_F(CatalogueTest, LoadsTheSampleCatalogue) {
  Subscribe({u"102", u"999"});
  CStrandDefList* list = Catalogue();
  EXPECT_EQ(GetWidgetCatalogue(), list);
  ASSERT_EQ(WidgetIds(list), (std::vector<std::string>{"101", "103", "102", "104", "105"}));
  EXPECT_EQ(CategoryNames(list), (std::vector<std::string>{"Fun", "Local", "News"}));

  CStrandDef* headlines = list->FindById(u"101");
  EXPECT_EQ(Text(headlines->GetName()), "Headlines");
  EXPECT_EQ(Text(headlines->GetCategoryName()), "News");
  EXPECT_EQ(Text(headlines->GetCategoryId()), "12");
  EXPECT_EQ(Text(headlines->GetContentUrl()), Server().BaseUrl() + "widgets/101.zip");
  EXPECT_EQ(Text(headlines->GetIconFile()), "icon.png");
  EXPECT_DOUBLE_EQ(headlines->GetVersion(), 1.25);
  EXPECT_TRUE(headlines->IsLive());
  EXPECT_FALSE(headlines->HasPreferences());
  EXPECT_EQ(Text(list->FindById(u"104")->GetContentUrl()), Server().BaseUrl() + "widgets/104.zip");

  CStrandDef* weather = list->FindById(u"102");
  EXPECT_EQ(Text(weather->GetContentUrl()), Server().BaseUrl() + "widgets/102.xml");
  EXPECT_TRUE(weather->HasPreferences());
  EXPECT_TRUE(weather->IsSubscribed());
  EXPECT_FALSE(headlines->IsSubscribed());
  EXPECT_EQ(Text(list->GetCategoryIdByName(u"Local")), "13");
  EXPECT_TRUE(list->HasSubscribedInCategory(u"Local"));
  EXPECT_EQ(list->CountInCategory(u"Local"), 2);
  SimpleArray<CCategoryDef*> subscribed;
  ASSERT_EQ(list->GetCategories(subscribed, true), 1);
  EXPECT_EQ(Text(subscribed.GetAt(0)->GetMainIcon()), "13\\main.png");
  EXPECT_EQ(list->CountToSync(CStrandDefList::kAllWidgets, u""), 1);
  // Local holds the subscribed widget 102, so the zero comes from the lower-case name: this lookup
  // respects case.
  EXPECT_EQ(list->CountToSync(CStrandDefList::kCategory, u"local"), 0);
  // A subscribed widget gets its content folder with the placeholder page.
  EXPECT_EQ(HostTree(WidgetHost("102")), (std::vector<std::string>{"icon/", "index.html"}));
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("101")));
}

// Both ends of the version window are exclusive. Widget 10 with a minimum of 0.95 and widget 13
// with a maximum of 0.95 are both left out, which fits only a program version of 0.95, while 11
// with 0.9 to 1.0 is kept. Of the odd ids, a leading zero, a letter, a path, 0 and 524288 are
// refused, and 524287 is the largest one accepted here. A category is dropped when its id is
// refused or when no widget of it remains.
TEST_F(CatalogueTest, VersionWindowOrderAndIds) {
  WriteCatalogue(
      "<subscriptions>"
      "<category name=\"news\" id=\"1\">"
      "<widget id=\"10\" mv_min=\"0.95\"/><widget id=\"11\" mv_min=\"0.9\" mv_max=\"1.0\"/>"
      "<widget id=\"12\"/><widget id=\"13\" mv_max=\"0.95\"/>"
      "<widget id=\"14\" package=\"true\" live=\"true\"/><widget id=\"15\" package=\"yes\"/>"
      "</category>"
      "<category name=\"Movies\" id=\"2\"><widget id=\"20\"/>"
      "<widget id=\"012\"/><widget id=\"2a\"/><widget id=\"..\\..\\x\"/><widget id=\"524288\"/>"
      "<widget id=\"0\"/><widget id=\"\"/><widget id=\"524287\"/></category>"
      "<category name=\"games\" id=\"3\"><widget id=\"30\"/></category>"
      "<category name=\"empty\" id=\"4\"><widget id=\"40\" mv_max=\"0.9\"/></category>"
      "<category name=\"Games\" id=\"5\"><widget id=\"50\"/></category>"
      "<category name=\"bad\" id=\"..\\6\"><widget id=\"60\"/></category>"
      "</subscriptions>");
  CStrandDefList* list = Catalogue();
  // Widgets keep the order of the file, unlike the categories, which are sorted without regard to
  // case: "games" comes before "Movies".
  ASSERT_EQ(WidgetIds(list),
            (std::vector<std::string>{"11", "12", "14", "15", "20", "524287", "30", "50"}));
  // A second category of an existing name goes before it.
  EXPECT_EQ(CategoryNames(list), (std::vector<std::string>{"Games", "games", "Movies", "news"}));
  // A widget without mv_min and mv_max gets this wide window, so it fits the running version.
  EXPECT_EQ(Text(list->FindById(u"12")->GetMinVersion()), "0.0");
  EXPECT_EQ(Text(list->FindById(u"12")->GetMaxVersion()), "100.0");
  EXPECT_TRUE(list->FindById(u"14")->IsPackage());
  // Widget 14 is marked both package and live, and package wins. Widget 15 shows that "yes" does
  // not count as "true".
  EXPECT_FALSE(list->FindById(u"14")->IsLive());
  EXPECT_FALSE(list->FindById(u"15")->IsPackage());
  EXPECT_EQ(list->FindCategory(u"bad"), -1);
}

// The file is well formed, but its root is not "subscriptions", which counts as a failed load,
// just like a missing file. An empty "subscriptions" root is different: a reload accepts it with
// 0.
TEST_F(CatalogueTest, MissingOrRootlessCatalogueLeavesItEmpty) {
  WriteCatalogue("<widgets><category name=\"a\" id=\"1\"><widget id=\"2\"/></category></widgets>");
  EXPECT_EQ(Catalogue()->GetCount(), 0);
  EXPECT_EQ(Catalogue()->LoadWidgetMaster(), -1);
  std::filesystem::remove(DataHost() / "widgets.xml");
  EXPECT_EQ(Catalogue()->LoadWidgetMaster(), -1);
}

// Unsubscribed is a passing state between SetSubscribed(false) and the next save and load. It
// marks widgets whose folder still has to go, so one that was never subscribed does not enter it.
TEST_F(CatalogueTest, SubscriptionChangesReachTheStatusFileAndTheFolders) {
  Subscribe({u"101", u"103"});
  CStrandDefList* list = Catalogue();
  ASSERT_TRUE(std::filesystem::exists(WidgetHost("101")));
  WriteHostFile(WidgetHost("101") / "story.html", "old");

  CStrandDef* headlines = list->FindById(u"101");
  headlines->SetSubscribed(false);
  EXPECT_TRUE(headlines->IsUnsubscribed());
  list->FindById(u"105")->SetSubscribed(true);
  list->FindById(u"104")->SetSubscribed(false);  // never subscribed stays so
  EXPECT_FALSE(list->FindById(u"104")->IsUnsubscribed());
  // Saving also removes the folder of each widget just unsubscribed, here 101 with its story.html.
  // The folder of 103, still subscribed, must survive.
  list->SaveSubStatus();
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("101")));
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("103")));

  list->LoadSubStatus();
  // Loading the saved list ends the passing state: 101 is now simply not subscribed.
  EXPECT_FALSE(headlines->IsUnsubscribed());
  EXPECT_TRUE(list->FindById(u"105")->IsSubscribed());
  EXPECT_TRUE(list->FindById(u"103")->IsSubscribed());
  EXPECT_FALSE(list->HasSubscribedInCategory(u"Local"));
  EXPECT_TRUE(list->GetCategoryAt(list->FindCategory(u"Fun"))->HasSubscribed());

  // Nothing subscribed: an empty list.
  for (int i = 0; i < list->GetCount(); ++i) list->GetAt(i)->SetSubscribed(false);
  list->SaveSubStatus();
  list->LoadSubStatus();
  EXPECT_EQ(list->CountToSync(CStrandDefList::kAllWidgets, u""), 0);
}

TEST_F(CatalogueTest, UnsubscribedWidgetsLoseContentAndPreferences) {
  Subscribe({u"102"});
  CStrandDefList* list = Catalogue();
  CStrandDef* weather = list->FindById(u"102");
  // The preferences file must exist first, or its absence at the end would prove nothing. Its name
  // is the widget id followed by "WP.dta".
  weather->GetWidgetPrefs()->AddValue(u"<zip=94710><units=C>");
  weather->GetWidgetPrefs()->StorePrefValues();
  ASSERT_TRUE(std::filesystem::exists(DataHost() / "102WP.dta"));
  weather->SetSubscribed(false);
  GetWidgetCatalogue()->RemoveUnsubscribedContent();
  EXPECT_FALSE(std::filesystem::exists(WidgetHost("102")));
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "102WP.dta"));
  // Only widget ids name folders that may go.
  std::filesystem::create_directories(DataHost() / "keep");
  // Seen from the widgets folder, this path leads to the "keep" folder made above, so a removal
  // that simply joined the paths would delete it.
  list->RemoveContentFolder(u"..\\keep");
  EXPECT_TRUE(std::filesystem::exists(DataHost() / "keep"));
}

// SetETag writes the file at once, as "id:tag," pairs. A tag of two characters or one with a colon
// is not stored, and a new tag for a known id takes the place of the old one, so 101 stays ahead
// of 104.
TEST_F(CatalogueTest, EntityTagStore) {
  CStrandDefList* list = Catalogue();
  list->SetETag(u"101", u"ab");
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "Etags.dat"));
  EXPECT_TRUE(list->GetETag(u"101").IsEmpty());
  list->SetETag(u"101", u"\"abc\"");
  list->SetETag(u"104", u"xyz1");
  list->SetETag(u"101", u"\"new\"");
  list->SetETag(u"105", u"a:b");  // would not read back as written
  EXPECT_EQ(ReadHostFile(DataHost() / "Etags.dat"), "101:\"new\",104:xyz1,");
  EXPECT_EQ(Text(list->GetETag(u"101")), "\"new\"");
  EXPECT_TRUE(list->GetETag(u"105").IsEmpty());

  // Unusable entries stand between good ones to show that reading goes on after them: a short tag,
  // an id of 32 characters and a tag of 64 are skipped, yet "10:keep" is found. The last entry has
  // no closing comma and is ignored.
  WriteHostFile(DataHost() / "Etags.dat", "7:abcd,8:xy,12345678901234567890123456789012:long,9:" +
                                              std::string(64, 'v') + ",10:keep,11:nocomma");
  list->LoadETags();
  EXPECT_EQ(Text(list->GetETag(u"7")), "abcd");
  EXPECT_TRUE(list->GetETag(u"8").IsEmpty());  // two characters
  EXPECT_TRUE(list->GetETag(u"12345678901234567890123456789012").IsEmpty());
  EXPECT_TRUE(list->GetETag(u"9").IsEmpty());
  EXPECT_EQ(Text(list->GetETag(u"10")), "keep");
  EXPECT_TRUE(list->GetETag(u"11").IsEmpty());
  WriteHostFile(DataHost() / "Etags.dat", "");
  list->LoadETags();
  EXPECT_TRUE(list->GetETag(u"7").IsEmpty());
}

// The current widget changes its id from 102 to 202 in the new file, so only the name can connect
// the two.
TEST_F(CatalogueTest, ReloadFindsTheCurrentWidgetByName) {
  CStrandDefList* list = Catalogue();
  list->SetCurrentSource(list->FindById(u"102"));
  WriteCatalogue(
      "<subscriptions><category name=\"Local\" id=\"13\">"
      "<widget name=\"Weather\" id=\"202\"/></category></subscriptions>");
  EXPECT_EQ(list->Reload(), 0);
  EXPECT_TRUE(list->IsReloaded());
  EXPECT_FALSE(list->IsSourceRemoved());
  ASSERT_NE(list->GetCurrentSource(), nullptr);
  EXPECT_EQ(Text(list->GetCurrentSource()->GetId()), "202");

  // An empty catalogue is a valid one: the reload succeeds, but the current widget has no
  // successor. Callers must then expect a null current source.
  WriteCatalogue("<subscriptions/>");
  // The flag from the first reload is cleared so that it does not carry over into the second.
  list->ClearReloaded();
  EXPECT_EQ(list->Reload(), 0);
  EXPECT_TRUE(list->IsSourceRemoved());
  EXPECT_EQ(list->GetCurrentSource(), nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

// The reload itself finds that the folder of a subscribed widget is missing and fills it with the
// placeholder page. The entity tag has to go with the old content, since a server could otherwise
// answer "not modified" and leave the placeholder in place.
TEST_F(CatalogueTest, AReloadPreparesMissingFoldersWithoutWaitingForItself) {
  Subscribe({u"101"});
  CStrandDefList* list = Catalogue();
  list->SetETag(u"101", u"\"tag\"");
  std::filesystem::remove_all(WidgetHost("101"));
  EXPECT_EQ(list->Reload(), 0);
  EXPECT_TRUE(std::filesystem::exists(WidgetHost("101") / "index.html"));
  EXPECT_TRUE(list->GetETag(u"101").IsEmpty());
  EXPECT_EQ(CStrandDefList::GetInstance(), list);
}

TEST_F(CatalogueTest, DownloadsTheCatalogueFile) {
  CStrandDefList* list = Catalogue();
  const std::u16string target = DataPath(u"fetched.xml");
  EXPECT_EQ(list->GetServerWidgetMaster(target.c_str()), SYNC_RC_OK);
  EXPECT_NE(ReadHostFile(DataHost() / "fetched.xml").find("<subscriptions>"), std::string::npos);

  // The fault applies to one request only. The error code from the server becomes the name under
  // which the failed step is recorded.
  Server().Faults().Add("GET /widgets.xml error:wgt-5:404 x1");
  EXPECT_EQ(list->GetServerWidgetMaster(target.c_str()), SYNC_RC_MANIFEST_FAILED);
  EXPECT_EQ(SyncResult(u"wgt-5"), u"Widget Master File Download");

  // After Cancel the call still returns SYNC_RC_OK but sends no request, so that code alone does
  // not prove that the file was fetched. The request count tells the two cases apart.
  const size_t requests = Targets().size();
  list->Cancel();
  EXPECT_EQ(list->GetServerWidgetMaster(target.c_str()), SYNC_RC_OK);
  EXPECT_EQ(Targets().size(), requests);
}

TEST_F(CatalogueTest, OnlyACatalogueReplacesTheCatalogueFile) {
  SetJobsDue(true);
  CStrandDefList* list = Catalogue();
  RecordingObserver progress;
  const std::string before = ReadHostFile(DataHost() / "widgets.xml");
  // A network login page may answer any request with status 200, so the status is not enough to
  // accept the body. The answer is given once, and the later refresh gets the real file.
  Server().Faults().Answer("GET", "/widgets.xml", 200, "<html><body>portal</body></html>", {}, 1);
  list->RefreshWidgetMaster(&progress);
  EXPECT_EQ(ReadHostFile(DataHost() / "widgets.xml"), before);
  // The refused download must not stay in the Temp folder either.
  EXPECT_FALSE(std::filesystem::exists(DataHost() / "Temp" / "widgets.xml"));
  EXPECT_EQ(progress.Texts1(), (std::vector<std::string>{"Checking for new versions."}));
  // Stamped all the same: the next attempt comes a day later.
  CDateStampFile stamp(CDateStampFile::kCatalogueRefresh);
  EXPECT_FALSE(stamp.IsDue(1));
  const size_t requests = Targets().size();
  list->RefreshWidgetMaster(&progress);
  EXPECT_EQ(Targets().size(), requests);

  // Without its stamp file the refresh is due again. The local catalogue is then overwritten with
  // an empty one, so that matching the server's file proves it was replaced.
  std::filesystem::remove(DataHost() / "widgets_ts");
  WriteCatalogue("<subscriptions/>");
  list->RefreshWidgetMaster(&progress);
  EXPECT_EQ(ReadHostFile(DataHost() / "widgets.xml"),
            ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
}

// The icons arrive as one archive, which is deleted once unpacked. A refused download gives
// SYNC_RC_CONTENT_REFUSED here, while the catalogue file gives SYNC_RC_MANIFEST_FAILED.
TEST_F(CatalogueTest, DownloadsTheCategoryIcons) {
  EXPECT_EQ(Catalogue()->DownloadCategoryIcons(), SYNC_RC_OK);
  const auto icons = HostPath(kProductFolder) / "support" / "graphics" / "categories";
  EXPECT_TRUE(std::filesystem::exists(icons / "13" / "pref.png"));
  EXPECT_FALSE(std::filesystem::exists(icons / "categories.zip"));
  Server().Faults().ErrorCode("GET", "/categories.zip", "cat-1", 404, 1);
  EXPECT_EQ(Catalogue()->DownloadCategoryIcons(), SYNC_RC_CONTENT_REFUSED);
  EXPECT_EQ(SyncResult(u"cat-1"), u"Download Category Icons");
}

}  // namespace
}  // namespace synctest
