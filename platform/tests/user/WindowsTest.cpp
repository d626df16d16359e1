// Classes, creation, window slots, subclassing, destruction and placement.
#include <vector>

#include "UiFixture.h"
#include "ce/lasterror.h"
#include "ce/sysinfo.h"

namespace {

// Drives the window calls directly and checks their results, the last error and the messages that
// reach the window procedures. A window procedure is a plain function with no object behind it, so
// it passes what it sees to the test through globals or static vectors. Where a global points at a
// test's local vector, the test sets it just before the calls under study and clears it right
// after them. Messages sent later, such as those from the fixture's teardown, then find a null
// pointer and are not recorded.
std::vector<UINT>* g_seen = nullptr;
HWND g_createHwnd = nullptr;
LPVOID g_createParam = nullptr;
RECT g_createClient{};
// Starts at -1 so that the 0 expected later can only come from a read made during WM_CREATE.
LONG_PTR g_createUserData = -1;

// Queries the window from inside WM_CREATE, so the handle, client area and user slot must already
// work before CreateWindowExW returns. lParam is read as a CREATESTRUCTW for that message only,
// since other messages give it another meaning. Each new window of the class overwrites the
// g_create values.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_seen) g_seen->push_back(msg);
  if (msg == WM_CREATE) {
    g_createHwnd = hwnd;
    g_createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    GetClientRect(hwnd, &g_createClient);
    g_createUserData = GetWindowLongW(hwnd, GWL_USERDATA);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Returns 0 when registration fails. The zeroed structure leaves the instance null, which matches
// the null instance passed to the lookups and creations here. The brush is a stock object, so
// nobody has to delete it.
ATOM RegisterTestClass(const WCHAR* name, WNDPROC proc = RecordingProc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  return RegisterClassW(&wc);
}

class Windows : public UiTest {};

TEST_F(Windows, ClassRegistersOnceAndIsFoundWithItsProcedure) {
  ASSERT_NE(RegisterTestClass(u"CeWnd:GENERIC"), 0);
  // Cleared first so that the check below cannot pass on an error left by an earlier call.
  SetLastError(0);
  EXPECT_EQ(RegisterTestClass(u"CeWnd:GENERIC"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"CeWnd:GENERIC", &wc));
  EXPECT_EQ(wc.lpfnWndProc, &RecordingProc);
  EXPECT_EQ(wc.hbrBackground, GetStockObject(BLACK_BRUSH));
  // The layer's own classes are there for any instance.
  EXPECT_TRUE(GetClassInfoW(nullptr, u"STATIC", &wc));
  EXPECT_FALSE(GetClassInfoW(nullptr, u"NoSuchClass", &wc));
}

TEST_F(Windows, CreationStartsWithWmCreateAndKnowsItsClientArea) {
  RegisterTestClass(u"Probe");
  std::vector<UINT> seen;
  g_seen = &seen;
  // Only the address matters: it must arrive unchanged as lpCreateParams.
  int object = 0;
  HWND hwnd = CreateWindowExW(0, u"Probe", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, &object);
  // Detached before the first ASSERT, because a failing ASSERT returns from the test and would
  // leave the global pointing at a dead vector.
  g_seen = nullptr;
  ASSERT_NE(hwnd, nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(g_createHwnd, hwnd);
  EXPECT_EQ(g_createParam, &object);
  EXPECT_EQ(g_createUserData, 0);
  // A default top-level window runs from below the taskbar to the bottom.
  const auto& g = ce::gdi::Geometry();
  // The client rectangle starts at 0,0, so its bottom is a height, while GetWindowRect below
  // reports the same span in screen coordinates. The two agree only because this window has no
  // border, caption or scroll bar.
  EXPECT_EQ(g_createClient.right, g.width);
  EXPECT_EQ(g_createClient.bottom, g.height - g.taskbarHeight);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.top, g.taskbarHeight);
  EXPECT_EQ(r.bottom, g.height);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
}

TEST_F(Windows, FailedCreationAndBadHandlesFailTheWindowsWay) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"Missing", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // Any error is accepted here; only the handle checks below pin an exact code.
  EXPECT_NE(GetLastError(), 0u);
  // A non-null value that no creation in this test returned, so the calls must look the handle up
  // rather than just test for null.
  HWND bogus = reinterpret_cast<HWND>(0x1234);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongW(bogus, GWL_STYLE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(bogus));
  EXPECT_FALSE(ShowWindow(bogus, SW_SHOW));
  RECT r;
  EXPECT_FALSE(GetClientRect(bogus, &r));
  EXPECT_EQ(SendMessageW(bogus, WM_USER, 0, 0), 0);
}

// Only its address is used, as a pointer value to keep in a window slot.
int g_pointerProbe = 0;

// Answers one message itself and passes the rest to the procedure kept in the window's user slot.
// The slot must therefore hold the old procedure before any other message arrives, and nothing
// else may use it while the window is subclassed.
LRESULT CALLBACK Replacement(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 1) return 77;
  auto old = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_USERDATA));
  return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

