// The installer's screen and application object in this process, on the
// platform's test API and virtual clock: the install sequence with steps
// that fail where a case says, what the screen paints, and how the command
// line and a running installer decide the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MvInstall/CInstallerApp.h"
#include "MvInstall/InstallView.h"
#include "MvInstall/InstallerResourceIds.h"
#include "MvInstall/ViewManager.h"
#include "ce/aygshelltest.h"
#include "ce/uitest.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "gdi/Screen.h"
#include "model/CAppSettings.h"
#include "ui/CFontCache.h"
#include "ui/ToolkitServices.h"

namespace {

namespace uitest = ce::uitest;
namespace fs = std::filesystem;

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBarGrey = RGB(0x40, 0x40, 0x40);

// Gives each case a device folder of its own, a virtual clock and a product that looks installed.
// TearDown undoes the process-wide state, since the cases may share one process.
class InstallerScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the case name keep runs that go on side by side out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("mv-install-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "state");
    // The fs folder mirrors the device's file system: \Program Files\Mirevo there is fs/Program
    // Files/Mirevo here. UsageLog reads from the logs folder made on this line.
    fs::create_directories(root_ / "fs" / "Program Files" / "Mirevo" / "data" / "logs");
    std::ofstream(root_ / "fs" / "Program Files" / "Mirevo" / "Mirevo.exe") << "";
    std::ofstream(root_ / "fs" / "Program Files" / "Mirevo" / "data" / "widgets.xml")
        << "<widgets/>";
    ce::device::SetRoot(root_);
    ce::gdi::ResetScreen();
    // Time moves only as a case advances it, so the start delay can be checked to the millisecond
    // without waiting.
    uitest::UseVirtualClock(true);
    InstallToolkitServices();
    RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
    product.SetString(u"PATH", kProductFolder);
    product.SetString(u"DATAPATH", kProductFolder);
    product.SetDword(u"LOGLEVEL", 1);
  }

  void TearDown() override {
    CAppSettings::DestroyInstance();
    // The storage check is static state of CFileMgr and would otherwise carry over into the next
    // case.
    CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kAlways);
    // The factories set by the cases capture local variables by reference, so none may stay
    // installed after its case.
    InstallView::SetStepsFactory(nullptr);
    ViewManager::DestroyInstance();
    // Only top-level windows are destroyed here, as their children go with them. IsWindow is asked
    // again for each because destroying one window also destroys those it owns, which may come
    // later in the list.
    for (const auto& w : uitest::ListWindows()) {
      if (w.depth == 0 && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
    }
    uitest::PumpMessages();
    // A quit left pending would end the next case's message pumping at once.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // The views hold a pointer to the font cache, so it goes after them.
    CFontCache::DestroyInstance();
    std::error_code ignored;
    // The error_code overload does not throw, so a file that cannot be removed does not fail the
    // case.
    fs::remove_all(root_, ignored);
  }

  // The cast holds because ShowView makes an InstallView for this id. A null result stays null
  // through it, which the callers check. Pumping lets the first paint happen, but the clock stands
  // still, so the install sequence has not begun.
  static InstallView* ShowScreen() {
    RegisterInstallerImages();
    auto* view = static_cast<InstallView*>(
        ViewManager::GetInstance()->ShowView(ViewManager::kInstallViewId, 0));
    uitest::PumpMessages();
    return view;
  }

  // A small top-level window of another kind, in front, covering nothing
  // of the installer's painted screen.
  static HWND ShowOtherWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"OtherWnd";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, u"OtherWnd", u"Other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
    uitest::PumpMessages();
    return other;
  }

  // A log that does not exist reads as an empty string, so the caller's search fails and not the
  // reading.
  std::string UsageLog() const {
    std::ifstream in(root_ / "fs" / "Program Files" / "Mirevo" / "data" / "logs" /
                     "MVKeltoLog.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Reads what the screen shows at a client position, so a window lying on top would be read
  // instead. That is why ShowOtherWindow keeps its window small.
  static COLORREF At(HWND hwnd, int x, int y) {
    POINT point{x, y};
    ClientToScreen(hwnd, &point);
    return uitest::ScreenPixel(point.x, point.y);
  }
  // The right and bottom edges are excluded, as usual for a RECT: an area from 0,0 to 10,12 has
  // 120 pixels.
  static int Count(HWND hwnd, const RECT& area, COLORREF colour) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) count += At(hwnd, x, y) == colour ? 1 : 0;
    }
    return count;
  }

  fs::path root_;
};

