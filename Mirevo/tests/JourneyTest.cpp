// A new user's first start of Mirevo.exe on a device where nothing was synced
// before, through the program's own screens and keys as a user goes: the
// product installed by the device tool, the sample server, the terms, the
// sign-in with the sample account, then either the first-use wizard
// (catalogue fetched for it, one widget subscribed, its final sync) or, with
// the wizard declined, Menu > Sync > All Widgets. Without a restart the home
// page then lists the synced categories, the update the sync found is
// offered, and a widget opens. A sync whose service is ended midway is
// reported as stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/ProcessUtils.h"
#include "core/RegistryKey.h"
#include "devserver/DevServer.h"
#include "shell/UiRequests.h"
#include "sync/SyncProtocol.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kMainProgram = u"\\Program Files\\Mirevo\\Mirevo.exe";
// Generous: every step waits on the program, the service and the server,
// which a loaded machine or a sanitized build slows.
constexpr int kStepSeconds = 60;

constexpr UINT kEnter = VK_RETURN;
constexpr UINT kTab = VK_TAB;
constexpr UINT kDown = VK_DOWN;
constexpr UINT kRight = VK_RIGHT;

// One top-level window as the program lists it.
struct Shown {
  std::string handle;
  std::string cls;
  std::string text;
};

std::string Ask(const std::string& request) {
  std::string answer;
  ce::shell::AskUi("", request, answer);
  return answer;
}

// The program's window in front: the first top-level window that is neither
// the shell's chrome nor a menu.
Shown Front() {
  std::istringstream lines(Ask("list"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" depth=0") == std::string::npos || line.find(" visible") == std::string::npos) {
      continue;
    }
    std::istringstream words(line);
    Shown shown;
    words >> shown.handle >> shown.cls;
    if (shown.cls == "MS_SIPBUTTON" || shown.cls == "HHTaskBar" || shown.cls == "menu_worker" ||
        shown.cls == "MenuPopup") {
      continue;
    }
    const size_t open = line.find('"');
    const size_t close = line.find('"', open + 1);
    if (open != std::string::npos && close != std::string::npos) {
      shown.text = line.substr(open + 1, close - open - 1);
    }
    return shown;
  }
  return {};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether the sync service holds its is-syncing mutex: the service ends a
// session a moment after it stores the session's result.
bool ServiceSyncing() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, sync_protocol::kIsSyncingMutexName);
  if (mutex == nullptr) return false;
  const DWORD taken = WaitForSingleObject(mutex, 0);
  const bool free = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  if (free) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return !free;
}

class JourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page view needs no screen here.
    setenv("CE_HTMLVIEW_ENGINE", "fake", 1);
    device_ = std::make_unique<ce::test::TestDevice>();
    server_ = std::make_unique<devserver::DevServer>(devserver::Options{
        .contentDir = devserver::DefaultContentDir(), .sessions = devserver::SessionPolicy::kNone});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;

    // The product as the device's installer puts it, and the deployment's
    // settings naming the server.
    const char* binDir = std::getenv("MV_BIN_DIR");
    const fs::path tool = fs::path(binDir != nullptr ? binDir : MIREVO_BIN_DIR) / "cedevice";
    const fs::path out = device_->root() / "install.out";
    ASSERT_EQ(ce::test::ExitCodeOf(ce::test::SpawnWithOutput(
                  {tool.string(), "install", device_->root().string()}, out)),
              0);
    product_ = device_->root() / "fs" / "Program Files" / "Mirevo";
    ASSERT_TRUE(fs::exists(product_ / "data" / "widgets.xml"));
    ASSERT_FALSE(fs::exists(product_ / "data" / "widgets"));
    fs::create_directories(product_ / "data" / "logs");
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetDword(u"LOGLEVEL", 2);
    const std::string base = server_->BaseUrl();
    std::ofstream(product_ / "config" / "MVSettings.xml")
        << "<veltra><setting><BaseURLWidgets>" << base << "</BaseURLWidgets><BaseURLAds>" << base
        << "</BaseURLAds><BaseURLSystemUpdate>" << base
        << "releases/current</BaseURLSystemUpdate><FallbackAccountEmail>guest@mirevo.invalid"
           "</FallbackAccountEmail><FallbackAccountPassword>guest</FallbackAccountPassword>"
           "</setting></veltra>";
  }
  void TearDown() override {
    if (process_ != nullptr) {
      TerminateProcess(process_, 0);
      CloseHandle(process_);
    }
    device_.reset();
    if (server_) server_->Stop();
  }

  // Starts the program as the user does, and goes through the first start:
  // the terms, then Options > Sign In with the sample account, which the
  // program signs in through the sync service before it asks about the
  // wizard.
  void StartAndSignIn() {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(kMainProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &info));
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    WaitForKeys("\"Accept\"");
    Press("softkey 0");
    WaitFor("the choice of account", [] { return Front().text == "My Account"; });
    Press("softkey 1");  // Options: Sign In is the first item
    WaitFor("the Options menu", [] { return Has(Ask("list"), "MenuPopup"); });
    Key(kEnter);
    WaitFor("the sign-in screen", [] { return Front().text == "Sign In"; });
    Press("type demo@mirevo.invalid");
    Key(kTab);
    Press("type demo");
    Press("softkey 0");  // Submit
    WaitForKeys("\"Yes\"");
  }

  // Menu > Sync > All Widgets, by keys, once the sign-in's session is over:
  // while the service still ends it, the Sync submenu offers its progress
  // screen first, and the keys below would miss. Sync is the second item;
  // in its submenu the two greyed items come first.
  void SyncAllWidgets() {
    WaitFor("the end of the sign-in's session", [] { return !ServiceSyncing(); });
    Press("softkey 1");
    WaitFor("the menu", [] { return Has(Ask("list"), "MenuPopup"); });
    Key(kDown);
    Key(kRight);
    Key(kDown);
    Key(kDown);
    Key(kEnter);
  }

  // After a sync of everything: the update the sync's check found is
  // offered (Cancel), and the home page lists the categories.
  std::string HomeAfterTheSync() {
    WaitFor("the offer of the update the sync found",
            [] { return Has(Ask("softkeys"), "\"Sync\"") && Has(Ask("softkeys"), "\"Cancel\""); });
    Press("softkey 1");
    WaitFor("the home page", [] { return Has(Ask("softkeys"), "\"Menu\""); });
    return Items();
  }

  // Opens the category at the home page's selection and its first widget;
  // the widget's id from the usage line the browser writes.
  void OpenWidget(const std::string& id) {
    Key(kEnter);
    WaitFor("the category's widgets", [] { return Has(Ask("list"), "\"QLVListCtrl\" "); });
    Key(kEnter);
    WaitFor("the widget in the browser", [this, id] {
      return Has(Ask("list"), "PIEHTML") && Has(Usage(), ";" + id + ";enter;");
    });
  }

  // Each soft key, key or text goes through the platform's input, as the
  // user's would.
  static void Press(const std::string& request) {
    const std::string answer = Ask(request);
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << request << ": " << answer;
  }
  static void Key(UINT vk) { Press("key " + std::to_string(vk)); }
  // The list views on screen.
  static std::string Items() { return Ask("items"); }

  void WaitFor(const std::string& what, const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "never came: " << what << "\n"
                      << Ask("list") << Ask("softkeys") << TraceTail();
        // Every later step would wait in vain too.
        throw std::runtime_error("a step of the journey never came");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void WaitForKeys(const std::string& key) {
    WaitFor("the soft key " + key, [key] { return Has(Ask("softkeys"), key); });
  }
  // Presses the left soft key on a page of the wizard and waits for the
  // next screen, which shows the soft key given.
  void Continue(const std::string& nextKey) {
    const std::string page = Front().handle;
    Press("softkey 0");
    WaitFor("the wizard's next screen, with " + nextKey,
            [&] { return Front().handle != page && Has(Ask("softkeys"), nextKey); });
  }

  std::string Usage() const { return ReadAll(product_ / "data" / "logs" / "MVKeltoLog.txt"); }
  std::string TraceTail() const {
    const std::string trace = ReadAll(product_ / "data" / "logs" / "MVTraceLog.txt");
    return trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
  }
  static std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // The widget's content came (a placeholder page is all a subscribed
  // widget has before).
  bool HasContent(const std::string& id) const {
    return fs::is_regular_file(product_ / "data" / "widgets" / id / "icon.png");
  }

  std::unique_ptr<ce::test::TestDevice> device_;
  std::unique_ptr<devserver::DevServer> server_;
  fs::path product_;
  HANDLE process_ = nullptr;
};