TEST_F(Windows, SubclassedProcedureSeesMessagesFirstAndChainsToTheOldOne) {
  RegisterTestClass(u"Probe");
  HWND hwnd =
      CreateWindowExW(0, u"Probe", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Built-in controls can be subclassed just the same.
  HWND edit =
      CreateWindowExW(0, u"EDIT", u"abc", WS_CHILD, 0, 0, 50, 10, hwnd, nullptr, nullptr, nullptr);
  for (HWND target : {hwnd, edit}) {
    // The call returns the previous value of the slot, here the old procedure, and 0 would mean
    // failure. It is stored for Replacement in the very next step.
    LONG_PTR old = SetWindowLongW(target, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Replacement));
    ASSERT_NE(old, 0);
    SetWindowLongW(target, GWL_USERDATA, old);
    EXPECT_EQ(SendMessageW(target, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(GetWindowLongW(target, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(Replacement));
  }
  // Unhandled messages reach the original procedure.
  EXPECT_EQ(ce::uitest::TextOf(edit), u"abc");
  // A pointer fits the user slot.
  hwnd = CreateWindowExW(0, u"Probe", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // This is a fresh window because the user slot of a subclassed one holds the procedure that
  // Replacement calls. Overwriting that slot would make the next message jump to the address of an
  // int.
  SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&g_pointerProbe));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&g_pointerProbe));
}

std::vector<HWND>* g_destroyOrder = nullptr;
HWND g_childToKill = nullptr;

// Records the window before destroying the chosen child, so the parent comes first in the list.
// The inner DestroyWindow enters this procedure again for the child, and the recursion ends there
// because the child is not its own parent.
LRESULT CALLBACK DestroyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY && g_destroyOrder) {
    g_destroyOrder->push_back(hwnd);
    // A child destroyed from inside its parent's WM_DESTROY.
    if (g_childToKill && GetParent(g_childToKill) == hwnd) DestroyWindow(g_childToKill);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(Windows, DestroySendsWmDestroyParentFirstAndHandlesStayDead) {
  RegisterTestClass(u"Tree", DestroyProc);
  HWND top = CreateWindowExW(0, u"Tree", u"", WS_VISIBLE, 0, 30, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  HWND a = CreateWindowExW(0, u"Tree", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr,
                           nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"Tree", u"", WS_CHILD | WS_VISIBLE, 10, 0, 10, 10, top, nullptr,
                           nullptr, nullptr);
  std::vector<HWND> order;
  g_destroyOrder = &order;
  g_childToKill = b;
  // Left running on purpose: KillTimer at the end must fail, which shows that destroying the
  // window removed its timer.
  SetTimer(top, 1, 100, nullptr);
  EXPECT_TRUE(DestroyWindow(top));
  g_destroyOrder = nullptr;
  g_childToKill = nullptr;
  // Exactly three entries mean that b, already destroyed inside its parent's WM_DESTROY, is not
  // destroyed a second time when the remaining children go. That is also why b comes before a
  // although a was created first.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], top);
  EXPECT_EQ(order[1], b);
  EXPECT_EQ(order[2], a);
  for (HWND h : {top, a, b}) EXPECT_FALSE(IsWindow(h));
  // A new window never gets an old handle back.
  HWND again = CreateWindowExW(0, u"Tree", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(again, top);
  EXPECT_NE(again, a);
  EXPECT_NE(again, b);
  // Asked again now that a new window exists, since reusing internal storage could bring the old
  // handle back to life.
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(KillTimer(top, 1));
}

TEST_F(Windows, TreeQueriesFollowCreationOrderAndMapPoints) {
  RegisterTestClass(u"Probe");
  HWND top = CreateWindowExW(0, u"Probe", u"", WS_VISIBLE, 10, 40, 200, 200, nullptr, nullptr,
                             nullptr, nullptr);
  // For a child window the menu argument carries the control id, which GetDlgItem and GetDlgCtrlID
  // read back below.
  HWND first = CreateWindowExW(0, u"STATIC", u"label", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top,
                               reinterpret_cast<HMENU>(10), nullptr, nullptr);
  HWND second = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 30, 50, 20,
                                top, reinterpret_cast<HMENU>(11), nullptr, nullptr);
  EXPECT_EQ(GetWindow(top, GW_CHILD), first);
  EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
  EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetParent(second), top);
  EXPECT_EQ(GetDlgItem(top, 11), second);
  EXPECT_EQ(GetDlgCtrlID(first), 10);

  RECT client;
  GetClientRect(second, &client);  // the border takes a pixel on each side
  EXPECT_EQ(client.right, 48);
  EXPECT_EQ(client.bottom, 18);
  POINT pts[2] = {{0, 0}, {client.right, client.bottom}};
  MapWindowPoints(second, top, pts, 2);
  // The child sits at 5,30 in its parent and its border adds one pixel, so its client origin is
  // 6,31. On the screen the parent's position of 10,40 is added, which gives 16,71.
  EXPECT_EQ(pts[0].x, 6);
  EXPECT_EQ(pts[0].y, 31);
  POINT screen{0, 0};
  ClientToScreen(second, &screen);
  EXPECT_EQ(screen.x, 16);
  EXPECT_EQ(screen.y, 71);
}

TEST_F(Windows, SetWindowPosHonoursItsFlagsAndSendsSizeAndMove) {
  // Static because a lambda that captures cannot become a WNDPROC, while static variables need no
  // capture. It also outlives the window, so messages during teardown still have a vector to go
  // to. It is cleared first because it keeps its contents if the test runs again in the same
  // process.
  static std::vector<UINT> seen;
  seen.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_SIZE || m == WM_MOVE) seen.push_back(m);
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"Sized";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, u"Sized", u"", WS_VISIBLE, 0, 30, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  // Drops whatever creation itself sent, so that each check below sees the messages of one call.
  seen.clear();
  // Size arguments are ignored with SWP_NOSIZE.
  SetWindowPos(hwnd, nullptr, 20, 40, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(seen, std::vector<UINT>{WM_MOVE});
  seen.clear();
  // The position repeats the current 20,40 and only the size changes, so WM_SIZE must come without
  // WM_MOVE.
  MoveWindow(hwnd, 20, 40, 50, 60, FALSE);
  EXPECT_EQ(seen, std::vector<UINT>{WM_SIZE});
  seen.clear();
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(seen.empty());
  // A window scroll bar added to the style narrows the client area once the
  // frame is changed.
  SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) | WS_VSCROLL);
  // The outer rectangle stays 50 by 60, so WM_SIZE here reports the change of the client area
  // alone.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  EXPECT_EQ(seen, std::vector<UINT>{WM_SIZE});
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 50 - GetSystemMetrics(SM_CXVSCROLL));
}