// Steps that answer as a case says and note when each ran and how far the
// bar stood then.
class ScriptedSteps : public InstallSteps {
 public:
  enum Answer { kSucceed, kFail, kThrow };
  // The field order matters, because the cases fill it by position: {kFail} fails the shutdown,
  // and {kSucceed, kFail} fails the install. Fields left out succeed.
  struct Script {
    Answer shutDown = kSucceed;
    Answer install = kSucceed;
    Answer versions = kSucceed;
  };

  // Takes the address of the case's view pointer, because the steps may be made before ShowScreen
  // has returned the view. It is first followed in Note, when the delayed sequence runs and the
  // pointer is set.
  ScriptedSteps(const Script& script, InstallView** view, std::vector<std::string>* calls)
      : m_script(script), m_view(view), m_calls(calls) {}

  void StopLogger() override { Note("logger"); }
  void StopSyncService() override { Note("service"); }
  bool ShutDownExes() override { return Answer("shutdown", m_script.shutDown); }
  bool InstallUpdates() override { return Answer("install", m_script.install); }
  bool RegisterVersions() override { return Answer("versions", m_script.versions); }
  void ClearUpdateStaged() override { Note("unstage"); }

 private:
  // Writes an entry such as "install 2/3": the step, then the bar's position and range as the step
  // begins.
  void Note(const std::string& step) {
    m_calls->push_back(step + " " + std::to_string((*m_view)->GetBarPosition()) + "/" +
                       std::to_string((*m_view)->GetBarRange()));
  }
  // The step is noted before it fails or throws, so a failing step is still the last entry in the
  // list.
  bool Answer(const std::string& step, Answer answer) {
    Note(step);
    if (answer == kThrow) throw MVException(57, 0);
    return answer == kSucceed;
  }

  Script m_script;
  InstallView** m_view;
  std::vector<std::string>* m_calls;
};

TEST_F(InstallerScreenTest, TheSequenceStartsASecondAfterTheScreenAndStopsAtTheFirstFailedStep) {
  using Steps = ScriptedSteps;
  const struct {
    const char* name;
    Steps::Script script;
    // The three stopping steps run at 1/3, the file install at 2/3, and the versions and the
    // clearing of the flag at 3/3. The list ends with the step that failed, which shows that no
    // later one ran.
    std::vector<std::string> calls;
    bool failed;
  } cases[] = {
      {"all succeed",
       {},
       {"logger 1/3", "service 1/3", "shutdown 1/3", "install 2/3", "versions 3/3", "unstage 3/3"},
       false},
      {"a program stays", {Steps::kFail}, {"logger 1/3", "service 1/3", "shutdown 1/3"}, true},
      {"files not installed",
       {Steps::kSucceed, Steps::kFail},
       {"logger 1/3", "service 1/3", "shutdown 1/3", "install 2/3"},
       true},
      {"versions unreadable",
       {Steps::kSucceed, Steps::kSucceed, Steps::kThrow},
       {"logger 1/3", "service 1/3", "shutdown 1/3", "install 2/3", "versions 3/3"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallView* view = nullptr;
    std::vector<std::string> calls;
    // The script, the view pointer and the list are captured by reference. The view is destroyed
    // at the end of the pass, while they still exist.
    InstallView::SetStepsFactory(
        [&] { return std::make_unique<ScriptedSteps>(c.script, &view, &calls); });
    view = ShowScreen();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetStatusText(), InstallView::kInstallingText);
    // No key is offered before the outcome, so the user cannot leave halfway through an install.
    EXPECT_TRUE(uitest::SoftKeys().empty());

    // One millisecond short of the delay nothing may have run; the next millisecond starts the
    // sequence, and a single pump carries it to its end.
    uitest::AdvanceClock(InstallView::kStartDelayMs - 1);
    uitest::PumpMessages();
    EXPECT_TRUE(calls.empty());
    uitest::AdvanceClock(1);
    uitest::PumpMessages();

    // The flag is cleared only by a whole install.
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(view->IsDone());
    EXPECT_EQ(view->HasFailed(), c.failed);
    EXPECT_EQ(view->GetStatusText(),
              c.failed ? InstallView::kFailedText : InstallView::kSucceededText);
    EXPECT_EQ(view->GetBarRange(), 0);
    // OK is offered either way.
    const auto keys = uitest::SoftKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].command, CMD_INSTALL_OK);
    EXPECT_EQ(keys[0].text, u"OK");
    const std::string outcome =
        c.failed ? ";;update system;;;failed" : ";;update system;;;succeeded";
    EXPECT_NE(UsageLog().find(outcome), std::string::npos) << UsageLog();

    ViewManager::DestroyInstance();
    // Three cases in a row end in failure, so a line left from one would satisfy the search of the
    // next.
    fs::remove(root_ / "fs" / "Program Files" / "Mirevo" / "data" / "logs" / "MVKeltoLog.txt");
  }
}

// Keys pressed as a user presses them: once the outcome shows, the action
// key and Back leave as OK does, on a Smartphone as on a Pocket PC; while
// the install runs they do nothing.
TEST_F(InstallerScreenTest, EnterAndBackOnTheLastScreenDoWhatItsOkDoes) {
  for (const char* platform : {"Smartphone", "PocketPC"}) {
    // The platform is set before the screen is made, because CreateMenuBar asks for it when it
    // decides whether to override the Back key.
    ce::device::SetProfileString("platform", "type", platform);
    ce::device::ReloadProfile();
    for (UINT key : {VK_RETURN, VK_ESCAPE}) {
      SCOPED_TRACE(std::string(platform) + " key " + std::to_string(key));
      InstallView* view = nullptr;
      std::vector<std::string> calls;
      InstallView::SetStepsFactory(
          [&] { return std::make_unique<ScriptedSteps>(ScriptedSteps::Script{}, &view, &calls); });
      view = ShowScreen();
      ASSERT_NE(view, nullptr);
      MSG quit;
      // This press falls within the start delay, when the outcome is not yet shown, and must not
      // post a quit.
      uitest::PressKey(key);
      uitest::PumpMessages();
      EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      uitest::AdvanceClock(InstallView::kStartDelayMs);
      uitest::PumpMessages();
      ASSERT_TRUE(view->IsDone());
      // The sequence itself must not post a quit either. Only then does the one found below come
      // from the key.
      EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      uitest::PressKey(key);
      uitest::PumpMessages();
      // Looking also removes the quit, so the next pass starts with none pending.
      EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
      ViewManager::DestroyInstance();
    }
  }
}

TEST_F(InstallerScreenTest, TheScreenShowsTheLogoTheStatusAndTheBarTiledAsFarAsItGoes) {
  // Steps that succeed at once and record nothing. As the clock stands still until the end of the
  // case, the bar and text change only through the calls made here.
  struct HeldSteps : InstallSteps {
    void StopLogger() override {}
    void StopSyncService() override {}
    bool ShutDownExes() override { return true; }
    bool InstallUpdates() override { return true; }
    bool RegisterVersions() override { return true; }
    void ClearUpdateStaged() override {}
  };
  InstallView::SetStepsFactory([] { return std::make_unique<HeldSteps>(); });
  InstallView* view = ShowScreen();
  ASSERT_NE(view, nullptr);
  const HWND hwnd = view->GetHwnd();
  RECT client{};
  GetClientRect(hwnd, &client);
  const RECT bar = view->GetBarRect();
  ASSERT_EQ(bar.left, 20);
  ASSERT_EQ(bar.right, client.right - 20);
  ASSERT_EQ(bar.bottom - bar.top, 12);  // the tile's height
  const int middle = (bar.top + bar.bottom) / 2;

  // The logo, 160 pixels wide, is centred 5 pixels below the top: its badge
  // starts 30 pixels into it.
  const int logoLeft = (client.right - 160) / 2;
  EXPECT_EQ(At(hwnd, logoLeft + 29, 5 + 50), kBlack);
  EXPECT_NE(At(hwnd, logoLeft + 30, 5 + 50), kBlack);
  EXPECT_GT(Count(hwnd, view->GetTextRect(), kWhite), 0);
  // An empty bar of range 100 is grey.
  EXPECT_EQ(At(hwnd, bar.left + 1, middle), kBarGrey);
  EXPECT_EQ(At(hwnd, bar.right - 1, middle), kBarGrey);

  // Two steps of three: whole 8-pixel tiles up to the first that reaches
  // two thirds, grey beyond.
  view->SetProgress1(2, 3);
  // Rounds two thirds of the width up to a whole tile. For a bar of 200 pixels that is 133, then
  // 136 or 17 tiles, so offset 135 is tiled and offset 136 is grey.
  const int tiled = ((bar.right - bar.left) * 2 / 3 + 7) / 8 * 8;
  EXPECT_NE(At(hwnd, bar.left + 1, middle), kBarGrey);
  EXPECT_NE(At(hwnd, bar.left + tiled - 1, middle), kBarGrey);
  EXPECT_EQ(At(hwnd, bar.left + tiled, middle), kBarGrey);

  // A new status text shows at once.
  const int before = Count(hwnd, view->GetTextRect(), kWhite);
  // No messages are pumped between this call and the count, so the text has to be painted within
  // the call. A single dot leaves fewer white pixels than the installing text.
  view->SetText1(CeString(u"."));
  EXPECT_LT(Count(hwnd, view->GetTextRect(), kWhite), before);

  // The outcome clears the bar to black and keeps the logo.
  uitest::AdvanceClock(InstallView::kStartDelayMs);
  uitest::PumpMessages();
  ASSERT_TRUE(view->IsDone());
  // The count must equal the bar's whole area, so one pixel left over from a tile or the grey
  // would fail it.
  EXPECT_EQ(Count(hwnd, bar, kBlack), (bar.right - bar.left) * (bar.bottom - bar.top));
  EXPECT_NE(At(hwnd, logoLeft + 30, 5 + 50), kBlack);
  EXPECT_GT(Count(hwnd, view->GetTextRect(), kWhite), 0);
}

