/*
 * Runs CAdUpdate over small pages on a test device and compares the page it prints. A test that
 * needs ads first writes ad_index.xml under the data folder, then calls Update with a page whose
 * div elements name their place in the mirevoReplacer attribute. Update fills the places with ads
 * or with ages counted from the clock, and the getters afterwards describe the last ad placed. The
 * wall clock is fixed at kNow, so the expected ages are the same on each run. The static date
 * helpers are also tested directly, without a page.
 */
#include <gtest/gtest.h>

#include <string>

#include "ContentFixture.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "sync/CAdManager.h"
#include "sync/CAdUpdate.h"
#include "time/Clock.h"

namespace {

using namespace synctest;

// The printed page without its line breaks and indents.
std::string Flat(const std::string& printed) {
  std::string out;
  // Only spaces that directly follow a line break are dropped. With a line break and four spaces
  // before "a", the inner loop stops on the fourth space and the outer step moves on to "a".
  for (size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '\n') {
      out.push_back(printed[i]);
      continue;
    }
    while (i + 1 < printed.size() && printed[i + 1] == ' ') ++i;
  }
  return out;
}

ULONGLONG Ticks(const SYSTEMTIME& time) {
  FILETIME file;
  SystemTimeToFileTime(&time, &file);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
  // undefined.
  return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

class AdUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProduct();
    // An index left by an earlier test would still supply ads to tests that expect none. A missing
    // folder is no error for remove_all.
    std::filesystem::remove_all(DataHostPath() / "ads");
    ce::time::SetTestWallClock(kNow);
  }
  void TearDown() override {
    // The manager is a shared instance, so it is destroyed here to keep one test's ads from
    // reaching the next.
    CAdManager::DestroyInstance();
    ce::time::ClearTestClock();
  }

  static void WriteIndex(const std::string& types) {
    WriteHostFile(DataHostPath() / "ads" / "ad_index.xml", "<ads>" + types + "</ads>");
  }

  static std::string Page(const std::string& body) {
    return "<html><head><title>T</title></head><body>" + body + "</body></html>";
  }

  static constexpr SYSTEMTIME kNow = {2009, 1, 4, 15, 12, 0, 0, 0};  // 15 January 2009 12:00 UTC
};

// The index has no type for the duplicate place. It repeats ad 7, which was placed for the header
// earlier on the page, and its own two paragraphs are replaced. Ad 8 is second in the header type
// and is not shown.
TEST_F(AdUpdateTest, HeaderAndItsDuplicateShowTheSameAd) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"7\" filename=\"ad7.png\">"
      "<landing url=\"http://www.example.invalid/seven\" id=\"L7\" page=\"p.html\"/></ad>"
      "<ad id=\"8\" text=\"Eight\"/></type>"
      "<type name=\"footer\"><ad id=\"9\" text=\"Footer text\"/></type>");
  CAdUpdate update(u"");
  EXPECT_EQ(Narrow(static_cast<const WCHAR*>(update.GetTitle())), "no title");
  std::string out;
  update.Update(out,
                Page("<div mirevoReplacer=\"ad-header\">old</div>"
                     "<div mirevoReplacer=\"ad-footer\"/>"
                     "<div mirevoReplacer=\"ad-footer-dupe\"><p>x</p><p>y</p></div>")
                    .c_str(),
                u"12");
  // Holds the closing tag of the inner div too, so the expected text below adds only the end of
  // the outer place.
  const std::string block =
      "<a href=\"http://www.example.invalid/seven\">"
      "<img src=\"\\Program Files\\Mirevo\\data\\ads\\ad7.png\" /></a></div>";
  EXPECT_EQ(Flat(out),
            "<html><head><title>T</title></head><body>"
            "<div mirevoReplacer=\"ad-header\"><div class=\"headerAd\">" +
                block +
                "</div>"
                "<div mirevoReplacer=\"ad-footer\"><div class=\"footerAd\">"
                "<center>Footer text</center></div></div>"
                "<div mirevoReplacer=\"ad-footer-dupe\"><div class=\"footerAdDuplicateHeader\">" +
                block + "</div></body></html>");
  // The data of the last block placed: the duplicate of the header's ad.
  EXPECT_EQ(update.GetAdId(), "7");
  EXPECT_EQ(update.GetLandingId(), "L7");
  EXPECT_EQ(update.GetLandingUrl(), "http://www.example.invalid/seven");
  EXPECT_EQ(update.GetLandingPage(), "p.html");
}