TEST_F(JourneyTest, TheWizardSubscribesAWidgetAndItsSyncShowsOnTheHomePage) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
  // Yes to the wizard: the catalogue comes first, so that its subscriptions
  // chapter has the categories to choose from.
  Press("softkey 0");
  WaitForKeys("\"Continue\"");
  EXPECT_TRUE(fs::exists(product_ / "support" / "graphics" / "categories" / "14" / "main.png"));
  for (int page = 1; page < 5; ++page) ASSERT_NO_FATAL_FAILURE(Continue("\"Continue\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Done\""));

  // The subscriptions screen: the categories in the account's order; Fun is
  // the third. Its only widget, Daily Quote, is subscribed in its detail.
  const std::string subscriptions = Front().handle;
  Key(kDown);
  Key(kDown);
  Key(kEnter);
  Key(kEnter);
  WaitForKeys("\"Subscribe\"");
  Press("softkey 0");
  WaitFor("the subscriptions screen", [&] { return Front().handle == subscriptions; });
  Press("softkey 0");  // Done: back to the categories
  Press("softkey 0");  // Done: the screen closes

  // Organize and the sync schedule, each kept as it is, then the final page.
  WaitFor("the organize chapter",
          [&] { return Front().handle != subscriptions && Has(Ask("softkeys"), "\"Exit\""); });
  ASSERT_NO_FATAL_FAILURE(Continue("\"Continue\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Drag\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Continue\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Continue\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Done\""));
  ASSERT_NO_FATAL_FAILURE(Continue("\"Sync Now\""));
  Press("softkey 0");

  const std::string home = HomeAfterTheSync();
  EXPECT_TRUE(Has(home, " 3 \"News\" \"Local\" \"Fun\"")) << home;
  for (const char* id : {"101", "102", "105"}) EXPECT_TRUE(HasContent(id)) << id;
  // Fun, two to the right, opens on Daily Quote.
  Key(kRight);
  Key(kRight);
  OpenWidget("105");
}

// Organize before the first catalogue shows the sponsor row alone; its Done
// leaves the account's order, on the device and on the server.
TEST_F(JourneyTest, WithTheWizardDeclinedOrganizeKeepsTheOrderAndSyncAllBringsTheWidgets) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
  Press("softkey 1");  // No to the wizard
  WaitFor("the home page", [] { return Has(Ask("softkeys"), "\"Menu\""); });
  EXPECT_TRUE(Has(Items(), " 0\n")) << Items();
  Press("softkey 1");
  WaitFor("the menu", [] { return Has(Ask("list"), "MenuPopup"); });
  Key(kEnter);  // Organize, the first item
  WaitForKeys("\"Drag\"");
  EXPECT_TRUE(Has(Items(), " 1 \"\"\n")) << Items();  // its one row, drawn by the list
  Press("softkey 0");                                 // Done
  WaitFor("the home page", [] { return Has(Ask("softkeys"), "\"Menu\""); });
  SyncAllWidgets();

  const std::string home = HomeAfterTheSync();
  const auto account = server_->State().FindAccountByEmail("demo@mirevo.invalid");
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->categoryOrder, (std::vector<std::string>{"-1", "12", "13", "14"}));
  EXPECT_TRUE(Has(home, " 2 \"News\" \"Local\"")) << home;
  EXPECT_TRUE(HasContent("101"));
  EXPECT_TRUE(HasContent("102"));
  OpenWidget("101");
}

// The service ended from outside while the sync screen shows: the user is
// told the sync stopped, rather than the sync ending as if it had worked.
TEST_F(JourneyTest, ASyncWhoseServiceIsEndedMidwayIsReportedStopped) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
  Press("softkey 1");  // No to the wizard
  WaitFor("the home page", [] { return Has(Ask("softkeys"), "\"Menu\""); });
  ASSERT_TRUE(server_->Faults().Add("/* slow:2000 x50"));
  SyncAllWidgets();
  WaitFor("the sync screen", [] { return Has(Ask("softkeys"), "\"Hide\"") && ServiceSyncing(); });
  for (DWORD service; (service = FindProcessByName(u"MvSyncSvc.exe")) != 0;) KillProcess(service);

  // The update found before is offered at the end of the session; then the
  // report.
  WaitFor("the report", [this] {
    const std::string keys = Ask("softkeys");
    if (Has(keys, "\"Sync\"") && Has(keys, "\"Cancel\"")) Press("softkey 1");
    return Has(keys, "\"Details\"");
  });
  WaitFor("the report's cause in the trace",
          [this] { return Has(TraceTail(), "the sync service ended before its session"); });
}

}  // namespace
