// Programs of the device: starting them, what they are told, their ends,
// finding and ending them, and the launch registrations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <string>

#include "TestDevice.h"
#include "ce/crt.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/notify.h"
#include "ce/process.h"
#include "ce/seh.h"
#include "ce/synch.h"
#include "ce/tlhelp32.h"
#include "kernel/Launches.h"

namespace {

using ce::test::TestDevice;
using ce::test::U16;
using ce::test::U8;

// Gives each test a device with the probe installed and a queue the probe reports to. The probe's
// orders travel in environment variables, which a started program inherits, so they must be set
// before the start.
class Processes : public ::testing::Test {
 protected:
  Processes() {
    probe_ = device_.InstallProbe();
    // Reading end of the queue; 1024 bytes is also the size of the buffer in Report().
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 1024, TRUE};
    report_ = CreateMsgQueue(u"report", &options);
    setenv("PROBE_REPORT", "report", 1);
  }
  ~Processes() override {
    // The environment belongs to the whole test process, so what is left here would steer probes
    // of later tests.
    for (const char* name : {"PROBE_REPORT", "PROBE_SCRIPT", "PROBE_AT_START", "PROBE_AT_EXIT"}) {
      unsetenv(name);
    }
    CloseMsgQueue(report_);
  }

  // Starts the probe with a script; false with the last error on failure.
  bool Start(const std::string& script, PROCESS_INFORMATION& started, const WCHAR* image = nullptr,
             std::u16string commandLine = u"") {
    // The script stays set after the start, until the next call replaces it or the fixture goes.
    setenv("PROBE_SCRIPT", script.c_str(), 1);
    // CreateProcessW wants a command line it may write to, which is why the string is taken by
    // value. Without an image the installed probe is started.
    return CreateProcessW(image ? image : probe_.c_str(), commandLine.data(), nullptr, nullptr,
                          FALSE, 0, nullptr, nullptr, nullptr, &started);
  }

  // Takes one message off the queue. Besides reading what a probe said, tests call it to wait
  // until the probe has got that far.
  std::string Report(DWORD ms = 5000) {
    char buffer[1024];
    DWORD read = 0, flags = 0;
    if (!ReadMsgQueue(report_, buffer, sizeof buffer, &read, ms, &flags)) return "<none>";
    return std::string(buffer, read);
  }

  // Waits for the end, returns the exit code and closes both handles, so a test must be done with
  // them before calling this.
  static DWORD EndOf(const PROCESS_INFORMATION& started) {
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return code;
  }

  TestDevice device_;
  std::u16string probe_;
  HANDLE report_ = nullptr;
};

TEST_F(Processes, TheChildGetsTheRawCommandLineAndItsDevicePath) {
  PROCESS_INFORMATION started{};
  const std::u16string line = u"  \"quoted arg\"  x\\y  RESTART_mirevo ";
  // The image has no extension and its own mix of case. The child sees the path as given here with
  // .exe added, and the command line with every space and quote kept.
  ASSERT_TRUE(Start("identity", started, u"\\program files\\MIREVO\\KernelProbe", line));
  EXPECT_EQ(Report(), U8(line) + "|\\program files\\MIREVO\\KernelProbe.exe|" +
                          std::to_string(started.dwProcessId));
  EXPECT_EQ(started.dwThreadId, started.dwProcessId);
  EXPECT_EQ(EndOf(started), 0u);

  // Without an application name the first word of the command line is the program.
  std::u16string whole = u"\"" + probe_ + u"\" install";
  setenv("PROBE_SCRIPT", "identity", 1);
  ASSERT_TRUE(CreateProcessW(nullptr, whole.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &started));
  EXPECT_EQ(Report().substr(0, 8), "install|");
  EndOf(started);
}

