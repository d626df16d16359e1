// Behaviours that span programs: object locks, the log-file mutex, the
// logging program's start and a worker thread's crash, with CoreHelper.exe
// as the second program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/ProgramVersion.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

// The tests and the helper programs talk through values under this key: a helper reports here what
// it got, and the test writes the value that lets it go on.
constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\";
constexpr const WCHAR* kHelperPath = u"\\Program Files\\Mirevo\\CoreHelper.exe";

// Runs one helper program for the length of a scope. The destructor waits up to 10 s before it
// closes both handles, so a test left early by a failed ASSERT still gives its helper time to end.
// It does not kill a helper that runs longer.
class Helper {
 public:
  explicit Helper(const std::u16string& commandLine, const WCHAR* program = kHelperPath) {
    // CreateProcessW may write into its command line, so it gets a copy of its own.
    std::u16string line = commandLine;
    STARTUPINFOW* startup = nullptr;
    m_started = CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               startup, &m_info) != FALSE;
  }
  ~Helper() {
    if (m_started) {
      WaitForSingleObject(m_info.hProcess, 10000);
      CloseHandle(m_info.hProcess);
      CloseHandle(m_info.hThread);
    }
  }
  bool Started() const { return m_started; }
  // Gives the exit code. A helper still running after 20 s yields STILL_ACTIVE (259), and one
  // whose code cannot be read leaves 0xDEAD, so neither passes for an expected code such as 0, 3
  // or 42.
  DWORD Wait() {
    WaitForSingleObject(m_info.hProcess, 20000);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(m_info.hProcess, &code);
    return code;
  }

 private:
  bool m_started = false;
  PROCESS_INFORMATION m_info = {};
};