// The index does have a header ad, but the page has no header place, so the duplicate has nothing
// to repeat. The footer stays because its type is not in the index.
TEST_F(AdUpdateTest, PlacesWithoutAnAdStayAsTheyWere) {
  WriteIndex("<type name=\"header\"><ad id=\"7\" text=\"Seven\"/></type>");
  CAdUpdate update(u"T");
  std::string out;
  update.Update(out,
                Page("<div mirevoReplacer=\"ad-footer-dupe\">keep</div>"
                     "<div mirevoReplacer=\"ad-footer\">keep too</div>")
                    .c_str(),
                u"");
  EXPECT_NE(out.find(">keep</div>"), std::string::npos) << out;
  EXPECT_NE(out.find(">keep too</div>"), std::string::npos) << out;
  EXPECT_TRUE(update.GetAdId().empty());
}

// The index values are decoded when read and must be escaped again when printed. Otherwise the
// quote and bracket in the landing URL would end the href and open a script element.
TEST_F(AdUpdateTest, AdValuesAreInsertedAsText) {
  WriteIndex(
      "<type name=\"header\"><ad id=\"1\" text=\"&lt;b onclick=&quot;x&quot;&gt;&amp;\">"
      "<landing url=\"http://a.invalid/&quot;&gt;&lt;script&gt;\"/></ad></type>");
  CAdUpdate update(u"T");
  std::string out;
  update.Update(out, Page("<div mirevoReplacer=\"ad-header\"/>").c_str(), u"");
  EXPECT_EQ(Flat(out),
            "<html><head><title>T</title></head><body><div mirevoReplacer=\"ad-header\">"
            "<div class=\"headerAd\"><center>"
            "<a href='http://a.invalid/&quot;&gt;&lt;script&gt;'>"
            "&lt;b onclick=&quot;x&quot;&gt;&amp;</a></center></div></div></body></html>");
}

// Covers both date formats, each with a place that must stay unchanged: one lacks mirevoDate2, the
// other has a date cut off after the hour. 3:00 AM PST is 11:00 UTC, one hour before kNow.
TEST_F(AdUpdateTest, DatesBecomeRelativeTexts) {
  const ULONGLONG now = Ticks(kNow);
  const ULONGLONG thirtyAgo = now - 30 * CAdUpdate::kTicksPerMinute;
  // The page carries a time as two signed decimal halves, so a low half of 0x80000000 or more is
  // written as a negative number.
  const std::string high = std::to_string(static_cast<LONG>(thirtyAgo >> 32));
  const std::string low = std::to_string(static_cast<LONG>(thirtyAgo & 0xFFFFFFFF));
  CAdUpdate update(u"T");
  std::string out;
  update.Update(
      out,
      Page("<div mirevoReplacer=\"update-date\" mirevoDate=\"" + high + "\" mirevoDate2=\"" + low +
           "\">before<i>second</i></div>" + "<div mirevoReplacer=\"update-date\" mirevoDate=\"" +
           high + "\">unchanged</div>" +
           "<div mirevoReplacer=\"article-date\" mirevoDate=\"Jan 15 @ 3:00 AM PST\"/>" +
           "<div mirevoReplacer=\"article-date\" mirevoDate=\"Jan 15 @ 3\">short</div>")
          .c_str(),
      u"");
  // The leading text "before" is gone, while the i element stays and the new text follows it.
  EXPECT_NE(Flat(out).find("><i>second</i>Last Synced 30 minutes ago.</div>"), std::string::npos)
      << out;
  EXPECT_NE(out.find(">unchanged</div>"), std::string::npos) << out;
  EXPECT_NE(out.find(">Published 1 hour ago.</div>"), std::string::npos) << out;
  EXPECT_NE(out.find(">short</div>"), std::string::npos) << out;
}

TEST_F(AdUpdateTest, RelativeDateRows) {
  // The rows sit on the edges between units, and ages are rounded down: 119 minutes is still 1
  // hour, and 10079 is one minute short of 7 days. Zero minutes reads as 1 minute.
  const ULONGLONG now = Ticks(kNow);
  struct Case {
    ULONGLONG minutesAgo;
    const char* text;
  } cases[] = {
      {0, "1 minute ago."},    {1, "1 minute ago."},    {2, "2 minutes ago."},
      {59, "59 minutes ago."}, {60, "1 hour ago."},     {119, "1 hour ago."},
      {120, "2 hours ago."},   {1439, "23 hours ago."}, {1440, "1 day ago."},
      {2880, "2 days ago."},   {10079, "6 days ago."},  {10080, "1 week ago."},
      {20160, "2 weeks ago."}, {50400, "5 weeks ago."},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(std::string(CAdUpdate::CalculateRelativeDate(
                  out, now - c.minutesAgo * CAdUpdate::kTicksPerMinute)),
              c.text)
        << c.minutesAgo;
  }
  // This date lies 100 seconds ahead of the clock, in units of 100 ns. Only the unit of the text
  // is checked, not the number.
  std::string future;
  EXPECT_NE(
      std::string(CAdUpdate::CalculateRelativeDate(future, now + 1000000000ULL)).find("weeks ago."),
      std::string::npos);
}

