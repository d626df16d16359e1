// The home page's category order: building the rows in the stored order,
// moving rows, saving with the change markers, the profile upload body and
// the server's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeCatalogue.h"
#include "ModelTestDevice.h"
#include "model/CMashupList.h"

using namespace modeltest;

namespace {

std::string Text(const CeString& text) {
  std::string out;
  for (const WCHAR* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

std::vector<std::string> Ids(const CMashupList& list) {
  std::vector<std::string> ids;
  for (SHORT i = 0; i < list.GetCount(); ++i) ids.push_back(Text(list.GetItem(i)->GetId()));
  return ids;
}

class SponsorAd : public SponsorRecord {
 public:
  CeString GetSponsorText() const override { return CeString(u"Brought to you"); }
  CeString GetSponsorImagePath() const override { return CeString(u"\\ad.png"); }
};

class CategoryOrderTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    m_catalogue = std::make_unique<FakeCatalogue>();
    m_catalogue->AddCategory(u"12", u"news", true);
    m_catalogue->AddCategory(u"13", u"Movies", true);
    m_catalogue->AddCategory(u"14", u"games", true);
    m_unsubscribed = m_catalogue->AddCategory(u"15", u"Weather", false);
  }
  void TearDown() override {
    m_catalogue.reset();
    ModelTest::TearDown();
  }
  std::unique_ptr<FakeCatalogue> m_catalogue;
  FakeCategory* m_unsubscribed = nullptr;
};

TEST_F(CategoryOrderTest, RowsFollowStoredOrderThenNames) {
  CMashupList list;
  list.Load(nullptr, true, true);
  ASSERT_EQ(Ids(list), (std::vector<std::string>{"-1", "14", "13", "12"}));  // case-blind names
  EXPECT_EQ(Text(list.GetItem(0)->GetName()), "Sponsor Content");
  EXPECT_EQ(Text(list.GetItem(0)->GetIconPath(false)), "-1");
  EXPECT_EQ(Text(list.GetItem(1)->GetIconPath(true)),
            "\\Program Files\\Mirevo\\support\\graphics\\categories\\14\\main.png");

  WriteHostFile(DataFile("mashupCatList"), "\"3\",\"12\",\"-1\",\"13\"\n");
  list.Load(nullptr, true, true);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"12", "-1", "13", "14"}));
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));

  SponsorAd ad;
  list.Load(&ad, false, true);
  EXPECT_EQ(Text(list.GetItem(1)->GetName()), "Brought to you");
  list.Load(nullptr, false, true);  // the home page without an ad has no sponsor row
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"12", "13", "14"}));
}

// Stale ids leave the stored order, but nobody changed the account's order:
// nothing is marked for the server.
TEST_F(CategoryOrderTest, StaleStoredIdsAreDroppedWithoutMarkingTheOrder) {
  WriteHostFile(DataFile("mashupCatList"), "\"4\",\"15\",\"99\",\"13\",\"-1\"\n");
  CMashupList list;
  list.Load(nullptr, true, false);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"13", "-1", "14", "12", "15"}));
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"5\",\"13\",\"-1\",\"14\",\"12\",\"15\"\n");
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
  EXPECT_FALSE(HostFileExists(DataFile("Mirevo_SubTransDate")));
}

// The rows of a catalogue that lags behind the files (the installation's
// empty one before the first sync, or one whose subscriptions were stored
// anew since it read them) are shown, but the stored order stays.
TEST_F(CategoryOrderTest, AnOrderTheCatalogueCannotJudgeIsShownButNotSaved) {
  const std::string stored = "\"5\",\"-1\",\"12\",\"13\",\"15\",\"16\"\n";
  for (const bool current : {true, false}) {
    WriteHostFile(DataFile("mashupCatList"), stored);
    m_catalogue->current = current;
    CMashupList list;
    // 16 is no category of this catalogue; only a current one drops 15.
    list.Load(nullptr, false, true);
    EXPECT_EQ(Ids(list), (std::vector<std::string>{"12", "13", "14"})) << current;
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")),
              current ? "\"4\",\"-1\",\"12\",\"13\",\"14\"\n" : stored)
        << current;
    EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed"))) << current;
  }
  // Without a category it knows, nothing is judged.
  m_catalogue = std::make_unique<FakeCatalogue>();
  WriteHostFile(DataFile("mashupCatList"), stored);
  CMashupList empty;
  empty.Load(nullptr, false, true);
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), stored);
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
}

