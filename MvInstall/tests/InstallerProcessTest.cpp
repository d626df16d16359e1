// The installer as the main program starts it: the product installed on a
// test device through the device tool, an update staged in the program's
// update folder as the sync service stages one, the product's programs
// running, and what the installer's screen, the program folder, the
// registry and the logs show afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ProductDevice.h"
#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "sync/InstallJournal.h"
#include "sync/system_update.h"

namespace {

using namespace auxtest;
namespace fs = std::filesystem;

constexpr const char16_t* kProgramFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kUpdateFolder = u"\\Program Files\\Mirevo\\update";
constexpr const char16_t* kInstaller = u"\\Program Files\\Mirevo\\MvInstall.exe";
constexpr const char16_t* kStagedInstaller = u"\\Program Files\\Mirevo\\update\\MvInstall.exe";
constexpr const char16_t* kMainProgram = u"\\Program Files\\Mirevo\\Mirevo.exe";
constexpr const char16_t* kService = u"\\Program Files\\Mirevo\\MvSyncSvc.exe";
constexpr const char16_t* kLogger = u"\\Program Files\\Mirevo\\MvLogger.exe";
constexpr const char16_t* kStandInKeyPath = u"Software\\MvInstallStandIn";
constexpr const char16_t* kVersionsKey = u"Software\\VeltraGroup\\Mirevo\\Versions";
// What the staged programs carry after their code, to tell them from the
// installed ones.
constexpr const char* kNewBuildMark = "\n#update 2\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Runs(const char16_t* name) { return FindProcessByName(name) != 0; }

// Everything waiting in the logging queue, read through a handle the test
// opened before the installer ran (so that what it wrote stays).
class LoggingQueueReader {
 public:
  LoggingQueueReader() {
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof options;
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.cbMaxMessage = 400;
    options.bReadAccess = TRUE;
    m_queue = CreateMsgQueue(u"Mirevo_LoggingQueue", &options);
  }
  ~LoggingQueueReader() {
    if (m_queue != nullptr) CloseMsgQueue(m_queue);
  }
  std::string Drain() {
    std::string text;
    char buffer[400];
    DWORD read = 0;
    DWORD flags = 0;
    while (ReadMsgQueue(m_queue, buffer, sizeof buffer, &read, 0, &flags))
      text.append(buffer, read);
    return text;
  }

 private:
  HANDLE m_queue;
};

class InstallerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"MvInstall.exe", "MvSyncSvc.exe"}) {
      fs::copy_file(fs::path(std::getenv("MV_BIN_DIR")) / name, device_.stage() / name);
    }
    fs::copy_file(MVINSTALL_STANDIN_MAIN_PATH, device_.stage() / "Mirevo.exe",
                  fs::copy_options::overwrite_existing);
    const ToolResult installed = device_.Install(kProgramFolder);
    ASSERT_EQ(installed.code, 0) << installed.out;
    device_.AddDataFolder(kProgramFolder);
    // The product has run before: its logs folder is there.
    fs::create_directories(device_.Host(kProgramFolder) / "data" / "logs");
    RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
    product.SetDword(u"LOGLEVEL", 2);
  }

  fs::path Program(const std::string& name) const { return device_.Host(kProgramFolder) / name; }
  fs::path Staged(const std::string& name) const { return device_.Host(kUpdateFolder) / name; }

  // An update as the sync service stages it: new program files, a new
  // config folder, a data folder with a new catalogue, the installer and
  // the release's versions.xml; UPDATE_STAGED set.
  void StageUpdate(const std::string& versions) {
    // Copied, so that the host lets it run like the installed one.
    fs::create_directories(Staged(""));
    fs::copy_file(MVINSTALL_STANDIN_MAIN_PATH, Staged("Mirevo.exe"));
    std::ofstream(Staged("Mirevo.exe"), std::ios::binary | std::ios::app) << kNewBuildMark;
    fs::copy_file(Program("MvInstall.exe"), Staged("MvInstall.exe"));
    WriteFile(Staged("config/MVSettings.xml"), "<settings version=\"2\"/>");
    WriteFile(Staged("data/widgets.xml"), "<widgets version=\"2\"/>");
    WriteFile(Staged("versions.xml"), versions);
    RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
    product.SetDword(u"UPDATE_STAGED", 1);
  }

  static DWORD UpdateStaged() {
    return ReadCount(u"Software\\VeltraGroup\\Mirevo", u"UPDATE_STAGED");
  }

  // The soft keys of the installer's screen, as the device tool reads them.
  std::string SoftKeys() const {
    return device_.Tool({"ui"}, {"--class", "CeWnd:GENERIC", "softkeys"}).out;
  }
  // Waits for the outcome, which brings the OK key.
  bool WaitForOk() const {
    return WaitFor([this] { return SoftKeys().find("40082 \"OK\"") != std::string::npos; }, 30);
  }

  std::string Log(const char* name) const {
    return ReadFile(device_.Host(kProgramFolder) / "data" / "logs" / name);
  }

  static std::u16string StandInCommandLine() {
    std::u16string line;
    ReadString(kStandInKeyPath, u"CommandLine", line);
    return line;
  }

  ProductDevice device_;
};

