/*
 * Checks text records on three levels: lines read and written as eight-bit or UTF-16 text, quoted
 * fields taken off a line, and date stamps that decide whether a job is due. Many tests write or
 * read the file directly on the host while the class under test does the other half, so an error
 * shared by its reader and writer cannot hide. The two field readers run through one table of
 * cases and must agree. The stamp tests move a test clock and change storage settings through
 * static calls, so their fixture puts these back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FileFixtures.h"
#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CCsvObj.h"
#include "core/CDateStampFile.h"
#include "core/CDateTime.h"
#include "core/CFileMgr.h"
#include "core/CLineFile.h"
#include "core/StorageGuard.h"
#include "time/Clock.h"

using coretest::HostPath;
using coretest::ReadHostFile;
using coretest::WriteHostFile;

namespace {

constexpr const char16_t* kFolder = u"\\Program Files\\Mirevo\\data";

// Gives the text's units as raw bytes in the machine's own order, two per unit and with no byte
// order mark. Comparing a file with this therefore also shows that no mark was written.
std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

TEST(LineFile, ReadsLinesOfEightBitText) {
  WriteHostFile(HostPath(kFolder) / "lines", "a\r\nb\nlast");
  CLineFile file;
  // The third argument is 1 for reading and 0 for writing; the fourth is 1 for UTF-16 and 0 for
  // eight-bit text.
  ASSERT_TRUE(file.Open(kFolder, u"lines", 1, 0));
  CeString line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(line == u"a\r");  // a carriage return is an ordinary character
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(line == u"b");
  // A last line without a line feed still counts as a line; only the call after it returns false.
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(line == u"last");
  EXPECT_FALSE(file.ReadLine(line));
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());
}

TEST(LineFile, ReadsUtf16LinesWithWideCharacters) {
  // U+010A has 10 in its low byte and does not end the line.
  WriteHostFile(HostPath(kFolder) / "wide", Utf16Bytes(u"\u010Ax\u20AC\nz"));
  CLineFile file;
  ASSERT_TRUE(file.Open(kFolder, u"wide", 1, 1));
  CeString line;
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(line == u"\u010Ax\u20AC");
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_TRUE(line == u"z");
  file.Close();
}

TEST(LineFile, EmptyOrMissingFiles) {
  WriteHostFile(HostPath(kFolder) / "empty", "");
  CLineFile file;
  ASSERT_TRUE(file.Open(kFolder, u"empty", 1, 0));
  CeString line;
  EXPECT_FALSE(file.ReadLine(line));
  file.Close();
  CLineFile missing;
  EXPECT_FALSE(missing.Open(kFolder, u"missing", 1, 0));
  // Reading from a file that never opened just returns false, as at the end of a file.
  EXPECT_FALSE(missing.ReadLine(line));
}

TEST(LineFile, WritesBothFormsWithoutLineEnds) {
  std::filesystem::create_directories(HostPath(kFolder));
  CLineFile narrow;
  ASSERT_TRUE(narrow.Open(kFolder, u"n", 0, 0));
  // WriteLine adds no line end, so a caller passes its own "\n". In the eight-bit form U+00E9
  // becomes the single byte E9.
  narrow.WriteLine(u"caf\u00e9\n");
  narrow.WriteLine(u"2");
  narrow.Close();
  EXPECT_EQ(ReadHostFile(HostPath(kFolder) / "n"), "caf\xe9\n2");

  CLineFile wide;
  ASSERT_TRUE(wide.Open(kFolder, u"w", 0, 1));
  wide.WriteLine(u"\u20AC\n");
  wide.Close();
  EXPECT_EQ(ReadHostFile(HostPath(kFolder) / "w"), Utf16Bytes(u"\u20AC\n"));

  // The path outlives Close(), and Delete() works on the closed file.
  EXPECT_TRUE(wide.GetPath() == u"\\Program Files\\Mirevo\\data\\w");
  wide.Delete();
  EXPECT_FALSE(std::filesystem::exists(HostPath(kFolder) / "w"));
}

TEST(CsvFields, ReadsQuotedFieldsOneByOne) {
  // ReadField takes the field, its quotes and the comma behind it off the line, and turns a
  // doubled quote into one. Behind the last field the line end goes too, which leaves the line
  // empty.
  CeString line(u"\"say \"\"hi\"\"\",\"two\"\r\n");
  EXPECT_TRUE(CCsvObj::ReadField(line) == u"say \"hi\"");
  EXPECT_TRUE(line == u"\"two\"\r\n");
  EXPECT_TRUE(CCsvObj::ReadField(line) == u"two");
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_TRUE(CCsvObj::ReadField(line).IsEmpty());

  CeString unquoted(u"plain,\"x\"");
  // A field that does not start with a quote gives an empty text and leaves the line as it was, so
  // a loop that reads until the line is empty would not end here.
  EXPECT_TRUE(CCsvObj::ReadField(unquoted).IsEmpty());
  EXPECT_TRUE(unquoted == u"plain,\"x\"");

  // A quote ends the field only where a separator follows; the one before b is part of the text.
  CeString inner(u"\"a\"b\",\"c\"");
  EXPECT_TRUE(CCsvObj::ReadField(inner) == u"a\"b");

  // No closing quote: the rest is the field, and the line is used up.
  CeString open(u"\"unfinished");
  EXPECT_TRUE(CCsvObj::ReadField(open) == u"unfinished");
  EXPECT_TRUE(open.IsEmpty());
}

// The whole-line reader and the cursor reader give the same field and leave
// the same rest, also where a line holds zero units.
TEST(CsvFields, LineAndCursorReadersAgree) {
  using namespace std::string_literals;
  // "quoted" is the cursor reader's return value, and "rest" is what both readers must leave for
  // the next call.
  const struct {
    std::u16string line;
    bool quoted;
    std::u16string field;
    std::u16string rest;
  } cases[] = {
      {u"\"a\",\"b\""s, true, u"a", u"\"b\""},
      {u"\"a\"\r\n"s, true, u"a", u""},
      {u"\"a\","s, true, u"a", u""},
      {u"\"\",\"b\""s, true, u"", u"\"b\""},
      {u"\"x\"\"y\""s, true, u"x\"y", u""},
      {u"\"a\"b\",\"c\""s, true, u"a\"b", u"\"c\""},
      {u"\"open"s, true, u"open", u""},
      {u"plain,\"x\""s, false, u"", u"plain,\"x\""},
      {u""s, false, u"", u""},
      // A field ends at its first zero unit, and so does the rest.
      {u"\"a\0b\",\"c\""s, true, u"a", u"\"c\""},
      {u"\"a\",\"c\0d\""s, true, u"a", u"\"c"},
      {u"\"a\"\0,\"b\""s, true, u"a", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    CeString line;
    // Copied by length, because a zero-terminated copy would lose what lies behind a zero unit.
    if (!c.line.empty()) {
      std::copy(c.line.begin(), c.line.end(),
                line.GetBufferSetLength(static_cast<int>(c.line.size())));
    }
    const CeString field = CCsvObj::ReadField(line);
    EXPECT_EQ(std::u16string(field, field.GetLength()), c.field);
    EXPECT_EQ(std::u16string(line, line.GetLength()), c.rest);

    // The cursor reader changes both ends, and the rest is what lies between them. For "a","c\0d"
    // with its 9 units, pos moves to 4 and end comes back to 6, which leaves the opening quote and
    // c.
    size_t pos = 0;
    size_t end = c.line.size();
    std::u16string cursorField = u"stale";
    EXPECT_EQ(CCsvObj::NextField(c.line.data(), pos, end, cursorField), c.quoted);
    EXPECT_EQ(cursorField, c.field);
    EXPECT_EQ(c.line.substr(pos, end - pos), c.rest);
  }
}

TEST(CsvFields, SystemTimeRecord) {
  // The fields follow SYSTEMTIME's order, in which the day of the week (4, Thursday) stands
  // between month and day.
  SYSTEMTIME time = {2009, 4, 4, 16, 14, 5, 9, 250};
  const CeString text = CCsvObj::SystemTimeToCsv(time);
  EXPECT_TRUE(text == u"\"2009\",\"4\",\"4\",\"16\",\"14\",\"5\",\"9\",\"250\"");
  CeString line = text;
  SYSTEMTIME back = {};
  CCsvObj::CsvToSystemTime(line, &back);
  EXPECT_EQ(back.wYear, 2009);
  EXPECT_EQ(back.wDayOfWeek, 4);
  EXPECT_EQ(back.wMilliseconds, 250);
  EXPECT_TRUE(line.IsEmpty());
}

TEST(DateTime, FormatsTheServersDateTimeText) {
  CDateTime date;
  date.CopyFrom(SYSTEMTIME{2009, 4, 4, 16, 14, 5, 9, 0});
  CeString text;
  date.Format(text, CDateTime::kStyleDateTime);
  // Month and day are not padded, but the time is: minute 5 becomes "05".
  EXPECT_TRUE(text == u"2009-4-16 14:05:09");
}

class DateStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::InstallProductAt(u"\\Program Files\\Mirevo");
    ce::time::SetTestWallClock(SYSTEMTIME{2009, 4, 4, 16, 12, 0, 0, 0});
  }
  void TearDown() override {
    ce::time::ClearTestClock();
    SetStorageCardSetting(nullptr);
    CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kAlways);
  }
  // The test clock advances in milliseconds. The long long matters: 30 days are 2,592,000,000 ms,
  // more than 32 signed bits hold.
  static constexpr long long kHour = 3600 * 1000LL;
};

TEST_F(DateStampTest, DueOnceTheDaysHavePassed) {
  CDateStampFile stamp(CDateStampFile::kCatalogueRefresh);
  EXPECT_TRUE(stamp.IsDue(1));  // no file yet
  EXPECT_EQ(stamp.GetDaysSince(), -1);
  stamp.Stamp();
  EXPECT_EQ(ReadHostFile(HostPath(kFolder) / "widgets_ts").size() % 2, 0u);
  ce::time::AdvanceTestClock(kHour);
  // A new object each time makes the answer come from the file. One hour is 0 whole days; 23 more
  // make 24 hours, which is 1 day and due.
  EXPECT_FALSE(CDateStampFile(CDateStampFile::kCatalogueRefresh).IsDue(1));
  ce::time::AdvanceTestClock(23 * kHour);
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kCatalogueRefresh).IsDue(1));
  EXPECT_EQ(CDateStampFile(CDateStampFile::kCatalogueRefresh).GetDaysSince(), 1);
}

// A clock set back behind the stamp does not hold the job back.
TEST_F(DateStampTest, StampAheadOfTheClockIsDue) {
  CDateStampFile(CDateStampFile::kUpdateCheck).Stamp();
  // The clock now reads 17 March and the stamp 16 April. An age of -30 days, simply compared with
  // 7, would hold the job back for 37 days.
  ce::time::AdvanceTestClock(-30 * 24 * kHour);
  EXPECT_TRUE(CDateStampFile(CDateStampFile::kUpdateCheck).IsDue(7));
}

TEST_F(DateStampTest, RecordThatIsNoDateCountsAsMissing) {
  // There is no month 13 and no day 45, and the time fields are absent. Such a record reads as -1
  // days, just like no file.
  WriteHostFile(HostPath(kFolder) / "adman_ts", Utf16Bytes(u"\"2009\",\"13\",\"0\",\"45\""));
  CDateStampFile stamp(CDateStampFile::kAdPackage);
  EXPECT_EQ(stamp.GetDaysSince(), -1);
  EXPECT_TRUE(stamp.IsDue(3));
}

TEST_F(DateStampTest, MissingCardWritesNothingAndReadsDue) {
  SetStorageCardSetting([] { return true; });
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kStorageCard);
  CDateStampFile stamp(CDateStampFile::kUsageLogUpload);
  // Without the card the stamp is silently not written, so the job stays due.
  stamp.Stamp();
  EXPECT_FALSE(std::filesystem::exists(HostPath(kFolder) / "admanlog_ts"));
  EXPECT_TRUE(stamp.IsDue(1));
}

}  // namespace