// A list that leaves the sponsor row out (the home page without an ad, the
// subscriptions screen's categories) still tidies the stored order, but
// keeps the sponsor row in it where it stood.
TEST_F(CategoryOrderTest, AListWithoutTheSponsorRowKeepsItInTheOrder) {
  struct Case {
    const char* name;
    bool subscribedOnly;
    std::string stored;
    std::string tidied;
  };
  const std::string fromServer = "\"5\",\"-1\",\"12\",\"13\",\"14\",\"15\"";
  const Case cases[] = {
      {"home page", true, fromServer, "\"4\",\"-1\",\"12\",\"13\",\"14\"\n"},
      {"home page, sponsor row inside", true, "\"4\",\"13\",\"-1\",\"12\",\"15\"",
       "\"4\",\"13\",\"-1\",\"12\",\"14\"\n"},
      // Every category is shown here: the tidied order is the stored one.
      {"subscriptions screen", false, fromServer, fromServer},
  };
  for (const Case& c : cases) {
    WriteHostFile(DataFile("mashupCatList"), c.stored);
    CMashupList list;
    list.Load(nullptr, false, c.subscribedOnly);
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), c.tidied) << c.name;
    EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed"))) << c.name;
  }
}

// What the user saves keeps the stored ids a catalogue that cannot judge
// them leaves out; an order that is the stored one is not marked for the
// server, whichever screen saves it.
TEST_F(CategoryOrderTest, ASaveChangesOnlyWhatTheUserChanged) {
  // The installation's empty catalogue shows only the sponsor row.
  {
    FakeCatalogue placeholder;
    const std::string fromServer = "\"4\",\"-1\",\"12\",\"13\",\"14\"";
    WriteHostFile(DataFile("mashupCatList"), fromServer);
    CMashupList organize;
    organize.Load(nullptr, true, true);
    ASSERT_EQ(Ids(organize), (std::vector<std::string>{"-1"}));
    organize.Save();
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), fromServer);
    EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
  }
  SetWidgetCatalogue(m_catalogue.get());

  // A catalogue older than the files: 15 may be subscribed by now, 16 a
  // category it does not have yet. A current one judges both stale.
  for (const bool current : {false, true}) {
    WriteHostFile(DataFile("mashupCatList"), "\"5\",\"-1\",\"12\",\"13\",\"15\",\"16\"");
    m_catalogue->current = current;
    CMashupList organize;
    organize.Load(nullptr, true, true);
    ASSERT_EQ(Ids(organize), (std::vector<std::string>{"-1", "12", "13", "14"})) << current;
    organize.MoveItemByKey(2, CMashupList::kKeyUp);
    organize.Save();
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")),
              current ? "\"4\",\"-1\",\"13\",\"12\",\"14\"\n"
                      : "\"6\",\"-1\",\"13\",\"12\",\"15\",\"16\",\"14\"\n")
        << current;
    EXPECT_TRUE(HostFileExists(DataFile("Mashup_Changed"))) << current;
    std::filesystem::remove(DataFile("Mashup_Changed"));
  }

  // The subscriptions screen's Done saves the order of the subscriptions in
  // force: unchanged by a widget of a category already shown, changed by
  // the first widget of another.
  m_catalogue->current = true;
  const std::string stored = "\"4\",\"-1\",\"13\",\"12\",\"14\"";
  WriteHostFile(DataFile("mashupCatList"), stored);
  CMashupList subscriptions;
  subscriptions.Load(nullptr, true, true);
  subscriptions.Save();
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), stored);
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
  m_unsubscribed->SetSubscribed(true);
  subscriptions.Load(nullptr, true, true);
  subscriptions.Save();
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"5\",\"-1\",\"13\",\"12\",\"14\",\"15\"\n");
  EXPECT_TRUE(HostFileExists(DataFile("Mashup_Changed")));
}

TEST_F(CategoryOrderTest, MovingRows) {
  CMashupList list;
  list.Load(nullptr, true, true);
  EXPECT_EQ(list.MoveItemByKey(0, CMashupList::kKeyUp), 0);
  EXPECT_EQ(list.MoveItemByKey(3, CMashupList::kKeyDown), 3);
  EXPECT_EQ(list.MoveItemByKey(-1, CMashupList::kKeyDown), -1);
  EXPECT_EQ(list.MoveItemByKey(1, 65), 1);
  EXPECT_FALSE(list.IsOrderChanged());
  EXPECT_EQ(list.MoveItemByKey(3, CMashupList::kKeyRight), 2);
  EXPECT_EQ(list.MoveItemByKey(0, CMashupList::kKeyLeft), 1);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"14", "-1", "12", "13"}));
  EXPECT_TRUE(list.IsOrderChanged());
  list.Save();
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"4\",\"14\",\"-1\",\"12\",\"13\"\n");
  EXPECT_EQ(ReadHostFile(DataFile("Mashup_Changed")), "1");
}