// The text has no year. Dec 31 is taken as 2008, since in 2009 it would lie after kNow, and 11:30
// PM plus 8 hours gives 07:30 UTC on Jan 1. PDT adds 7 hours, and 12 AM counts as hour 0.
TEST_F(AdUpdateTest, ParsesArticleDatesAsPacificTime) {
  struct Case {
    const char* text;
    SYSTEMTIME utc;  // zero: no date
  } cases[] = {
      {"Dec 31 @ 11:30 PM PST", {2009, 1, 0, 1, 7, 30, 0, 0}},
      {"Jan 5 @ 12:10 AM PDT", {2009, 1, 0, 5, 7, 10, 0, 0}},
      {"Jan 5 @ 12:10 PM PDT", {2009, 1, 0, 5, 19, 10, 0, 0}},
      {"Jan 5 @ 1:05 PM PST", {2009, 1, 0, 5, 21, 5, 0, 0}},
      {"Jan 5 @ 1:05 PM", {}},
      {"Jan 5", {}},
      {"", {}},
      {"Foo 5 @ 1:05 PM PST", {}},
  };
  for (const Case& c : cases) {
    // Ticks ignores the day of the week, which is why the rows can leave it at 0.
    const ULONGLONG expected = c.utc.wYear == 0 ? 0 : Ticks(c.utc);
    EXPECT_EQ(CAdUpdate::ParseDate(c.text), expected) << c.text;
  }
  EXPECT_EQ(CAdUpdate::GetMonthInt("Dec"), 12);
  EXPECT_EQ(CAdUpdate::GetMonthInt("dec"), 0);
}

TEST_F(AdUpdateTest, PrintsTheDocumentTypeAndHtml) {
  CAdUpdate update(u"T");
  std::string out;
  update.Update(out,
                "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">"
                "<html><body><p>a</p></body></html>",
                u"");
  EXPECT_EQ(out,
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">\n"
            "<html>\n    <body>\n        <p>a</p>\n    </body>\n</html>\n");

  // Without html and body the page comes back as it was.
  const char* bare = "<div mirevoReplacer=\"ad-header\">x</div>";
  // The string still holds the page printed above, so equality also shows that Update replaces its
  // output and does not append.
  update.Update(out, bare, u"");
  EXPECT_EQ(out, bare);
  // The inner handler checks the code and throws again, so that EXPECT_THROW can still check the
  // type.
  EXPECT_THROW(
      {
        try {
          update.Update(out, "<html><body></html>", u"");
        } catch (const MVException& e) {
          EXPECT_EQ(e.GetCode(), MVERR_XML_PARSE);
          throw;
        }
      },
      MVException);
}

// Nests a date place in an ad place and the other way round. The outer place is filled in both
// cases. An age of zero gives the "1 minute ago" expected below.
TEST_F(AdUpdateTest, PlacesInsideReplacedPlacesAreNotVisited) {
  WriteIndex("<type name=\"header\"><ad id=\"7\" text=\"Seven\"/></type>");
  const ULONGLONG now = Ticks(kNow);
  const std::string high = std::to_string(static_cast<LONG>(now >> 32));
  const std::string low = std::to_string(static_cast<LONG>(now & 0xFFFFFFFF));
  CAdUpdate update(u"T");
  std::string out;
  update.Update(
      out,
      Page("<div mirevoReplacer=\"ad-header\"><div mirevoReplacer=\"update-date\""
           " mirevoDate=\"" +
           high + "\" mirevoDate2=\"" + low +
           "\">x</div></div>"
           "<div mirevoReplacer=\"update-date\" mirevoDate=\"" +
           high + "\" mirevoDate2=\"" + low + "\"><div mirevoReplacer=\"ad-header\"/></div>")
          .c_str(),
      u"");
  EXPECT_NE(out.find("<center>Seven</center>"), std::string::npos) << out;
  EXPECT_NE(out.find(">Last Synced 1 minute ago.</div>"), std::string::npos) << out;
  EXPECT_EQ(out.find("mirevoReplacer=\"update-date\" mirevoDate=\"" + high + "\" mirevoDate2=\"" +
                     low + "\">x"),
            std::string::npos);
}

}  // namespace
