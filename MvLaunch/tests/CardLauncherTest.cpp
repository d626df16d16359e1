// The card launcher as the device's shell runs it: the product installed on
// a storage card through the device tool, the card inserted and removed, and
// what the main program (a stand-in), the sync service's queue and the
// logging queue saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProductDevice.h"
#include "ce/windows.h"
#include "core/ProcessUtils.h"

namespace {

using namespace auxtest;

constexpr const char16_t* kCardMainProgram = u"\\Storage Card\\Program Files\\Mirevo\\Mirevo.exe";

HWND MainWindow() { return FindWindowW(u"CeWnd:GENERIC", nullptr); }
bool MainRuns() { return FindProcessByName(u"Mirevo.exe") != 0; }

// The read end of a queue, opened before the launcher runs so that what it
// writes stays until the test reads it.
class QueueReader {
 public:
  QueueReader(const WCHAR* name, DWORD messageBytes) : m_bytes(messageBytes) {
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof options;
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.cbMaxMessage = messageBytes;
    options.bReadAccess = TRUE;
    m_queue = CreateMsgQueue(name, &options);
  }
  ~QueueReader() {
    if (m_queue != nullptr) CloseMsgQueue(m_queue);
  }
  std::vector<std::string> Drain() {
    std::vector<std::string> messages;
    std::string buffer(m_bytes, '\0');
    DWORD read = 0;
    DWORD flags = 0;
    while (ReadMsgQueue(m_queue, buffer.data(), m_bytes, &read, 0, &flags)) {
      messages.push_back(buffer.substr(0, read).c_str());  // a command's terminator too
    }
    return messages;
  }

 private:
  HANDLE m_queue;
  DWORD m_bytes;
};

class CardLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.Tool({"card", "insert"}).code, 0);
    const ToolResult installed = device_.Install(kCardFolder);
    ASSERT_EQ(installed.code, 0) << installed.out;
    ASSERT_TRUE(std::filesystem::exists(device_.Host(kCardAutorun)));
    // Nothing more: what the install puts on the card is all the product
    // needs to be found there.
  }

  ProductDevice device_;
};

TEST_F(CardLauncherTest, InsertStartsTheMainProgramAndLaterOnlyBringsItToTheFront) {
  ASSERT_EQ(device_.Tool({"card", "remove"}).code, 0);
  ASSERT_EQ(device_.Tool({"card", "insert"}).code, 0);
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }));
  const HWND main = MainWindow();

  // Another program's window takes the front.
  std::filesystem::copy_file(STANDIN_MAIN_PATH, device_.Host(u"\\Other.exe"));
  HANDLE other = device_.Start(u"\\Other.exe", u"other");
  ASSERT_NE(other, nullptr);
  CloseHandle(other);
  ASSERT_TRUE(WaitFor([] {
    const HWND front = GetForegroundWindow();
    return front != nullptr && front == FindWindowW(u"OtherWnd", nullptr);
  }));

  EXPECT_EQ(device_.Run(kCardAutorun, u"install"), 1);
  EXPECT_EQ(GetForegroundWindow(), main);
  EXPECT_EQ(ReadCount(kStandInKey, u"Starts"), 1u);
}

TEST_F(CardLauncherTest, OnlyTheWholeWordInstallInAnyCaseStartsTheMainProgram) {
  const struct {
    const char16_t* line;
    bool starts;
  } cases[] = {
      {u"install now", false}, {u"", false},       {u"installer", false},
      {u"Install", true},      {u"INSTALL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    EXPECT_EQ(device_.Run(kCardAutorun, c.line), 1);
    EXPECT_EQ(MainRuns(), c.starts);
    while (DWORD id = FindProcessByName(u"Mirevo.exe")) {
      KillProcess(id);
      WaitFor([id] { return FindProcessByName(u"Mirevo.exe") != id; });
    }
  }
}

TEST_F(CardLauncherTest, InstallWithoutAnInstalledProgramStartsNothing) {
  std::filesystem::remove(device_.Host(kCardMainProgram));
  EXPECT_EQ(device_.Run(kCardAutorun, u"install"), 1);
  EXPECT_FALSE(MainRuns());
}

TEST_F(CardLauncherTest, RemovalEndsTheServiceAndTheLoggerBeforeTheMainProgramCloses) {
  HANDLE main = device_.Start(kCardMainProgram);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }));
  // The test plays the running sync service and logging program.
  HANDLE service = CreateMutexW(nullptr, TRUE, u"Mirevo_SyncProcessMutex");
  HANDLE logger = CreateMutexW(nullptr, TRUE, u"Mirevo_LoggingProcessMutex");
  QueueReader commands(u"Mirevo_SyncProcessIncomingQueue", 256);
  QueueReader logging(u"Mirevo_LoggingQueue", 400);

  ASSERT_EQ(device_.Tool({"card", "remove"}).code, 0);
  EXPECT_EQ(WaitForSingleObject(main, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(main);

  // What the main window found waiting when it was told to close.
  std::u16string atClose;
  ASSERT_TRUE(ReadString(kStandInKey, u"AtClose", atClose));
  const std::string exit = Narrow(atClose);
  EXPECT_EQ(exit.rfind("<cmd>Exit<objid>0x0</objid><rspqueue>Mirevo_SyncLibResponseQueue-", 0), 0u)
      << exit;
  EXPECT_NE(exit.find("</rspqueue><clientid>4</clientid></cmd>\n"), std::string::npos) << exit;
  EXPECT_EQ(exit.find('\n'), exit.size() - 1) << "one command only: " << exit;

  // The client closed its reply queue with the service afterwards.
  const std::vector<std::string> later = commands.Drain();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].rfind("<cmd>CloseQueue<", 0), 0u) << later[0];

  std::string logged;
  for (const std::string& piece : logging.Drain()) logged += piece;
  EXPECT_EQ(logged, "!!!!! Storage card removed\r\n\r\n***exit***\r\n");
  CloseHandle(logger);
  CloseHandle(service);
}

// The card and the program folder on it are gone when the shell runs the
// launcher: with no service running nothing may need the folder, and the
// main window must still be told.
TEST_F(CardLauncherTest, RemovalWithoutServiceOrProgramFolderStillClosesTheMainProgram) {
  HANDLE main = device_.Start(kCardMainProgram);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(WaitFor([] { return MainWindow() != nullptr; }));
  std::filesystem::remove(device_.Host(kCardMainProgram));
  QueueReader commands(u"Mirevo_SyncProcessIncomingQueue", 256);
  QueueReader logging(u"Mirevo_LoggingQueue", 400);

  ASSERT_EQ(device_.Tool({"card", "remove"}).code, 0);
  EXPECT_EQ(WaitForSingleObject(main, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(main);

  std::u16string atClose = u"unset";
  ASSERT_TRUE(ReadString(kStandInKey, u"AtClose", atClose));
  EXPECT_EQ(atClose, u"");
  EXPECT_TRUE(commands.Drain().empty());
  std::string logged;
  for (const std::string& piece : logging.Drain()) logged += piece;
  EXPECT_EQ(logged, "!!!!! Storage card removed\r\n\r\n***exit***\r\n");
}

}  // namespace