TEST_F(Windows, ShowActivatesAndRaisesAndFindWindowTakesTheTopmostMatch) {
  RegisterTestClass(u"CeWnd:GENERIC");
  // Both windows share class and title, so only their order on the screen decides which one
  // FindWindowW returns.
  HWND browser =
      CreateWindowExW(0, u"CeWnd:GENERIC", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  HWND home =
      CreateWindowExW(0, u"CeWnd:GENERIC", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetForegroundWindow(), home);
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"Mirevo"), home);
  ShowWindow(home, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), browser);
  ShowWindow(home, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), home);
  // Hiding and showing again puts browser above home, which was on top until now.
  ShowWindow(browser, SW_HIDE);
  ShowWindow(browser, SW_SHOW);
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", nullptr), browser);
  // Hidden windows are found too; titles compare exactly.
  ShowWindow(browser, SW_HIDE);
  ShowWindow(home, SW_HIDE);
  // With both windows hidden the test accepts either one.
  EXPECT_NE(FindWindowW(u"CeWnd:GENERIC", u"Mirevo"), nullptr);
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"mirevo"), nullptr);
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", u"MvInstall"), nullptr);
}

TEST_F(Windows, FocusMovesWithKillAndSetFocusMessages) {
  // The handle is stored with the message because both windows use the same procedure.
  static std::vector<std::pair<HWND, UINT>> seen;
  seen.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_SETFOCUS || m == WM_KILLFOCUS) seen.push_back({h, m});
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"Focus";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"Focus", u"", WS_VISIBLE, 0, 30, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
  // A zero-size child can hold the focus.
  HWND child = CreateWindowExW(0, u"Focus", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, top, nullptr,
                               nullptr, nullptr);
  // Creating a visible child does not take the focus from the top-level window.
  EXPECT_EQ(GetFocus(), top);
  seen.clear();
  EXPECT_EQ(SetFocus(child), top);
  EXPECT_EQ(GetFocus(), child);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(top, static_cast<UINT>(WM_KILLFOCUS)));
  EXPECT_EQ(seen[1], std::make_pair(child, static_cast<UINT>(WM_SETFOCUS)));
  // Destroying the focused child leaves no focus at all; it does not go back to the parent.
  DestroyWindow(child);
  EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace
