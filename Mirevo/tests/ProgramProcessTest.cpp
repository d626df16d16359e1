// Mirevo.exe as a program of a test device: its command lines, one running
// copy (found by its window, and kept one when two start at once), the
// card-removal message, the missing installation, and its exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "shell/UiRequests.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kMainProgram = u"\\Program Files\\Mirevo\\Mirevo.exe";
constexpr UINT kCardRemoved = 0x8042;

bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

fs::path SourceRoot() { return MIREVO_SOURCE_DIR; }

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page view needs no screen here.
    setenv("CE_HTMLVIEW_ENGINE", "fake", 1);
    device_ = std::make_unique<ce::test::TestDevice>();
    const fs::path folder = device_->root() / "fs" / "Program Files" / "Mirevo";
    fs::create_directories(folder / "data" / "logs");
    // CTest names the built programs' folder; run by hand, the build's own.
    const char* binDir = std::getenv("MV_BIN_DIR");
    const fs::path bin = binDir != nullptr ? binDir : MIREVO_BIN_DIR;
    for (const char* program : {"Mirevo.exe", "MvLogger.exe"}) {
      fs::copy_file(bin / program, folder / program);
    }
    const fs::path content = SourceRoot() / "devserver" / "content";
    fs::copy_file(content / "widgets.xml", folder / "data" / "widgets.xml");
    fs::copy(content / "widgets", folder / "data" / "widgets", fs::copy_options::recursive);
    std::ofstream(folder / "data" / "Mirevo_SubStatus") << "\"1\",\"101\"\r\n";
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.SetString(u"PATH", kFolder);
    key.SetString(u"DATAPATH", kFolder);
    key.SetString(u"FirstLaunch", u"N");
    key.SetString(u"Ver", u"0.95");
    key.SetDword(u"LOGLEVEL", 1);
    trace_ = folder / "data" / "logs" / "MVTraceLog.txt";
  }
  void TearDown() override {
    for (HANDLE process : started_) CloseHandle(process);
    device_.reset();
  }

  HANDLE Start(const std::u16string& commandLine = u"") {
    HANDLE process = StartAlone(commandLine);
    if (process != nullptr) started_.push_back(process);
    return process;
  }
  // Starts the program without keeping its handle for the end of the test.
  static HANDLE StartAlone(const std::u16string& commandLine = u"") {
    std::u16string line = commandLine;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(kMainProgram, line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, nullptr, &info)) {
      return nullptr;
    }
    CloseHandle(info.hThread);
    return info.hProcess;
  }
  // The exit code, or -1 when the program did not end in time.
  static int ExitCode(HANDLE process, DWORD waitMs = 30000) {
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
  }
  int Run(const std::u16string& commandLine) { return ExitCode(Start(commandLine)); }
  static HWND MainWindow() { return FindWindowW(u"CeWnd:GENERIC", u"Mirevo"); }
  // Starts the program and waits for its home window, the splash's successor.
  HANDLE StartAndWaitForHome() {
    HANDLE process = Start();
    if (process == nullptr) return nullptr;
    if (!WaitFor([] { return Ask("softkeys").find("Menu") != std::string::npos; })) return nullptr;
    return process;
  }
  static std::string Ask(const std::string& request) {
    std::string answer;
    ce::shell::AskUi("CeWnd:GENERIC", request, answer);
    return answer;
  }
  std::string Trace() const {
    std::ifstream file(trace_);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::unique_ptr<ce::test::TestDevice> device_;
  std::vector<HANDLE> started_;
  fs::path trace_;
};

TEST_F(ProgramProcessTest, UninstallOnlyEndsAndNoCommandStartsASecondCopy) {
  EXPECT_EQ(Run(u"uninstall"), 1);
  EXPECT_EQ(Run(u"UnInstall"), 1);
  EXPECT_EQ(MainWindow(), nullptr);
  EXPECT_EQ(Trace().find("Start App"), std::string::npos);

  HANDLE first = StartAndWaitForHome();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Run(u""), 1);
  EXPECT_EQ(Run(u"INSTALL"), 1);
  EXPECT_EQ(Run(u"install now"), 1);  // the normal start, which finds the first
  EXPECT_EQ(Run(u"uninstall"), 1);
  EXPECT_EQ(ExitCode(first, 0), -1);  // the first one runs on
  size_t starts = 0;
  const std::string trace = Trace();
  for (size_t at = trace.find("Start App"); at != std::string::npos;
       at = trace.find("Start App", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 1u);
}

