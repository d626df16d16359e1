// Windows seen and reached from another program of the device.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "UiFixture.h"

extern char** environ;

namespace {

constexpr UINT kCardRemoved = 0x8042;

bool g_boxShown = false;
std::u16string g_boxText;

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kCardRemoved) {
    // The handler runs a modal box before it answers; the sender waits.
    int answer =
        MessageBoxW(hwnd, u"Your SD card was removed - Mirevo will now close.", u"Mirevo", MB_OK);
    return answer == IDOK ? 7 : 8;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class CrossProgram : public UiTest {
 protected:
  pid_t Start(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string path = CE_UI_PROBE;
    argv.push_back(path.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }
  // Runs this program's loop until the other one exits; its exit code.
  int Serve(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (waitpid(pid, &status, WNOHANG) == pid) return WEXITSTATUS(status);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
};

TEST_F(CrossProgram, AnotherProgramFindsAHiddenWindowAndWaitsForItsModalAnswer) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"CeWnd:GENERIC";
  // An earlier test of this program may have registered the name already.
  UnregisterClassW(wc.lpszClassName, nullptr);
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The kept window is hidden; a visible one of another class is in front.
  HWND main = CreateWindowExW(0, u"CeWnd:GENERIC", u"Mirevo", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  g_boxShown = false;
  ce::uitest::WhenIdle([] {
    auto boxes = ce::uitest::MessageBoxes();
    g_boxShown = !boxes.empty();
    if (g_boxShown) g_boxText = boxes.back().text;
    ce::uitest::AnswerMessageBox(IDOK);
  });
  pid_t pid = Start({"send", "CeWnd:GENERIC", "Mirevo", "0x8042"});
  EXPECT_EQ(Serve(pid), 7);
  EXPECT_TRUE(g_boxShown);
  EXPECT_EQ(g_boxText, u"Your SD card was removed - Mirevo will now close.");

  // A title that matches nothing is not found.
  EXPECT_EQ(Serve(Start({"send", "CeWnd:GENERIC", "MvInstall", "0x8042"})), 101);
}

TEST_F(CrossProgram, ForegroundWithTheLowBitBringsTheOwnedWindowForward) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"CeWnd:GENERIC";
  RegisterClassW(&wc);
  HWND main =
      CreateWindowExW(0, u"CeWnd:GENERIC", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  HWND owned = CreateWindowExW(0, u"CeWnd:GENERIC", u"Sign In", WS_POPUP | WS_VISIBLE, 0, 26, 240,
                               294, main, nullptr, nullptr, nullptr);
  HWND other =
      CreateWindowExW(0, u"CeWnd:GENERIC", u"Other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(Serve(Start({"front", "CeWnd:GENERIC", "Mirevo"})), 0);
  // The request arrives as a message of this program; serve what is left.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(GetForegroundWindow(), owned);
  EXPECT_EQ(GetActiveWindow(), owned);
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", nullptr), owned);
}

}  // namespace