class ProcessTest : public ::testing::Test {
 protected:
  // Installs the helper under name in the product folder, beside the other
  // programs.
  static void Install(const char* name) {
    const std::filesystem::path folder = coretest::HostPath(u"\\Program Files\\Mirevo");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(CORE_HELPER_BINARY, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void SetUp() override {
    Install("CoreHelper.exe");
    SetProgramVersion(kMirevoVersion);
    // A value left by an earlier test would mislead this one: an old "Locked" would end WaitFor at
    // once, and an old "Release" could let a helper go too soon. Old queue text would likewise
    // show up in DrainText().
    m_report.DeleteTree();
    m_queue.Drain();
  }
  void TearDown() override {
    m_report.DeleteTree();
    coretest::EnableTrace(0);
  }

  // Waits until the helper reports name (at most 10 s).
  bool WaitFor(const WCHAR* name, DWORD* value) {
    for (int i = 0; i < 1000; ++i) {
      if (m_report.GetDword(name, value)) return true;
      Sleep(10);
    }
    return false;
  }
  // Lets a helper that holds a lock or the log mutex go on. Call it before Wait(), which otherwise
  // sits out its 20 s.
  void Release() { m_report.SetDword(u"Release", 1); }

  RegistryKey m_report{kHelperKey, HKEY_CURRENT_USER};
  coretest::LoggingQueueReader m_queue;
  const DWORD m_id = MakeObjID(7, OBJKIND_WIDGET);
};

// Builds the helper's lock command: the id in hex, the number of counts to take and an optional
// ending. Widget 7 with 5 counts and " die" gives "lock 8000007 5 die".
std::u16string LockCommand(DWORD id, int counts, const char16_t* extra = u"") {
  WCHAR text[64];
  // _snwprintf writes no terminator when the text fills the 63 units, so the last unit is set by
  // hand.
  _snwprintf(text, 63, u"lock %lx %d%s", id, counts, extra);
  text[63] = 0;
  return text;
}

TEST_F(ProcessTest, AReaderInAnotherProgramKeepsWritersOut) {
  Helper reader(LockCommand(m_id, 1));
  ASSERT_TRUE(reader.Started());
  DWORD locked = 0;
  ASSERT_TRUE(WaitFor(u"Locked", &locked));
  EXPECT_EQ(locked, 1u);
  // The helper's one count leaves four of the five. A writer needs all five and is refused, while
  // another reader still fits.
  EXPECT_EQ(MirevoUserObject::WriteLock(m_id), nullptr);
  HANDLE mine = MirevoUserObject::ReadLock(m_id);
  EXPECT_NE(mine, nullptr);
  MirevoUserObject::ReadUnlock(mine);

  Release();
  EXPECT_EQ(reader.Wait(), 0u);
  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  EXPECT_NE(writer, nullptr);
  MirevoUserObject::WriteUnlock(writer);
}

TEST_F(ProcessTest, AWriterInAnotherProgramKeepsReadersOut) {
  // Five counts are a writer's share, so nothing is left for even one reader.
  Helper writer(LockCommand(m_id, 5));
  DWORD locked = 0;
  ASSERT_TRUE(WaitFor(u"Locked", &locked));
  EXPECT_EQ(locked, 1u);
  EXPECT_EQ(MirevoUserObject::ReadLock(m_id), nullptr);
  Release();
  EXPECT_EQ(writer.Wait(), 0u);
}

TEST_F(ProcessTest, FiveReadersAcrossPrograms) {
  std::vector<HANDLE> mine;
  // Three counts here and two in the helper make five, so the sixth reader is refused although
  // neither program reached the limit alone.
  for (int i = 0; i < 3; ++i) mine.push_back(MirevoUserObject::ReadLock(m_id));
  for (HANDLE token : mine) ASSERT_NE(token, nullptr);
  Helper two(LockCommand(m_id, 2));
  DWORD locked = 0;
  ASSERT_TRUE(WaitFor(u"Locked", &locked));
  EXPECT_EQ(locked, 1u);
  EXPECT_EQ(MirevoUserObject::ReadLock(m_id), nullptr);
  Release();
  EXPECT_EQ(two.Wait(), 0u);
  for (HANDLE token : mine) MirevoUserObject::ReadUnlock(token);
}

TEST_F(ProcessTest, AWriterThatDiesTakesTheSemaphoreWithIt) {
  Helper dying(LockCommand(m_id, 5, u" die"));
  DWORD locked = 0;
  ASSERT_TRUE(WaitFor(u"Locked", &locked));
  // Windows does not give back the counts of a program that ends; they vanish only when the
  // semaphore's last handle closes. This test must therefore hold no lock on the object while the
  // helper dies, or the semaphore would live on with no counts.
  Release();
  EXPECT_EQ(dying.Wait(), 3u);
  // Its was the last handle: the next attempt finds a fresh semaphore.
  HANDLE writer = MirevoUserObject::WriteLock(m_id);
  EXPECT_NE(writer, nullptr);
  MirevoUserObject::WriteUnlock(writer);
}

TEST_F(ProcessTest, ProgramsAppendToOneTraceLogWithoutMixingLines) {
  coretest::EnableTrace(1);
  coretest::RemoveLogs();
  // Must equal the 150 in both command lines below, as the same number is expected of all three
  // writers.
  constexpr int kLines = 150;
  {
    Helper a(u"writelines 150 A");
    Helper b(u"writelines 150 B");
    for (int i = 0; i < kLines; ++i) {
      std::u16string line;
      TraceLog::Log(FormatString(line, u"T %d", i), 1);
    }
    EXPECT_EQ(a.Wait(), 0u);
    EXPECT_EQ(b.Wait(), 0u);
  }
  const std::string log = coretest::ReadHostFile(coretest::TraceLogPath());
  // One header, from whichever program wrote first.
  EXPECT_EQ(log.rfind("-v.95.19.0", 0), 0u);
  // The search starts behind the first character, so it finds a second header but not the one at
  // the start.
  EXPECT_EQ(log.find("-v.", 1), std::string::npos);
  // The next number expected of each writer, starting at 0. The writers may interleave in any
  // order, but each one's own lines must come complete and in sequence: after "A 0" and "B 0", "A
  // 1" is right and "A 2" means a lost line.
  std::map<char, int> next;
  for (const std::string& text : coretest::TraceTexts()) {
    const char tag = text[0];
    ASSERT_TRUE(tag == 'A' || tag == 'B' || tag == 'T') << text;
    EXPECT_EQ(text, std::string(1, tag) + " " + std::to_string(next[tag]));
    ++next[tag];
  }
  EXPECT_EQ(next['A'], kLines);
  EXPECT_EQ(next['B'], kLines);
  EXPECT_EQ(next['T'], kLines);
}

TEST_F(ProcessTest, ALineIsDroppedWhileAnotherProgramHoldsTheLogFile) {
  coretest::EnableTrace(1);
  coretest::RemoveLogs();
  Helper holder(u"holdlogmutex");
  DWORD held = 0;
  ASSERT_TRUE(WaitFor(u"Held", &held));
  TraceLog::Log(u"dropped", 1);
  // The lost line is reported on the logging queue, not in the trace log, whose only text at the
  // end is the line written after the holder has gone.
  EXPECT_NE(m_queue.DrainText().find("!!!!! MVException(-1, "), std::string::npos);
  Release();
  EXPECT_EQ(holder.Wait(), 0u);
  TraceLog::Log(u"written", 1);
  EXPECT_EQ(coretest::TraceTexts(), std::vector<std::string>{"written"});
}

TEST_F(ProcessTest, TheLoggingProgramIsStartedOnceAndWaitedFor) {
  // The helper's binary under the logging program's name stands in for it and counts its starts in
  // "LoggerStarts".
  Install("MvLogger.exe");
  {
    Helper starter(u"startlogger");
    EXPECT_EQ(starter.Wait(), 0u);
  }
  DWORD starts = 0;
  DWORD elapsed = 0;
  ASSERT_TRUE(WaitFor(u"LoggerStarts", &starts));
  EXPECT_EQ(starts, 1u);
  ASSERT_TRUE(m_report.GetDword(u"Elapsed", &elapsed));
  EXPECT_LT(elapsed, kLoggerStartWaitMs) << "the probing stops once the logger holds its mutex";

  // Running already: one probe, no second start.
  {
    Helper again(u"startlogger");
    EXPECT_EQ(again.Wait(), 0u);
  }
  ASSERT_TRUE(m_report.GetDword(u"LoggerStarts", &starts));
  EXPECT_EQ(starts, 1u);

  // "***exit***" ends it, and its mutex is free again for a probe.
  SendToLogger(kLoggerExit, true, true);
  // The logging program ends in its own time, so new probes are made, up to 500 with 20 ms between
  // them, until one gets the mutex.
  for (int i = 0; i < 500; ++i) {
    Helper probe(u"probe");
    probe.Wait();
    // WAIT_OBJECT_0 is 0, so a zero start value would make a missing report look like success.
    DWORD result = WAIT_TIMEOUT;
    if (m_report.GetDword(u"ProbeResult", &result) && result == WAIT_OBJECT_0) break;
    Sleep(20);
  }
  DWORD result = WAIT_TIMEOUT;
  ASSERT_TRUE(m_report.GetDword(u"ProbeResult", &result));
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(ProcessTest, AProgramOutsideTheInstallFolderStartsTheInstalledLoggingProgram) {
  // The card launcher runs from the card's autorun folder; the logging
  // program is found in the install folder the folder locator checks.
  Install("MvLogger.exe");
  // The program, the data file and the two registry paths together make up the install that the
  // folder locator is to find. The card's folder gets only autorun.exe, so a search beside the
  // running program would find no logging program.
  Install("Mirevo.exe");
  const std::filesystem::path data = coretest::HostPath(u"\\Program Files\\Mirevo\\data");
  std::filesystem::create_directories(data);
  std::ofstream(data / "widgets.xml") << "<subscriptions/>";
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  product.SetString(u"PATH", u"\\Program Files\\Mirevo");
  product.SetString(u"DATAPATH", u"\\Program Files\\Mirevo");
  const std::filesystem::path autorun = coretest::HostPath(u"\\Storage Card\\2577");
  std::filesystem::create_directories(autorun);
  std::filesystem::copy_file(CORE_HELPER_BINARY, autorun / "autorun.exe",
                             std::filesystem::copy_options::overwrite_existing);

  {
    Helper launcher(u"startlogger", u"\\Storage Card\\2577\\autorun.exe");
    EXPECT_EQ(launcher.Wait(), 0u);
  }
  DWORD starts = 0;
  ASSERT_TRUE(WaitFor(u"LoggerStarts", &starts));
  EXPECT_EQ(starts, 1u);
  SendToLogger(kLoggerExit, true, true);
}

TEST_F(ProcessTest, ProbingNeverKeepsTheLoggingMutex) {
  StartLoggerProcess(0);  // this test program has no logging program beside it
  // The probe has to be another program: a mutex can be taken again by the thread that owns it, so
  // a second try from here would succeed even if the first had kept it.
  Helper probe(u"probe");
  EXPECT_EQ(probe.Wait(), 0u);
  DWORD result = WAIT_TIMEOUT;
  ASSERT_TRUE(m_report.GetDword(u"ProbeResult", &result));
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(ProcessTest, AWorkerCrashEndsTheProgramWithItsReport) {
  Helper crashing(u"crash");
  EXPECT_EQ(crashing.Wait(), 42u);
  // Read only after the helper has ended, when all it sent is in the queue. The exception report
  // must come first, and c0000005 is the code of an access violation.
  const std::string text = m_queue.DrainText();
  EXPECT_EQ(text.rfind("!!!!! CQueryThread Structured Exception:\nCode = c0000005\n"
                       "__EXCEPTION RECORD__\nFlags = 0\n",
                       0),
            0u)
      << text;
  const size_t dump = text.find("!!!!! Scoper stack dump for thread ");
  ASSERT_NE(dump, std::string::npos) << text;
  // Searching from the dump's heading also checks the order: the innermost scope comes first, then
  // the thread procedure, and the flush and save commands follow the whole dump.
  EXPECT_NE(text.find("CrashingWorker::Run(): , -1\r\nCQueryThread::ThreadProc(): , -1\r\n\r\n"
                      "***flush***\r\n***save***\r\n",
                      dump),
            std::string::npos)
      << text;
}

}  // namespace
