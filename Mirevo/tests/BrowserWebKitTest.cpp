// The browser on the WebKit engine, under an X server (Xvfb in tests): a
// synced widget page is shown after its action block ran, and its script's
// "mirevo:" request saves a file beside it. Waits are bounded and assert
// nothing about time.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/WindowManager.h"
#include "ProgramFixture.h"
#include "ce/htmlviewtest.h"
#include "sync/CStrandDefList.h"

namespace {

class BrowserWebKitTest : public ProgramTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
      GTEST_SKIP() << "needs an X server (scripts/test.sh runs one)";
    ProgramTest::SetUp();
    // Timers run on the host's clock: the engine's pages load in real time.
    uitest::UseVirtualClock(false);
    ce::htmltest::UseEngine("webkit");
  }
  void TearDown() override {
    if (root_.empty()) return;
    ProgramTest::TearDown();
    ce::htmltest::UseEngine("");
  }
  // Pumps the program's messages until done holds, for at most a minute.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      uitest::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(BrowserWebKitTest, AWidgetPageRunsItsActionsAndItsScriptSavesAFile) {
  InstallSampleContent({"101"});
  // The page's script lives in a file of its own, as the page is printed
  // back as XML before it is shown: quotes in its text are escaped, and an
  // empty element closes itself, which HTML does not take for a script.
  WriteWidgetFile("101", "live.html",
                  "<html><head><title>Live page</title></head><body><p>live</p>"
                  "<input id=\"mirevo-xml\" type=\"hidden\"><actions>"
                  "<action name=\"defineWidgetItems\"><items><item>story1.html</item></items>"
                  "</action></actions></input>"
                  "<script type=\"text/javascript\" src=\"live.js\">//</script></body></html>");
  WriteWidgetFile("101", "live.js",
                  "new Image().src = 'mirevo:<actions><action name=\"saveFile\">"
                  "<contents filename=\"./hello.txt\" done=\"true\">hi from the page</contents>"
                  "</action></actions>';\n");

  CStrandDefList* catalogue = CStrandDefList::GetInstance();
  catalogue->SetCurrentSource(catalogue->FindById(u"101"));
  auto* record = static_cast<BrowserLaunchInfo*>(std::calloc(1, sizeof(BrowserLaunchInfo)));
  record->launchType = MVBROWSER_LAUNCHTYPE_STRAND;
  const std::string start = "file://" + Narrow(WidgetsFolder()) + "\\101\\live.html";
  std::strncpy(record->startAddress, start.c_str(), sizeof record->startAddress - 1);
  auto* browser = static_cast<CBrowserWnd*>(WindowManager::Instance()->Show(
      WindowManager::kBrowser, reinterpret_cast<DWORD_PTR>(record)));
  ASSERT_NE(browser, nullptr);

  const std::filesystem::path saved = HostPath(WidgetsFolder() + u"\\101\\hello.txt");
  ASSERT_TRUE(PumpUntil([&] {
    return browser->GetNavigationState() == CBrowserWnd::kIdle && !browser->GetHistory().empty() &&
           std::filesystem::exists(saved);
  }));
  EXPECT_EQ(browser->GetPageTitle(), u"Live page");
  EXPECT_NE(browser->GetCurrentItem(), nullptr);  // the page defined its child
  EXPECT_EQ(ReadDeviceFile(WidgetsFolder() + u"\\101\\hello.txt"), "hi from the page");
}

}  // namespace
