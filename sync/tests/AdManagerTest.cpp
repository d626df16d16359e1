/*
 * Writes small ad_index.xml files into the device's data folder and checks what CAdManager makes
 * of them: attribute parsing, paths kept inside the ads folder, picks by placement type and
 * category, the reload asked for through the registry, and the splash position kept on disk. The
 * manager is one shared instance that holds its items and cursors until it is destroyed. An index
 * must therefore be on disk before the instance first reads it, and a test that needs a fresh
 * rotation destroys the instance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentFixture.h"
#include "ce/windows.h"
#include "core/CeString.h"
#include "core/RegistryKey.h"
#include "sync/CAdManager.h"

namespace {

using namespace synctest;

std::string Text(const CeString& text) { return Narrow(static_cast<const WCHAR*>(text)); }

class AdManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProduct();
    // An index or splash position left by an earlier test would supply items or move the start of
    // the splash rotation.
    std::filesystem::remove_all(DataHostPath() / "ads");
    std::filesystem::remove(DataHostPath() / "splad");
  }
  // The loaded items and cursors live in the instance, beyond the test object; without this the
  // next test would go on with them.
  void TearDown() override { CAdManager::DestroyInstance(); }

  static void WriteIndex(const std::string& types) {
    WriteHostFile(DataHostPath() / "ads" / "ad_index.xml",
                  "<ads location=\"LOC\">" + types + "</ads>");
  }

  // The ids of n successive picks.
  static std::vector<std::string> Picks(const char16_t* type, const char16_t* category,
                                        bool allowLanding, int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      CAdRecord* ad = CAdManager::GetInstance()->GetNextAd(type, category, allowLanding);
      ids.push_back(ad != nullptr ? Text(ad->GetId()) : "-");
    }
    return ids;
  }
};

TEST_F(AdManagerTest, ReadsItemsOfEveryPlacementType) {
  WriteIndex(
      "<type name=\"header\">"
      "<ad id=\"7\" text=\"Seven\" filename=\"ad7.gif\" categories=\"3,7\" textcolor=\"ff0000\""
      " bgcolor=\"00ff80\"><landing url=\"www.example.invalid/seven\" zip=\"z\"/></ad>"
      "<ad id=\"8\" text=\"Local\" categories=\"0\"><landing id=\"12\" page=\"index.html\"/></ad>"
      "</type><type name=\"splash\"><ad id=\"11\" filename=\"splash.gif\"/></type>");
  CAdManager* manager = CAdManager::GetInstance();
  ASSERT_EQ(manager->GetAdCount(), 3);
  EXPECT_EQ(Text(manager->GetLocation()), "LOC");

  CAdRecord* seven = manager->GetNextAd(u"header", u"7", true);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(Text(seven->GetType()), "header");
  EXPECT_EQ(Text(seven->GetFilePath()), "\\Program Files\\Mirevo\\data\\ads\\ad7.gif");
  EXPECT_TRUE(seven->HasImage());
  ASSERT_EQ(seven->GetCategoryCount(), 2);
  EXPECT_EQ(Text(seven->GetCategoryAt(1)), "7");
  EXPECT_EQ(seven->GetTextColor(), 0x000000FFu);  // red
  // The index writes red, green, blue; the record holds blue in the high byte and red in the low
  // one. So "00ff80" (red 00, green ff, blue 80) reads 0x0080FF00.
  EXPECT_EQ(seven->GetBgColor(), 0x0080FF00u);
  EXPECT_EQ(Text(seven->GetLandingUrl()), "http://www.example.invalid/seven");
  EXPECT_EQ(Text(seven->GetGivenLandingUrl()), "www.example.invalid/seven");
  EXPECT_TRUE(seven->IsWebLanding());
  EXPECT_FALSE(seven->IsLandingLocal());

  CAdRecord* local = manager->GetNextAd(u"header", u"", true);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(Text(local->GetId()), "8");
  EXPECT_EQ(Text(local->GetLandingUrl()),
            "file://\\Program Files\\Mirevo\\data\\ads\\12\\index.html");
  EXPECT_TRUE(local->IsLandingLocal());
  EXPECT_FALSE(local->HasImage());
  EXPECT_EQ(local->GetTextColor(), 0x00FFFFFFu);
  EXPECT_EQ(local->GetBgColor(), 0u);
}

TEST_F(AdManagerTest, AttributeForms) {
  // A trailing empty entry is dropped but an inner one is kept: "a," gives one entry, "a,,b"
  // three. The forms "", "0" and "," give one empty entry, not an empty list.
  struct Case {
    const char* categories;
    std::vector<std::string> split;
  } cases[] = {
      {"", {""}},    {"0", {""}}, {"3,7", {"3", "7"}}, {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}}, {",", {""}},
  };
  std::string ads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ads += "<ad id=\"" + std::to_string(i) + "\" categories=\"" + cases[i].categories + "\"/>";
  }
  ads += "<ad id=\"c3\" textcolor=\"fff\" bgcolor=\"zz10gg\"/>";
  ads += "<ad id=\"u1\"><landing url=\"http://x.invalid/a\"/></ad>";
  WriteIndex("<type name=\"t\">" + ads + "</type>");
  CAdManager* manager = CAdManager::GetInstance();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A pick for any category walks the items in index order; a request for one category would
    // prefer matching items and skip rows.
    CAdRecord* ad = manager->NextAdAnyCategory(u"t", true);
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(Text(ad->GetId()), std::to_string(i));
    std::vector<std::string> split;
    for (int c = 0; c < ad->GetCategoryCount(); ++c) split.push_back(Text(ad->GetCategoryAt(c)));
    EXPECT_EQ(split, cases[i].split) << "categories=\"" << cases[i].categories << "\"";
  }
  CAdRecord* colours = manager->NextAdAnyCategory(u"t", true);
  EXPECT_EQ(colours->GetTextColor(), 0x00FFFFFFu);  // three digits: the default
  EXPECT_EQ(colours->GetBgColor(), 0x00001000u);    // "zz" and "gg" read as 0
  CAdRecord* web = manager->NextAdAnyCategory(u"t", true);
  EXPECT_EQ(Text(web->GetLandingUrl()), "http://x.invalid/a");
}

TEST_F(AdManagerTest, MissingOrRootlessIndexGivesNoItems) {
  EXPECT_EQ(CAdManager::GetInstance()->GetAdCount(), 0);
  EXPECT_EQ(CAdManager::GetInstance()->LoadAdIndex(), -1);
  // Well-formed, but with the wrong root; the next one has the right root and lacks its end tags.
  // Both count as a failed load.
  WriteHostFile(DataHostPath() / "ads" / "ad_index.xml", "<other><type name=\"h\"/></other>");
  EXPECT_EQ(CAdManager::GetInstance()->LoadAdIndex(), -1);
  WriteHostFile(DataHostPath() / "ads" / "ad_index.xml", "<ads><type name=\"h\">");
  EXPECT_EQ(CAdManager::GetInstance()->LoadAdIndex(), -1);
  EXPECT_EQ(CAdManager::GetInstance()->GetNextAd(u"h", u"", true), nullptr);
}

TEST_F(AdManagerTest, PathsFromTheIndexStayInTheAdsFolder) {
  WriteIndex(
      "<type name=\"header\">"
      "<ad id=\"1\"><landing id=\"..\\..\\config\" page=\"MVSettings.xml\"/></ad>"
      "<ad id=\"2\"><landing id=\"12\" page=\"\\Windows\\x.html\"/></ad>"
      "<ad id=\"3\"><landing id=\"12\" page=\"file://\\Windows\\x.html\"/></ad>"
      "<ad id=\"4\" filename=\"..\\..\\secret.png\"/>"
      "<ad id=\"5\"><landing id=\"12\" page=\"pages/a.html\"/></ad>"
      "</type>");
  CAdManager* manager = CAdManager::GetInstance();
  // The image outside the folder drops its item; the landings lose their address.
  ASSERT_EQ(manager->GetAdCount(), 4);
  // A parent step in the landing id, a rooted page and a page with its own scheme: each item
  // stays, without a landing address.
  for (const char* id : {"1", "2", "3"}) {
    CAdRecord* ad = manager->NextAdAnyCategory(u"header", true);
    ASSERT_EQ(Text(ad->GetId()), id);
    EXPECT_TRUE(ad->GetLandingUrl().IsEmpty()) << id;
  }
  // Item 4 was dropped, so the pick after 3 is 5. A page in a subfolder is allowed, and its
  // forward slash stays as written.
  CAdRecord* nested = manager->NextAdAnyCategory(u"header", true);
  EXPECT_EQ(Text(nested->GetLandingUrl()),
            "file://\\Program Files\\Mirevo\\data\\ads\\12\\pages/a.html");
}

TEST_F(AdManagerTest, RotatesPerPlacementType) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"A\"/>"
      "<ad id=\"B\"><landing url=\"http://b.invalid\"/></ad><ad id=\"C\"/></type>"
      "<type name=\"footer\"><ad id=\"F\"/></type>");
  EXPECT_EQ(Picks(u"header", u"", true, 4), (std::vector<std::string>{"A", "B", "C", "A"}));
  // One single matching item comes every time; cursors are per type.
  EXPECT_EQ(Picks(u"footer", u"", true, 2), (std::vector<std::string>{"F", "F"}));
  // The four header picks ended on A; the footer picks in between did not move that cursor, so B
  // follows.
  EXPECT_EQ(Picks(u"header", u"", true, 1), (std::vector<std::string>{"B"}));
  EXPECT_EQ(Text(CAdManager::GetInstance()->GetLastItemId()), "B");
  CAdManager::DestroyInstance();
  // Items with a landing address are left out when they are not allowed.
  EXPECT_EQ(Picks(u"header", u"", false, 4), (std::vector<std::string>{"A", "C", "A", "C"}));
  EXPECT_EQ(Picks(u"microsite", u"", true, 1), (std::vector<std::string>{"-"}));
}

TEST_F(AdManagerTest, CategoryRequestsPreferTheirCategoryThenAnyCategory) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"A\" categories=\"9\"/><ad id=\"B\" categories=\"4,5\"/>"
      "<ad id=\"C\" categories=\"\"/></type>");
  // Only B lists 5, so it comes each time. For 6, listed nowhere, C with its empty category is
  // preferred; once the index has no such item, the picks rotate through A and B whatever their
  // category.
  EXPECT_EQ(Picks(u"header", u"5", true, 2), (std::vector<std::string>{"B", "B"}));
  CAdManager::DestroyInstance();
  EXPECT_EQ(Picks(u"header", u"6", true, 2), (std::vector<std::string>{"C", "C"}));
  // The instance has to go before the new index is picked from, as it would go on with the items
  // it holds.
  CAdManager::DestroyInstance();
  WriteIndex(
      "<type name=\"header\"><ad id=\"A\" categories=\"9\"/><ad id=\"B\" "
      "categories=\"4\"/></type>");
  EXPECT_EQ(Picks(u"header", u"6", true, 3), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(AdManagerTest, ReloadTriggerReplacesTheItemsAndKeepsHandedOutRecords) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"A\" text=\"old\"/><ad id=\"B\"/><ad id=\"C\"/></type>");
  EXPECT_EQ(Picks(u"header", u"", true, 3), (std::vector<std::string>{"A", "B", "C"}));
  CAdRecord* held = CAdManager::GetInstance()->GetNextAd(u"header", u"", true);
  ASSERT_EQ(Text(held->GetId()), "A");

  // No key: nothing is reloaded.
  WriteIndex("<type name=\"header\"><ad id=\"X\"/></type>");
  EXPECT_EQ(CAdManager::GetInstance()->GetAdCount(), 3);

  RegistryKey key(CAdManager::kLastAdSyncKey, HKEY_CURRENT_USER);
  key.SetDword(CAdManager::kLoadAdPackageValue, 1);
  // The non-zero value makes the manager load the index again by the time its count is read; the
  // value then goes back to 0, so that later requests do not load again.
  CAdManager* manager = CAdManager::GetInstance();
  EXPECT_EQ(manager->GetAdCount(), 1);
  // Starts at neither 0 nor 1, so the 0 expected below can only have come from the registry.
  DWORD value = 7;
  ASSERT_TRUE(key.GetDword(CAdManager::kLoadAdPackageValue, &value));
  EXPECT_EQ(value, 0u);
  // The record picked before the reload is still whole.
  EXPECT_EQ(Text(held->GetText()), "old");
  // The cursor's index (0) still counts in the shorter list.
  EXPECT_EQ(Picks(u"header", u"", true, 2), (std::vector<std::string>{"X", "X"}));
}

TEST_F(AdManagerTest, SplashCursorSurvivesARestart) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"H\"/></type>"
      "<type name=\"splash\"><ad id=\"S1\"/><ad id=\"S2\"/><ad id=\"S3\"/></type>");
  CAdManager* manager = CAdManager::GetInstance();
  manager->LoadSplashCursor();
  EXPECT_EQ(Picks(u"splash", u"", true, 2), (std::vector<std::string>{"S1", "S2"}));
  manager->SaveSplashCursor();
  // The file holds the id of the last pick, S2, as two-byte characters, low byte first, with no
  // terminator. The explicit length keeps the zero bytes, which would end a plain literal, and the
  // three-digit octal escape keeps the digit 2 out of the escape.
  EXPECT_EQ(ReadHostFile(DataHostPath() / "splad"), std::string("S\0002\000", 4));

  CAdManager::DestroyInstance();
  // The stored id is the last one picked, so the rotation goes on behind it, at S3.
  CAdManager::GetInstance()->LoadSplashCursor();
  EXPECT_EQ(Picks(u"splash", u"", true, 1), (std::vector<std::string>{"S3"}));

  // An id the index lacks leaves the rotation at its start.
  CAdManager::DestroyInstance();
  WriteHostFile(DataHostPath() / "splad", std::string("Q\0", 2));
  CAdManager::GetInstance()->LoadSplashCursor();
  EXPECT_EQ(Picks(u"splash", u"", true, 1), (std::vector<std::string>{"S1"}));
}

}  // namespace