// Two starts at once, however they fall, leave one program running: the
// other ends with 1 without starting. Each round kills the one that ran,
// which leaves its one-instance mark abandoned (kept here, so it outlives
// that program): the next round's starts take it over.
TEST_F(ProgramProcessTest, TwoStartsAtOnceLeaveOneProgramRunning) {
  HANDLE mark = CreateMutexW(nullptr, FALSE, u"Mirevo_MainProgramInstance");
  ASSERT_NE(mark, nullptr);
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    HANDLE both[2] = {};
    {
      std::thread other([&] { both[1] = StartAlone(); });
      both[0] = StartAlone();
      other.join();
    }
    ASSERT_NE(both[0], nullptr);
    ASSERT_NE(both[1], nullptr);
    started_.insert(started_.end(), std::begin(both), std::end(both));
    int ended = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
          for (int i : {0, 1}) {
            if (ExitCode(both[i], 0) != -1) ended = i;
          }
          return ended != -1;
        },
        60))
        << "round " << round << ": both run";
    EXPECT_EQ(ExitCode(both[ended], 0), 1) << round;
    HANDLE running = both[1 - ended];
    EXPECT_NE(MainWindow(), nullptr) << round;
    EXPECT_EQ(ExitCode(running, 0), -1) << round;
    TerminateProcess(running, 9);
    EXPECT_EQ(ExitCode(running), 9) << round;
  }
  size_t starts = 0;
  EXPECT_TRUE(WaitFor([&] {
    const std::string trace = Trace();
    starts = 0;
    for (size_t at = trace.find("Start App"); at != std::string::npos;
         at = trace.find("Start App", at + 1)) {
      ++starts;
    }
    return starts >= kRounds;
  }));
  EXPECT_EQ(starts, static_cast<size_t>(kRounds));
  CloseHandle(mark);
}

TEST_F(ProgramProcessTest, InstallBringsTheRunningProgramToTheFront) {
  HANDLE first = StartAndWaitForHome();
  ASSERT_NE(first, nullptr);
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  // Another program's window takes the front.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"OtherProgram";
  RegisterClassW(&wc);
  HWND other =
      CreateWindowExW(0, u"OtherProgram", u"Other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(Run(u"install"), 1);
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == main; }, 10));
  DestroyWindow(other);
}

TEST_F(ProgramProcessTest, TheCardRemovalMessageClosesTheProgram) {
  HANDLE process = StartAndWaitForHome();
  ASSERT_NE(process, nullptr);
  HWND main = MainWindow();
  // The launcher's send waits until the program has told the user.
  std::thread launcher([main] { SendMessageW(main, kCardRemoved, 0, 0); });
  EXPECT_TRUE(WaitFor([] { return Ask("softkeys").find("\"OK\"") != std::string::npos; }));
  Ask("softkey 0");
  launcher.join();
  EXPECT_EQ(ExitCode(process), 0);
  EXPECT_NE(Trace().find("Exit App"), std::string::npos);
}

TEST_F(ProgramProcessTest, WithoutItsFoldersTheProgramAsksForAReinstall) {
  fs::remove(device_->root() / "fs" / "Program Files" / "Mirevo" / "data" / "widgets.xml");
  HANDLE process = Start();
  ASSERT_NE(process, nullptr);
  std::string boxes;
  EXPECT_TRUE(WaitFor([&] {
    std::string answer;
    ce::shell::AskUi("", "boxes", answer);
    boxes = answer;
    return answer.find("Please reinstall Mirevo.") != std::string::npos;
  }));
  std::string answer;
  ce::shell::AskUi("", "answer 1", answer);
  EXPECT_EQ(ExitCode(process), 1);
}

}  // namespace
