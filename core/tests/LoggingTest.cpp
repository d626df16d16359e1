/*
 * Pins down the exact text that the logging classes put into the trace log, the usage log and the
 * logger's queue. The fixture fixes what would vary between runs: program version, wall clock,
 * trace level, old logs and queued messages. Trace lines pass the level check, get a time and
 * thread prefix, and go to a file whose folder comes from an installed lookup. Tests that change
 * the version, level or lookup do so before logging, because the writers consult them as they
 * work.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/LogFolder.h"
#include "core/LoggerClient.h"
#include "core/ProgramVersion.h"
#include "core/TraceLog.h"
#include "core/UserActivityLog.h"
#include "time/Clock.h"

namespace {

using coretest::ReadHostFile;
using coretest::TraceLogPath;
using coretest::UsageLogPath;

// Lower-case hex as in the trace lines. It has to run on the thread that writes them.
std::string ThreadHex() {
  char text[16];
  snprintf(text, sizeof(text), "%x", GetCurrentThreadId());
  return text;
}

// Gives each test the same starting state and undoes the process-wide settings afterwards.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramVersion(kMirevoVersion);
    // SYSTEMTIME has the weekday between month and day, so the 0 is the weekday and 7 the day:
    // 2026-03-07 09:05:04.
    ce::time::SetTestWallClock(SYSTEMTIME{2026, 3, 0, 7, 9, 5, 4, 0});
    coretest::EnableTrace(2);
    coretest::RemoveLogs();
    // Messages left over from earlier work would otherwise be counted by the queue tests.
    m_queue.Drain();
  }
  void TearDown() override {
    ce::time::ClearTestClock();
    // Removes the lookup a test may have installed, so later tests do not log into its folder.
    SetDataFolderLookup(nullptr);
    coretest::EnableTrace(0);
  }
  coretest::LoggingQueueReader m_queue;
};

TEST_F(LoggingTest, TraceLinesOfANewLog) {
  TraceLog::Log(u"Start App", 1);
  TraceLog::Log(u"sync milestone", 2);
  TraceLog::Log(u"navigation detail", 3);
  // At level 2 the texts of level 1 and 2 pass and the one of level 3 is dropped. The header ends
  // in a bare line feed, the lines in CR LF.
  EXPECT_EQ(ReadHostFile(TraceLogPath()),
            "-v.95.19.09.4975-\n"
            "2026-03-07 09:05:04 " +
                ThreadHex() +
                " Start App\r\n"
                "2026-03-07 09:05:04 " +
                ThreadHex() + " sync milestone\r\n");
}

TEST_F(LoggingTest, TheHeaderIsTheWritingProgramsOwn) {
  SetProgramVersion(kMvSyncSvcVersion);
  TraceLog::Log(u"first", 1);
  SetProgramVersion(kMirevoVersion);
  TraceLog::Log(u"second", 1);  // the file is not empty: no second header
  const std::string log = ReadHostFile(TraceLogPath());
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test.
  EXPECT_EQ(log.rfind("-v.95.19.08.4904-\n", 0), 0u);
  EXPECT_EQ(log.find("-v.95.19.09"), std::string::npos);
}

TEST_F(LoggingTest, LogLevelGatesEveryLine) {
  coretest::EnableTrace(0);
  TraceLog::Log(u"nothing", 1);
  EXPECT_EQ(TraceLog::GetLogLevel(), 0);
  // A refused line does not even create the file.
  EXPECT_FALSE(std::filesystem::exists(TraceLogPath()));

  coretest::EnableTrace(4);
  EXPECT_EQ(TraceLog::GetLogLevel(), 4);
  TraceLog::LogError(u"Error opening", 2);
  // The first number is printed as signed: 0xFFFFFFFF appears as -1.
  TraceLog::LogException(u"Failed", 0xFFFFFFFF, 32);
  std::u16string entered;
  // The joined text is handed back in entered and is also the logged line. The null after "a" adds
  // nothing to it.
  TraceLog::LogEnter(entered, u"Method", u"a", nullptr);
  TraceLog::LogExit(u"Method");
  EXPECT_EQ(entered, u"Method, a");
  const std::vector<std::string> expected = {"Error opening (error 2)", "Failed (error -1, 32)",
                                             ">>>>> Method, a", "<<<<< Method"};
  EXPECT_EQ(coretest::TraceTexts(), expected);
}

TEST_F(LoggingTest, HttpErrorBlocks) {
  TraceLog::LogHttpError(404, u"sub-4", u"Not found", u"CSubscrTrans::Send()", 1);
  TraceLog::LogHttpRequestError(500, u"usr-1", u"Oops", u"POST", u"http://h/users/", u"a=b", 1);
  TraceLog::LogHttpError(404, u"x", u"y", u"z", 3);  // not admitted at level 2
  const std::string log = ReadHostFile(TraceLogPath());
  // The leading space closes the usual time and thread prefix; the block's own text begins with
  // the line break.
  EXPECT_NE(log.find(" \r\n==>HTTP Error Code - 404\r\n==>Server Error Code: sub-4\r\n"
                     "==>Description: Not found\r\n==>Location of logged error: "
                     "CSubscrTrans::Send()\r\n=====================\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" \r\n==>Http Status Code - 500\r\n==>Error Code: usr-1\r\n==>Error Msg: "
                     "Oops\r\n==>Request Method: POST\r\n==>Request URL: http://h/users/\r\n"
                     "==>Request Data: a=b\r\n=====================\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("==>Server Error Code: x"), std::string::npos);
}

TEST_F(LoggingTest, WideTextsKeepTheirLowBytes) {
  // Each character is cut to its low byte: 0x263A becomes 0x3A, a colon.
  const WCHAR text[] = {u'a', 0x263A, u'b', 0};
  TraceLog::Log(text, 1);
  EXPECT_EQ(coretest::TraceTexts(), std::vector<std::string>{"a:b"});
}

TEST_F(LoggingTest, UsageLines) {
  // Constructing with five texts writes a line at once, without a call to Log.
  UserActivityLog("", "sync ads", "", "", "failed");
  UserActivityLog log;
  // The null text becomes an empty field, so the line keeps its number of semicolons.
  log.Log("main", "sync", "12", nullptr, "started");
  EXPECT_EQ(ReadHostFile(UsageLogPath()),
            "-v.95.19.09.4975-\n"
            "2026-03-07 09:05:04;;sync ads;;;failed\n"
            "2026-03-07 09:05:04;main;sync;12;;started\n");
}

TEST_F(LoggingTest, TheDataFolderComesFromTheInstalledLookup) {
  SetDataFolderLookup([](std::u16string& folder) {
    folder = u"\\Storage Card\\Program Files\\Mirevo\\data";
    return true;
  });
  // The logs folder is made up front, since a log is not written when its folder is missing.
  std::filesystem::create_directories(
      coretest::HostPath(u"\\Storage Card\\Program Files\\Mirevo\\data\\logs"));
  TraceLog log;
  EXPECT_EQ(std::u16string(log.GetPath()),
            u"\\Storage Card\\Program Files\\Mirevo\\data\\logs\\MVTraceLog.txt");
  TraceLog::Log(u"on the card", 1);
  EXPECT_NE(ReadHostFile(coretest::HostPath(log.GetPath())).find("on the card"), std::string::npos);

  // No data folder: the bare file name, at the device's root.
  SetDataFolderLookup([](std::u16string&) { return false; });
  EXPECT_EQ(std::u16string(TraceLog().GetPath()), u"\\MVTraceLog.txt");
  EXPECT_EQ(std::u16string(UserActivityLog().GetPath()), u"\\MVKeltoLog.txt");
}

// The programs' own lines keep the trace log within its size, with no
// logging program running: a log past 5,000,000 bytes becomes the backup,
// replacing the older one, and the next line starts a new log.
TEST_F(LoggingTest, TheTraceLogIsRotatedByItsWriters) {
  namespace fs = std::filesystem;
  const fs::path backup = TraceLogPath().parent_path() / "MirevoLogBackup.txt";
  mvtest::WriteHostFile(backup, "older backup");
  // 20 characters of date and time, the thread's hex digits, and 4 for the blank, the letter and
  // CR LF.
  const size_t line = std::string("2026-03-07 09:05:04 " + ThreadHex() + " x\r\n").size();
  // Filled so that the next line brings the size to exactly 5,000,000. As the file is not empty,
  // no header is added to upset the sum.
  mvtest::WriteHostFile(TraceLogPath(), std::string(5000000 - line, 'o'));
  TraceLog::Log(u"x", 1);
  EXPECT_EQ(fs::file_size(TraceLogPath()), 5000000u);  // exactly at the size: kept
  EXPECT_EQ(ReadHostFile(backup), "older backup");

  TraceLog::Log(u"y", 1);
  // The line "y" is as long as "x" and goes over the size. It is written first and the log renamed
  // afterwards, so the backup holds it and no log exists until "z".
  EXPECT_FALSE(fs::exists(TraceLogPath()));
  EXPECT_EQ(fs::file_size(backup), 5000000u + line);
  TraceLog::Log(u"z", 1);
  EXPECT_EQ(ReadHostFile(TraceLogPath()).rfind("-v.95.19.09.4975-\n", 0), 0u);
  EXPECT_EQ(coretest::TraceTexts(), std::vector<std::string>{"z"});
  fs::remove(backup);
}

TEST_F(LoggingTest, ALineThatCannotBeWrittenIsDropped) {
  // With the folder gone the open must fail. Logging swallows that and does not make the folder
  // again.
  std::filesystem::remove_all(TraceLogPath().parent_path());
  EXPECT_NO_THROW(TraceLog::Log(u"lost", 1));
  EXPECT_FALSE(std::filesystem::exists(TraceLogPath()));
  // The failed open was raised and caught: its trace went to the logger.
  EXPECT_NE(m_queue.DrainText().find("!!!!! MVException(47, "), std::string::npos);
}

TEST_F(LoggingTest, QueueTextsAreCutInto400BytePieces) {
  // The last argument adds a line end: 1000 + 2 = 1002 bytes, sent as 400, 400 and 202.
  SendToLogger(std::string(1000, 'x').c_str(), false, true);
  const std::vector<std::string> messages = m_queue.Drain();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].size(), 400u);
  EXPECT_EQ(messages[1].size(), 400u);
  EXPECT_EQ(messages[2].size(), 202u);
  EXPECT_EQ(messages[2].substr(200), "\r\n");

  // Without the line end the text arrives unchanged, and the flush follows it as a message of its
  // own.
  SendToLogger("no line end", false, false);
  FlushLogger();
  EXPECT_EQ(m_queue.Drain(), (std::vector<std::string>{"no line end", "***flush***\r\n"}));
}

}  // namespace