TEST_F(InstallerScreenTest, OnlyTheWholeWordRestartInAnyCaseSkipsTheScreen) {
  // A window of this thread, so that the wait runs on the virtual clock.
  ShowOtherWindow();
  const struct {
    const char16_t* line;
    bool restart;
  } cases[] = {
      {u"restart_mirevo", true},
      {u"RESTART_MIREVO", true},
      {u"Restart_Mirevo", true},
      {u"restart_mirevo now", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
    CInstallerApp app;
    const DWORD before = GetTickCount();
    const int result = app.InstallerInitInstance(c.line);
    // A result of 0 means the installer goes on with its screen, and 1 means it has nothing more
    // to do.
    EXPECT_EQ(result, c.restart ? 1 : 0);
    // On the virtual clock the difference is exact: the full wait for a restart and no time at all
    // otherwise.
    EXPECT_EQ(GetTickCount() - before, c.restart ? CInstallerApp::kRestartWaitMs : 0u);
    EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"MvInstall") != nullptr, !c.restart);
    // A restart ends the installer's loop at once.
    MSG quit;
    EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, c.restart);
    // Ends this installer before the next pass. One still running would turn the next result of 0
    // into 1, as it does for a second installer.
    app.ExitInstance();
  }
}

// Run from the storage card, the installer finds the data unsafe while the
// card is out, and safe again once it is back.
TEST_F(InstallerScreenTest, TheInstallerChecksTheStorageCardItRunsFrom) {
  constexpr const char16_t* kCardFolder = u"\\Storage Card\\Program Files\\Mirevo";
  const fs::path card = root_ / "fs" / "Storage Card";
  // Lays out the same program and catalogue files as SetUp, but on the card. It is used twice, to
  // put the card in and to bring it back.
  auto insertCard = [&] {
    fs::create_directories(card / "Program Files" / "Mirevo" / "data");
    std::ofstream(card / "Program Files" / "Mirevo" / "Mirevo.exe") << "";
    std::ofstream(card / "Program Files" / "Mirevo" / "data" / "widgets.xml") << "<widgets/>";
  };
  insertCard();
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  product.SetString(u"PATH", kCardFolder);
  product.SetString(u"DATAPATH", kCardFolder);
  // Drops settings that may have been made with the paths from SetUp, so that the next instance is
  // created with the card's paths in the registry.
  CAppSettings::DestroyInstance();

  CInstallerApp app;
  ASSERT_EQ(app.InstallerInitInstance(u""), 0);
  CAppSettings* settings = CAppSettings::Instance();
  ASSERT_TRUE(settings->UsesStorageCard());
  // The same settings object is asked with the card in, out and back in, so an answer remembered
  // from the first time would fail the case.
  EXPECT_TRUE(settings->IsStorageSafe());
  fs::remove_all(card);
  EXPECT_FALSE(settings->IsStorageSafe());
  insertCard();
  EXPECT_TRUE(settings->IsStorageSafe());
  app.ExitInstance();
}

TEST_F(InstallerScreenTest, ASecondInstallerBringsTheFirstForwardRepaintedAndEnds) {
  CInstallerApp first;
  ASSERT_EQ(first.InstallerInitInstance(u""), 0);
  uitest::PumpMessages();
  const HWND screen = FindWindowW(u"CeWnd:GENERIC", u"MvInstall");
  ASSERT_NE(screen, nullptr);
  ShowOtherWindow();
  // The other window must really have taken the front, or finding the screen there later would
  // prove nothing.
  ASSERT_NE(GetForegroundWindow(), screen);
  const int paints = uitest::PaintCount(screen);

  CInstallerApp second;
  EXPECT_EQ(second.InstallerInitInstance(u""), 1);
  uitest::PumpMessages();
  EXPECT_EQ(GetForegroundWindow(), screen);
  EXPECT_GT(uitest::PaintCount(screen), paints);
  // Counts the top-level windows with the installer's title: the second installer must not have
  // left a screen of its own.
  int screens = 0;
  for (const auto& w : uitest::ListWindows()) {
    screens += w.depth == 0 && w.text == u"MvInstall" ? 1 : 0;
  }
  EXPECT_EQ(screens, 1);
}

}  // namespace