TEST_F(InstallerProcessTest,
       StopsTheProductInstallsAndRecordsTheUpdateAndStartsTheMainProgramOnOk) {
  StageUpdate(
      "<mirevoversion><package name=\"Mirevo.exe\" version=\"0.96.5000\"/>"
      "<package name=\"MvInstall.exe\" version=\"0.96.5000\"/>"
      "<package name=\"config\" version=\"0.96.2\"/></mirevoversion>");
  // The user's content lives in the data folder the update merges into.
  WriteFile(Program("data/widgets/7/index.html"), "my page");
  WriteFile(Program("config/old-only.xml"), "old config file");

  // The product runs: the sync service, the logging program, and the main
  // program that started the installer and is still on its way out.
  HANDLE service = device_.Start(kService);
  HANDLE logger = device_.Start(kLogger);
  HANDLE main = device_.Start(kMainProgram);
  ASSERT_TRUE(service && logger && main);
  ASSERT_TRUE(WaitFor([] { return FindWindowW(u"CeWnd:GENERIC", u"Mirevo") != nullptr; }));
  ASSERT_TRUE(WaitFor([] {
    HANDLE taken = CreateMutexW(nullptr, FALSE, u"Mirevo_SyncProcessMutex");
    const bool held = taken != nullptr && WaitForSingleObject(taken, 0) == WAIT_TIMEOUT;
    if (taken != nullptr) {
      if (!held) ReleaseMutex(taken);
      CloseHandle(taken);
    }
    return held;
  }));

  // Crash text the logging program holds in its buffer, not yet written.
  SendToLogger("!!!!! a crash note from before the update", false, true);

  // The staged installer, as the main program starts a verified one.
  HANDLE installer = device_.Start(kStagedInstaller);
  ASSERT_NE(installer, nullptr);
  ASSERT_TRUE(WaitForOk()) << SoftKeys();

  // Every program of the product has ended.
  for (HANDLE process : {service, logger, main}) {
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(process);
  }
  // The service and the logging program were told to end, and did so by
  // themselves, rather than being cut off: the logging program wrote out
  // what it held.
  EXPECT_NE(Log("MVTraceLog.txt").find("MvSyncSvc::WinMain(): !!!!! exiting"), std::string::npos);
  EXPECT_NE(Log("MVTraceLog.txt").find("a crash note from before the update"), std::string::npos);

  // The new files are in place, the user's data is kept, nothing of the
  // old entries is left beside them, and the update folder keeps only
  // what the install skips.
  EXPECT_TRUE(EndsWith(ReadFile(Program("Mirevo.exe")), kNewBuildMark));
  EXPECT_EQ(ReadFile(Program("config/MVSettings.xml")), "<settings version=\"2\"/>");
  EXPECT_FALSE(fs::exists(Program("config/old-only.xml")));
  EXPECT_EQ(ReadFile(Program("data/widgets.xml")), "<widgets version=\"2\"/>");
  EXPECT_EQ(ReadFile(Program("data/widgets/7/index.html")), "my page");
  for (const auto& entry : fs::recursive_directory_iterator(device_.Host(kProgramFolder))) {
    EXPECT_EQ(entry.path().string().find(".mvbackup"), std::string::npos) << entry.path();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(device_.Host(kUpdateFolder))) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"MvInstall.exe", "versions.xml"}));

  // The versions are recorded, the rest of the installed ones kept, and no
  // update waits any more.
  std::u16string version;
  EXPECT_TRUE(ReadString(kVersionsKey, u"Mirevo.exe", version));
  EXPECT_EQ(version, u"0.96.5000");
  EXPECT_TRUE(ReadString(kVersionsKey, u"config", version));
  EXPECT_EQ(version, u"0.96.2");
  // The installer that ran is the one in both folders now.
  EXPECT_TRUE(ReadString(kVersionsKey, u"MvInstall.exe", version));
  EXPECT_EQ(version, u"0.96.5000");
  EXPECT_EQ(ReadFile(Program("MvInstall.exe")), ReadFile(Staged("MvInstall.exe")));
  EXPECT_TRUE(ReadString(kVersionsKey, u"MvSyncSvc.exe", version));
  EXPECT_EQ(UpdateStaged(), 0u);
  EXPECT_FALSE(fs::exists(Program("install.journal")));
  const std::string usage = Log("MVKeltoLog.txt");
  EXPECT_NE(usage.find(";;update system;;;succeeded"), std::string::npos) << usage;
  const std::string trace = Log("MVTraceLog.txt");
  EXPECT_NE(trace.find(";System Update Install started"), std::string::npos);
  EXPECT_NE(trace.find(";System Update Install completed successfully"), std::string::npos);

  // OK starts the new main program, telling it where it comes from.
  EXPECT_EQ(ReadCount(kStandInKeyPath, u"Starts"), 1u);
  ASSERT_EQ(device_.Tool({"ui"}, {"--class", "CeWnd:GENERIC", "softkey", "0"}).code, 0);
  ASSERT_EQ(WaitForSingleObject(installer, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  GetExitCodeProcess(installer, &code);
  CloseHandle(installer);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(WaitFor([] { return ReadCount(kStandInKeyPath, u"Starts") == 2; }));
  EXPECT_EQ(StandInCommandLine(), u"launched_from_installer");
}

// The main program's file held open by another program: the install cannot
// put the new one in place, and everything it had moved before (the config
// folder, the merged data) goes back.
TEST_F(InstallerProcessTest, AnUpdateThatCannotBePutInPlaceLeavesTheOldProductAndStaysStaged) {
  StageUpdate(
      "<mirevoversion><package name=\"Mirevo.exe\" version=\"0.96.5000\"/></mirevoversion>");
  WriteFile(Program("config/MVSettings.xml"), "old settings");
  WriteFile(Program("data/widgets.xml"), "old catalogue");
  const std::string oldMain = ReadFile(Program("Mirevo.exe"));
  std::u16string oldVersion;
  ASSERT_TRUE(ReadString(kVersionsKey, u"Mirevo.exe", oldVersion));
  HANDLE busy = CreateFileW(kMainProgram, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  LoggingQueueReader logging;

  HANDLE installer = device_.Start(kInstaller);
  ASSERT_NE(installer, nullptr);
  ASSERT_TRUE(WaitForOk()) << SoftKeys();
  CloseHandle(busy);
  // No logging program ran, so none was told to end: the text would have
  // waited in the queue for the next one to start.
  EXPECT_EQ(logging.Drain().find("***exit***"), std::string::npos);

  EXPECT_EQ(ReadFile(Program("Mirevo.exe")), oldMain);
  EXPECT_EQ(ReadFile(Program("config/MVSettings.xml")), "old settings");
  EXPECT_EQ(ReadFile(Program("data/widgets.xml")), "old catalogue");
  EXPECT_EQ(ReadFile(Staged("config/MVSettings.xml")), "<settings version=\"2\"/>");
  EXPECT_EQ(ReadFile(Staged("data/widgets.xml")), "<widgets version=\"2\"/>");
  EXPECT_TRUE(EndsWith(ReadFile(Staged("Mirevo.exe")), kNewBuildMark));
  EXPECT_EQ(UpdateStaged(), 1u);
  std::u16string version;
  EXPECT_TRUE(ReadString(kVersionsKey, u"Mirevo.exe", version));
  EXPECT_EQ(version, oldVersion);
  EXPECT_NE(Log("MVKeltoLog.txt").find(";;update system;;;failed"), std::string::npos);
  const std::string trace = Log("MVTraceLog.txt");
  EXPECT_NE(trace.find(";System Update Install failed"), std::string::npos);
  // No service ran, and none was started only to be told to exit.
  EXPECT_EQ(trace.find("MvSyncSvc::WinMain"), std::string::npos);
  EXPECT_FALSE(Runs(u"MvSyncSvc.exe"));

  // The OK is offered all the same, and brings the old main program back.
  ASSERT_EQ(device_.Tool({"ui"}, {"--class", "CeWnd:GENERIC", "softkey", "0"}).code, 0);
  ASSERT_EQ(WaitForSingleObject(installer, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(installer);
  EXPECT_TRUE(WaitFor([] { return ReadCount(kStandInKeyPath, u"Starts") == 1; }));
  EXPECT_EQ(StandInCommandLine(), u"launched_from_installer");
}

// The program folder's installer ran (the staged one was not verified): it
// cannot replace its own file, so the update waits for its installer until
// the next start of another program puts it in place with its version.
TEST_F(InstallerProcessTest, AnInstallerRunFromTheProgramFolderIsReplacedAtTheNextStart) {
  StageUpdate(
      "<mirevoversion><package name=\"Mirevo.exe\" version=\"0.96.5000\"/>"
      "<package name=\"MvInstall.exe\" version=\"0.96.5000\"/></mirevoversion>");
  std::ofstream(Staged("MvInstall.exe"), std::ios::binary | std::ios::app) << kNewBuildMark;
  const std::string oldInstaller = ReadFile(Program("MvInstall.exe"));
  std::u16string oldVersion;
  ASSERT_TRUE(ReadString(kVersionsKey, u"MvInstall.exe", oldVersion));

  HANDLE installer = device_.Start(kInstaller);
  ASSERT_NE(installer, nullptr);
  ASSERT_TRUE(WaitForOk()) << SoftKeys();
  EXPECT_TRUE(EndsWith(ReadFile(Program("Mirevo.exe")), kNewBuildMark));
  EXPECT_EQ(ReadFile(Program("MvInstall.exe")), oldInstaller);
  std::u16string version;
  EXPECT_TRUE(ReadString(kVersionsKey, u"Mirevo.exe", version));
  EXPECT_EQ(version, u"0.96.5000");
  EXPECT_TRUE(ReadString(kVersionsKey, u"MvInstall.exe", version));
  EXPECT_EQ(version, oldVersion);
  EXPECT_EQ(UpdateStaged(), 1u);
  EXPECT_TRUE(fs::exists(Program("install.journal")));
  EXPECT_NE(Log("MVTraceLog.txt").find(";System Update Install completed successfully"),
            std::string::npos);
  ASSERT_EQ(device_.Tool({"ui"}, {"--class", "CeWnd:GENERIC", "softkey", "0"}).code, 0);
  ASSERT_EQ(WaitForSingleObject(installer, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(installer);

  HANDLE logger = device_.Start(kLogger);
  ASSERT_NE(logger, nullptr);
  EXPECT_TRUE(WaitFor([this] { return !fs::exists(Program("install.journal")); }));
  EXPECT_TRUE(EndsWith(ReadFile(Program("MvInstall.exe")), kNewBuildMark));
  EXPECT_TRUE(ReadString(kVersionsKey, u"MvInstall.exe", version));
  EXPECT_EQ(version, u"0.96.5000");
  EXPECT_EQ(UpdateStaged(), 0u);
  TerminateProcess(logger, 0);
  WaitForSingleObject(logger, 10000);
  CloseHandle(logger);
}

// An install cut off with the new config in place and the old data still
// there is undone by whichever of the product's programs starts first.
TEST_F(InstallerProcessTest, AnInstallCutOffIsUndoneByWhicheverProgramStartsNext) {
  struct CutOff {};
  // After the config folder went in, before the data is merged.
  InstallJournal::SetStepHook(+[](int step) {
    if (step == 3) throw CutOff{};
  });
  struct Case {
    const char* program;
    const char16_t* commandLine;
  };
  const Case cases[] = {{"MvSyncSvc.exe", u""},
                        {"MvLogger.exe", u""},
                        {"autorun.exe", u""},
                        {"MvInstall.exe", u"restart_mirevo"},
                        {"Mirevo.exe", u""}};
  StageUpdate("<mirevoversion/>");
  WriteFile(Program("config/MVSettings.xml"), "old settings");
  WriteFile(Program("data/widgets.xml"), "old catalogue");
  // The real main program in place of the stand-in.
  fs::copy_file(fs::path(std::getenv("MV_BIN_DIR")) / "Mirevo.exe", Program("Mirevo.exe"),
                fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // Only the program of the case may put it right: the others that would
    // are out of reach.
    for (const char* other : {"MvSyncSvc.exe", "MvLogger.exe"}) {
      if (std::string(other) != c.program)
        fs::rename(Program(other), Program(other + std::string(".off")));
    }
    EXPECT_THROW(system_update::InstallUpdates(), CutOff);
    ASSERT_EQ(ReadFile(Program("config/MVSettings.xml")), "<settings version=\"2\"/>");
    ASSERT_TRUE(fs::exists(Program("install.journal")));

    const std::u16string program = std::u16string(kProgramFolder) + u"\\" +
                                   std::u16string(c.program, c.program + std::strlen(c.program));
    HANDLE started = device_.Start(program, c.commandLine);
    ASSERT_NE(started, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(Program("install.journal")); }));
    EXPECT_EQ(ReadFile(Program("config/MVSettings.xml")), "old settings");
    EXPECT_EQ(ReadFile(Program("data/widgets.xml")), "old catalogue");
    EXPECT_EQ(ReadFile(Staged("config/MVSettings.xml")), "<settings version=\"2\"/>");
    EXPECT_FALSE(fs::exists(Program("config.mvbackup")));
    TerminateProcess(started, 0);
    WaitForSingleObject(started, 10000);
    CloseHandle(started);
    for (const char* other : {"MvSyncSvc.exe", "MvLogger.exe"}) {
      if (std::string(other) != c.program)
        fs::rename(Program(other + std::string(".off")), Program(other));
    }
  }
  InstallJournal::SetStepHook(nullptr);
}

TEST_F(InstallerProcessTest, RestartInAnyCaseOnlyStartsTheMainProgramAgain) {
  StageUpdate("<mirevoversion/>");
  EXPECT_EQ(device_.Run(kInstaller, u"RESTART_MIREVO"), 1);
  EXPECT_TRUE(WaitFor([] { return ReadCount(kStandInKeyPath, u"Starts") == 1; }));
  EXPECT_EQ(StandInCommandLine(), u"launched_from_installer");
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"MvInstall"), nullptr);
  // Nothing was installed.
  EXPECT_TRUE(fs::exists(Staged("Mirevo.exe")));
  EXPECT_EQ(UpdateStaged(), 1u);
}

TEST_F(InstallerProcessTest, ASecondInstallerBringsTheFirstToTheFrontAndEnds) {
  HANDLE first = device_.Start(kInstaller);
  ASSERT_NE(first, nullptr);
  // The screen is created before it is shown, and showing it brings it to
  // the front: wait for that, or it could come up over the main program.
  ASSERT_TRUE(WaitFor([] {
    const HWND front = GetForegroundWindow();
    return front != nullptr && front == FindWindowW(u"CeWnd:GENERIC", u"MvInstall");
  }));
  const HWND screen = FindWindowW(u"CeWnd:GENERIC", u"MvInstall");
  // Its sequence ends the product's programs: let it finish first, or it
  // could end the main program before that comes to the front.
  ASSERT_TRUE(WaitForOk()) << SoftKeys();
  // The main program's window, titled otherwise, is in front.
  HANDLE main = device_.Start(kMainProgram);
  ASSERT_TRUE(WaitFor([] {
    const HWND front = GetForegroundWindow();
    return front != nullptr && front == FindWindowW(u"CeWnd:GENERIC", u"Mirevo");
  }));

  EXPECT_EQ(device_.Run(kInstaller, u""), 1);
  EXPECT_TRUE(WaitFor([screen] { return GetForegroundWindow() == screen; }));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  for (HANDLE process : {first, main}) {
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

}  // namespace