TEST_F(CategoryOrderTest, UploadBody) {
  CMashupList idle;
  CeString body;
  ASSERT_TRUE(idle.BuildCategoryOrderBody(body));
  EXPECT_EQ(Text(body),
            "profile=%3cmirevo%3e%3ccategoryOrder%3e%3c%2fcategoryOrder%3e%3c%2fmirevo%3e");

  WriteHostFile(DataFile("mashupCatList"), "\"2\",\"13\",\"-1\"\n");
  WriteHostFile(DataFile("Mirevo_SubTransDate"),
                Utf16("\"2009\",\"4\",\"4\",\"16\",\"14\",\"5\",\"9\",\"250\""));
  CMashupList pending;
  body.Empty();
  pending.BuildCategoryOrderBody(body);
  const std::string text = Text(body);
  EXPECT_NE(text.find("%3ccategory%20id%3d%2213%22%20position%3d%220%22%2f%3e"
                      "%3ccategory%20id%3d%22%2d1%22%20position%3d%221%22%2f%3e"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("&save_time=2009%2d4%2d16%2014%3a05%3a09"), std::string::npos) << text;
}

// After an upload the markers go only while nothing changed since the body
// was built; a newer order stays marked for the next upload.
TEST_F(CategoryOrderTest, ClearingMarkersAfterUpload) {
  WriteHostFile(DataFile("Mirevo_SubTransDate"),
                Utf16("\"2009\",\"4\",\"4\",\"16\",\"1\",\"2\",\"3\",\"4\""));
  WriteHostFile(DataFile("Mashup_Changed"), "1");
  {
    CMashupList upload;
    CeString body;
    upload.BuildCategoryOrderBody(body);
    CMashupList screen;
    screen.Load(nullptr, true, true);
    screen.MoveItemByKey(1, CMashupList::kKeyUp);
    screen.Save();
    upload.ClearChangeMarkers();
    EXPECT_TRUE(HostFileExists(DataFile("Mashup_Changed")));
  }
  {
    CMashupList upload;
    CeString body;
    upload.BuildCategoryOrderBody(body);
    upload.ClearChangeMarkers();
    EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
    EXPECT_FALSE(HostFileExists(DataFile("Mirevo_SubTransDate")));
  }

  // A stored order naming categories without a subscribed widget is tidied
  // by the body builder itself; that is no newer change.
  WriteHostFile(DataFile("mashupCatList"), "\"3\",\"99\",\"13\",\"-1\"\n");
  WriteHostFile(DataFile("Mirevo_SubTransDate"),
                Utf16("\"2009\",\"4\",\"4\",\"16\",\"1\",\"2\",\"3\",\"4\""));
  WriteHostFile(DataFile("Mashup_Changed"), "1");
  CMashupList upload;
  CeString body;
  upload.BuildCategoryOrderBody(body);
  EXPECT_EQ(Text(body).find("99"), std::string::npos);
  upload.ClearChangeMarkers();
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));
  EXPECT_FALSE(HostFileExists(DataFile("Mirevo_SubTransDate")));
}

TEST_F(CategoryOrderTest, ServerOrder) {
  WriteHostFile(DataFile("answer.xml"),
                "<mirevo><categoryOrder><category id=\"13\" position=\"2\"/>"
                "<category id=\"-1\" position=\"0\"/><category id=\"12\" position=\"1\"/>"
                "</categoryOrder></mirevo>");
  CMashupList list;
  list.ParseCategoryOrder(u"\\Program Files\\Mirevo\\data\\answer.xml");
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"3\",\"-1\",\"12\",\"13\"\n");
  EXPECT_FALSE(HostFileExists(DataFile("Mashup_Changed")));

  for (const char* foreign : {"<mirevo/>", "<other><categoryOrder/></other>", "<mirevo>"}) {
    WriteHostFile(DataFile("answer.xml"), foreign);
    list.ParseCategoryOrder(u"\\Program Files\\Mirevo\\data\\answer.xml");
    EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"3\",\"-1\",\"12\",\"13\"\n");
  }

  // A local order that waits for its upload is newer than the answer.
  WriteHostFile(DataFile("Mashup_Changed"), "1");
  WriteHostFile(DataFile("answer.xml"),
                "<mirevo><categoryOrder><category id=\"14\" position=\"0\"/></categoryOrder>"
                "</mirevo>");
  list.ParseCategoryOrder(u"\\Program Files\\Mirevo\\data\\answer.xml");
  EXPECT_EQ(ReadHostFile(DataFile("mashupCatList")), "\"3\",\"-1\",\"12\",\"13\"\n");
}

}  // namespace