TEST_F(Processes, StartFailuresSayWhy) {
  std::filesystem::create_directories(device_.root() / "fs" / "Folder.exe");
  { std::ofstream(device_.root() / "fs" / "Notes.exe") << "not a program\n"; }
  // A missing file and a missing folder are told apart, and ".." in a path is refused as a bad
  // name. A folder named like a program is denied, and a text file is not a valid program.
  struct Case {
    const WCHAR* image;
    DWORD error;
  } cases[] = {
      {u"\\Program Files\\Mirevo\\Missing.exe", ERROR_FILE_NOT_FOUND},
      {u"\\No Such Folder\\KernelProbe.exe", ERROR_PATH_NOT_FOUND},
      {u"\\Program Files\\..\\KernelProbe.exe", ERROR_INVALID_NAME},
      {u"\\Folder.exe", ERROR_ACCESS_DENIED},
      {u"\\Notes.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    PROCESS_INFORMATION started{};
    // Cleared first, so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(Start("", started, c.image)) << U8(c.image);
    EXPECT_EQ(GetLastError(), c.error) << U8(c.image);
  }
}

// A program the device wrote itself, as an update download does, runs like
// an installed one.
TEST_F(Processes, AProgramWrittenOnTheDeviceRuns) {
  HANDLE in = CreateFileW(probe_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  HANDLE out = CreateFileW(u"\\Written.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  std::vector<char> buffer(1 << 16);
  DWORD read = 0, written = 0;
  // Copies in pieces of 64 KB. The end of the file is a successful read of zero bytes, hence the
  // second condition.
  while (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read) {
    ASSERT_TRUE(WriteFile(out, buffer.data(), read, &written, nullptr));
  }
  CloseHandle(in);
  // This handle was opened without sharing, so it is closed before the file is started.
  CloseHandle(out);

  PROCESS_INFORMATION started{};
  ASSERT_TRUE(Start("identity", started, u"\\Written.exe")) << GetLastError();
  EXPECT_NE(Report().find("|\\Written.exe|"), std::string::npos);
  EXPECT_EQ(EndOf(started), 0u);
}

TEST_F(Processes, ExitCodesKeepTheirThirtyTwoBits) {
  // A host exit status keeps 8 bits, which would turn 300 into 44. The codes of unhandled
  // exceptions need the full 32 bits.
  struct Case {
    const char* script;
    DWORD code;
  } cases[] = {
      {"return 0", 0},
      {"return 300", 300},
      {"exit 0x1234", 0x1234},
      {"seh segv", EXCEPTION_ACCESS_VIOLATION},
      {"seh div", EXCEPTION_INT_DIVIDE_BY_ZERO},
  };
  for (const Case& c : cases) {
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(Start(c.script, started));
    EXPECT_EQ(EndOf(started), c.code) << c.script;
  }
}

// Returns the id of the first program with this name in any case, or 0 when there is none or no
// snapshot can be made.
DWORD FindProcessByName(const WCHAR* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  // The caller states the entry's size before the first call; a size that is too small is refused,
  // as the next test shows with 560.
  entry.dwSize = 564;
  DWORD found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && !found;
       more = Process32Next(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseToolhelp32Snapshot(snapshot);
  return found;
}

TEST_F(Processes, ToolHelpListsOnlyTheDevicesProgramsByName) {
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(Start("identity;sleep 20000", started));
  // Waits until the probe has reported, so it is surely running when the list is taken.
  Report();
  EXPECT_EQ(FindProcessByName(u"kernelprobe.EXE"), started.dwProcessId);
  EXPECT_EQ(FindProcessByName(u"MvSyncSvc.exe"), 0u);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = 560;
  EXPECT_FALSE(Process32First(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  entry.dwSize = sizeof entry;
  int listed = 0;
  // The walk must find exactly the one probe: the test itself is a host program and appears just
  // as its parent. Running off the end leaves ERROR_NO_MORE_FILES behind.
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    ++listed;
    EXPECT_NE(entry.th32ProcessID, GetCurrentProcessId());  // a host program
    EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
  }
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseToolhelp32Snapshot(snapshot);
  // Ends the probe now instead of waiting out its 20 seconds.
  TerminateProcess(started.hProcess, 0);
  EndOf(started);
}

TEST_F(Processes, OnlyTheDevicesProgramsCanBeOpenedAndEnded) {
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(Start("sleep 20000", started));
  // A second handle to the same process, besides the one from the start. Both must show the same
  // end.
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, started.dwProcessId);
  ASSERT_NE(process, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_TRUE(TerminateProcess(process, 77));
  EXPECT_EQ(FindProcessByName(u"KernelProbe.exe"), 0u);  // gone by the time it returns
  // A wait of zero succeeds at once, because TerminateProcess returns after the program has gone.
  EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 77u);
  SetLastError(0);
  // A program that has ended cannot be ended again, and its exit code stays 77 rather than
  // becoming 1.
  EXPECT_FALSE(TerminateProcess(process, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(process);
  EXPECT_EQ(EndOf(started), 77u);

  // The test, its parent and process 1 all exist on the host, yet they are answered like ids that
  // do not exist.
  for (DWORD host : {GetCurrentProcessId(), static_cast<DWORD>(getppid()), 1u}) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, host), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(Processes, StaticObjectsUseTheLayerBeforeAndAfterWinMain) {
  // Names a mutex that a static object of the probe takes before WinMain. The second variable has
  // another one report as the program exits.
  setenv("PROBE_AT_START", "early", 1);
  setenv("PROBE_AT_EXIT", "report", 1);
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(Start("identity;sleep 20000", started));
  Report();
  HANDLE early = CreateMutexW(nullptr, FALSE, u"early");
  // The probe owns the mutex and is still asleep, so a wait of zero has to time out.
  EXPECT_EQ(WaitForSingleObject(early, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(early);
  TerminateProcess(started.hProcess, 0);
  EndOf(started);

  // This script reports nothing itself, so the message read afterwards comes from the object that
  // runs at exit.
  ASSERT_TRUE(Start("return 3", started));
  EXPECT_EQ(EndOf(started), 3u);
  EXPECT_EQ(Report(), "bye");
}

TEST_F(Processes, LaunchRegistrationsAreRecordedAndOutliveTheirProgram) {
  PROCESS_INFORMATION started{};
  // The probe registers a launch at a time and ends. The test adds two launches at events, which
  // makes the three counted below, listed in the order they were made.
  ASSERT_TRUE(Start("launch \\Program Files\\Mirevo\\MvSyncSvc.exe", started));
  EndOf(started);
  EXPECT_TRUE(
      CeRunAppAtEvent(u"\\Program Files\\Mirevo\\MvSyncSvc.exe", NOTIFICATION_EVENT_NET_CONNECT));
  EXPECT_TRUE(CeRunAppAtEvent(u"\\Windows\\Other.exe", NOTIFICATION_EVENT_WAKEUP));

  std::vector<ce::kernel::LaunchRegistration> launches;
  ASSERT_TRUE(ce::kernel::ListLaunchRegistrations(launches));
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_TRUE(launches[0].atTime);
  // The year and the hour are those the probe asked for; they survived its end.
  EXPECT_EQ(launches[0].time.wYear, 2030);
  EXPECT_EQ(launches[0].time.wHour, 12);
  EXPECT_EQ(launches[1].event, NOTIFICATION_EVENT_NET_CONNECT);

  // No time, or no event, clears the program's registrations of that kind,
  // whatever the case of its path.
  EXPECT_TRUE(CeRunAppAtTime(u"\\PROGRAM FILES\\mirevo\\mvsyncsvc.exe", nullptr));
  // The two calls clear one kind each, by time and by event. The registration of the other program
  // stays.
  EXPECT_TRUE(CeRunAppAtEvent(u"\\program files\\mirevo\\MvSyncSvc.exe", NOTIFICATION_EVENT_NONE));
  ASSERT_TRUE(ce::kernel::ListLaunchRegistrations(launches));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].application, u"\\Windows\\Other.exe");
  SetLastError(0);
  EXPECT_FALSE(CeRunAppAtTime(nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
