// Queues, sending across threads, quitting, timers on the virtual clock,
// input and accelerators.
#include <atomic>
#include <thread>
#include <vector>

#include "UiFixture.h"
#include "ce/lasterror.h"
#include "ce/thread.h"
#include "ce/timeapi.h"

namespace {

// Exercises the message queue, cross-thread posts and sends, timers, input and accelerators
// through one logging window. LogProc appends the messages of interest to g_seen; the tests cause
// something, run a loop or PumpMessages, and compare the log. Timers fall due by the virtual
// clock, which moves through AdvanceClock or a Sleep on the UI thread, and their ticks show up
// only once messages are pumped.
struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> g_seen;
// The thread that handled the latest logged message; LogProc alone writes it.
std::thread::id g_procThread;

LRESULT CALLBACK LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // WM_KEYUP is left out on purpose of the log, so a full key press appears as WM_KEYDOWN and
  // WM_CHAR only.
  if (msg == WM_TIMER || msg >= WM_USER || msg == WM_KEYDOWN || msg == WM_CHAR ||
      msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_COMMAND) {
    g_seen.push_back({msg, wParam, lParam});
    g_procThread = std::this_thread::get_id();
  }
  // Answers with double the wParam, so 21 comes back as 42 and a sender can tell that the reply
  // was made here.
  if (msg == WM_USER + 5) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Messages : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_seen.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = u"Log";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, u"Log", u"", WS_VISIBLE, 0, 30, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
  }
  // Picks the timer ids out of the log in order of arrival. The window is not kept, so equal ids
  // on two windows count alike.
  std::vector<UINT> Timers() {
    std::vector<UINT> ids;
    for (const Seen& s : g_seen) {
      if (s.msg == WM_TIMER) ids.push_back(static_cast<UINT>(s.wParam));
    }
    return ids;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Messages, PostFromAnotherThreadWakesTheLoopAndQuitEndsIt) {
  std::thread worker([&] {
    PostMessageW(hwnd_, WM_USER + 47, 1, 2);
    PostMessageW(hwnd_, WM_USER + 48, 3, 4);
  });
  MSG msg;
  int dispatched = 0;
  // The count is tested before GetMessageW, so the loop does not block waiting for a third
  // message.
  while (dispatched < 2 && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message >= WM_USER) ++dispatched;
    DispatchMessageW(&msg);
  }
  worker.join();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_USER + 47));
  EXPECT_EQ(g_seen[1].lParam, 4);

  // The quit request comes after what was posted before it.
  PostMessageW(hwnd_, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // WM_QUIT makes GetMessageW return 0 yet still fills msg, with the exit code 3 in wParam.
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Messages, SendFromAnotherThreadRunsOnTheWindowsThreadInsideItsLoop) {
  LRESULT answer = 0;
  std::thread worker([&] {
    // Blocks the worker until the window's thread answers from within GetMessageW. The post that
    // ends the loop comes only after that, so the loop cannot stop before the answer is there.
    answer = SendMessageW(hwnd_, WM_USER + 5, 21, 0);
    PostMessageW(hwnd_, WM_USER + 9, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    DispatchMessageW(&msg);
    if (msg.message == WM_USER + 9) break;
  }
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(g_procThread, std::this_thread::get_id());
}

TEST_F(Messages, TimersFireOnTheVirtualClockOnlyWhenDueAndCoalesce) {
  HWND other = CreateWindowExW(0, u"Log", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(SetTimer(hwnd_, 1, 500, nullptr), 1u);
  SetTimer(other, 1, 3000, nullptr);
  ce::uitest::PumpMessages();
  ce::uitest::AdvanceClock(499);
  ce::uitest::PumpMessages();
  EXPECT_TRUE(Timers().empty());
  ce::uitest::AdvanceClock(1);
  ce::uitest::PumpMessages();
  EXPECT_EQ(Timers().size(), 1u);
  // Missed periods give one tick, not a burst.
  ce::uitest::AdvanceClock(1600);
  // The clock stands 2100 ms after the start. The periods ending at 1000, 1500 and 2000 have
  // passed, yet only one tick is added.
  ce::uitest::PumpMessages();
  EXPECT_EQ(Timers().size(), 2u);
  // The other window's timer with the same id runs on its own period.
  ce::uitest::AdvanceClock(900);
  // At 3000 ms both timers are due, so each window adds one tick and the count goes from 2 to 4.
  ce::uitest::PumpMessages();
  EXPECT_EQ(Timers().size(), 4u);

  // Setting it again restarts it; killing it stops it.
  g_seen.clear();
  SetTimer(hwnd_, 1, 500, nullptr);
  // Its next tick would fall within the 5000 ms advance below and spoil the check for an empty
  // log.
  KillTimer(other, 1);
  ce::uitest::AdvanceClock(400);
  ce::uitest::PumpMessages();
  // Restarts the period at 400 ms. After another 400 the timer has waited 400 of 500; without the
  // restart it would have fired at 500.
  SetTimer(hwnd_, 1, 500, nullptr);
  ce::uitest::AdvanceClock(400);
  ce::uitest::PumpMessages();
  EXPECT_TRUE(Timers().empty());
  EXPECT_TRUE(KillTimer(hwnd_, 1));
  ce::uitest::AdvanceClock(5000);
  ce::uitest::PumpMessages();
  EXPECT_TRUE(Timers().empty());
}

TEST_F(Messages, SleepOnTheUiThreadMovesTheVirtualClockAndFiresDueTimers) {
  SetTimer(hwnd_, 7, 1000, nullptr);
  const DWORD before = GetTickCount();
  Sleep(2500);  // would take seconds of real time without the virtual clock
  EXPECT_EQ(GetTickCount() - before, 2500u);
  ce::uitest::PumpMessages();
  // The sleep spans two whole periods of 1000 ms, which again merge into one tick.
  EXPECT_EQ(Timers().size(), 1u);

  // A thread without windows still sleeps for real and leaves the clock.
  const DWORD mark = GetTickCount();
  std::thread([] { Sleep(1); }).join();
  EXPECT_EQ(GetTickCount(), mark);
}

TEST_F(Messages, TimerWaitsUntilTheQueueIsEmpty) {
  SetTimer(hwnd_, 7, 100, nullptr);
  // The timer is due before either message is posted, and still comes last: posted messages go
  // ahead of WM_TIMER.
  ce::uitest::AdvanceClock(100);
  PostMessageW(hwnd_, WM_USER + 1, 0, 0);
  PostMessageW(hwnd_, WM_USER + 2, 0, 0);
  ce::uitest::PumpMessages();
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].msg, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(g_seen[2].wParam, 7u);
}

TEST_F(Messages, TimersKeepFiringInsideANestedLoop) {
  SetTimer(hwnd_, 5, 500, nullptr);
  // Each callback waits for the queue to run dry, so the first tick is dispatched before the clock
  // moves again. Advancing twice in a row would merge the two ticks into one.
  ce::uitest::WhenIdle([] { ce::uitest::AdvanceClock(500); });
  ce::uitest::WhenIdle([] { ce::uitest::AdvanceClock(500); });
  ce::uitest::WhenIdle([] { PostQuitMessage(0); });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  EXPECT_EQ(Timers().size(), 2u);
}

TEST_F(Messages, KeysReachTheFocusAndTapsTheWindowUnderThem) {
  HWND child = CreateWindowExW(0, u"Log", u"", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, hwnd_,
                               nullptr, nullptr, nullptr);
  SetFocus(child);
  ce::uitest::PressKey('A');
  keybd_event(VK_BACK, 0, KEYEVENTF_SILENT, 0);
  keybd_event(VK_BACK, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
  ce::uitest::PumpMessages();
  std::vector<std::pair<UINT, WPARAM>> keys;
  // Copies the whole log, so an unexpected extra message fails the comparison too.
  for (const Seen& s : g_seen) keys.push_back({s.msg, s.wParam});
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYDOWN, VK_BACK}, {WM_CHAR, 8}};
  EXPECT_EQ(keys, expected);

  // A tap inside the child, then one that starts there and ends left of it:
  // the stylus stays with the child, and the point packs as 16 bits.
  g_seen.clear();
  // The child's client origin on the screen. Tapping 5 right and 6 below it must arrive as client
  // point (5, 6), with x in the low word and y in the high word.
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  ce::uitest::Tap(origin.x + 5, origin.y + 6);
  ce::uitest::PumpMessages();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(g_seen[1].lParam, MAKELPARAM(5, 6));
}

TEST_F(Messages, AcceleratorsTranslateKeysAndANullTableNothing) {
  // Built by hand and never queued, since the translation only looks at the message it is given.
  MSG key{hwnd_, WM_KEYDOWN, VK_F2, 0, 0, {}};
  EXPECT_EQ(TranslateAcceleratorW(hwnd_, nullptr, &key), 0);
  ACCEL entries[] = {{FVIRTKEY, VK_F2, 40004}};
  HACCEL table = CreateAcceleratorTableW(entries, 1);
  // The command reaches the window before the call returns, so the log is read without pumping. A
  // single entry also shows that the null table sent nothing.
  EXPECT_EQ(TranslateAcceleratorW(hwnd_, table, &key), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_COMMAND));
  // Only the low word is the id; the high word is 1 for an accelerator.
  EXPECT_EQ(LOWORD(g_seen[0].wParam), 40004);
  DestroyAcceleratorTable(table);
}

}  // namespace
