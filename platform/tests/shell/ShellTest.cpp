// The shell's chrome, requests from other programs, and the screen as a
// picture.
#include <spawn.h>
#include <sys/wait.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../user/UiFixture.h"
#include "ce/commctrl.h"
#include "ce/resources.h"
#include "ce/sysinfo.h"
#include "ce/uiresources.h"
#include "device/DeviceProfile.h"
#include "shell/Chrome.h"
#include "shell/UiRequests.h"

// Two fixtures on UiTest check the shell from inside one program: Shell opens a black main window
// for each test, and PixelDoubling runs a window on a vga profile with and without the
// HI_RES_AWARE mark. Checks read window state, screen pixels, stored pictures and the text answers
// of ServeUiRequest. Test code and windows share one thread, so painting and input take effect
// only once messages are pumped. A modal dialog holds that thread, so steps meant for it are
// queued with WhenIdle before DialogBoxParamW is called.
extern char** environ;

namespace {

// The stored picture sample-dialog.png depends on the texts, styles and positions here, so a
// change to them needs a new recording. Positions are in dialog units, not pixels.
const ce::res::Registration kSample = ce::res::DialogResource(
    129, {.style = WS_POPUP | WS_VISIBLE | DS_SETFONT,
          .cx = 150,
          .cy = 120,
          .caption = u"Sign In",
          .fontFace = u"Tahoma",
          .pointSize = 8,
          .controls = {
              {.className = u"STATIC",
               .text = u"Email Address:",
               .id = 1149,
               .x = 6,
               .y = 8,
               .cx = 120,
               .cy = 10},
              {.className = u"EDIT",
               .text = u"me@example.com",
               .id = 1143,
               .style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP,
               .x = 6,
               .y = 20,
               .cx = 130,
               .cy = 12},
              {.className = u"BUTTON",
               .text = u"Forgot My Password",
               .id = 1146,
               .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
               .x = 6,
               .y = 40,
               .cx = 130,
               .cy = 10},
              {.className = u"BUTTON",
               .text = u"Sign In",
               .id = IDOK,
               .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
               .x = 50,
               .y = 60,
               .cx = 50,
               .cy = 14},
          }});

// Control id and lParam of each WM_COMMAND, in order of arrival. It is global because a dialog
// procedure has no fixture object to reach; SetUp empties it.
std::vector<std::pair<WORD, LPARAM>> g_commands;

INT_PTR CALLBACK SampleProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // Full screen, as the shell's dialogs are.
    RECT wa;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    // This overrides the template's 150 by 120 size. On a 240 by 320 screen with a 26 pixel
    // taskbar, the dialog becomes 240 by 294.
    MoveWindow(dlg, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top, FALSE);
    // Setting the check from code sends no WM_COMMAND, so g_commands still holds only what a test
    // triggers.
    CheckDlgButton(dlg, 1146, BST_CHECKED);
    return FALSE;
  }
  if (msg == WM_COMMAND) {
    // The dialog stays open even on IDOK; a test has to call EndDialog itself.
    g_commands.push_back({LOWORD(wParam), lParam});
    return TRUE;
  }
  return FALSE;
}

class Shell : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_commands.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CeWnd:GENERIC";
    // The tests rely on this background: the wait cursor test expects RGB(0, 0, 0) wherever
    // nothing is drawn.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    main_ =
        CreateWindowExW(0, u"CeWnd:GENERIC", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ce::uitest::PumpMessages();
  }
  HWND main_ = nullptr;
};

TEST_F(Shell, TaskbarShowsTheForegroundTitleAndTheInputPanelButtonIsFound) {
  HWND sip = FindWindowW(u"MS_SIPBUTTON", u"MS_SIPBUTTON");
  ASSERT_NE(sip, nullptr);
  EXPECT_NE(GetWindow(sip, GW_CHILD), nullptr);
  // Its procedure can be replaced like any window's.
  static int painted = 0;
  // The unary plus turns the lambda into a plain function pointer, which works only without
  // captures; hence the static counter. DefWindowProcW validates the window on WM_PAINT, so
  // painting does not repeat endlessly.
  LONG_PTR old =
      SetWindowLongW(sip, GWL_WNDPROC,
                     reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_PAINT) ++painted;
                       return DefWindowProcW(h, m, w, l);
                     }));
  EXPECT_NE(old, 0);
  // This only marks the window as needing paint; WM_PAINT arrives during the pump that follows.
  InvalidateRect(sip, nullptr, TRUE);
  ce::uitest::PumpMessages();
  EXPECT_GT(painted, 0);
  SetWindowLongW(sip, GWL_WNDPROC, old);

  // The taskbar paints the title of the window in front: switching windows
  // changes its pixels.
  const auto& g = ce::gdi::Geometry();
  RECT bar{0, 0, g.width, g.taskbarHeight};
  std::string first = (root_ / "first.png").string();
  ce::uitest::SaveScreen(first);
  SetWindowTextW(main_, u"Widget Prefs");
  ce::uitest::PumpMessages();
  EXPECT_GT(ce::uitest::CompareScreenWithPng(first, nullptr), 0);
  (void)bar;
  // The shell's windows stay out of the way of the program's.
  EXPECT_EQ(GetForegroundWindow(), main_);
  // A null title matches any title, which is needed because the window was renamed above.
  EXPECT_EQ(FindWindowW(u"CeWnd:GENERIC", nullptr), main_);
}

TEST_F(Shell, TitleOkOfAFullScreenDialogSendsIdokWithCodeZero) {
  // Both steps must be queued before the dialog opens, and the press has to come first, while the
  // dialog is still there.
  ce::uitest::WhenIdle([] { EXPECT_TRUE(ce::shell::PressTitleOk()); });
  ce::uitest::WhenIdle([&] {
    HWND dlg = FindWindowW(u"Dialog", nullptr);
    EndDialog(dlg, 3);
  });
  // The result 3 differs from IDOK and IDCANCEL, so it shows that EndDialog closed the dialog and
  // not the title's button.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(129), main_, SampleProc, 0), 3);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0].first, IDOK);
  EXPECT_EQ(g_commands[0].second, 0);
  // Without such a dialog in front there is no "ok".
  EXPECT_FALSE(ce::shell::PressTitleOk());
}

TEST_F(Shell, WaitCursorShowsAndGoesAwayWithARepaint) {
  const auto& g = ce::gdi::Geometry();
  int cx = g.width / 2, cy = g.height / 2;
  EXPECT_EQ(ce::uitest::ScreenPixel(cx, cy), RGB(0, 0, 0));
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ce::uitest::PumpMessages();
  EXPECT_TRUE(ce::uitest::WaitCursorShown());
  // This point, ten pixels up and left of the centre, is covered by the cursor; on a 240 by 320
  // screen it is (110, 150).
  EXPECT_NE(ce::uitest::ScreenPixel(cx - 10, cy - 10), RGB(0, 0, 0));
  SetCursor(nullptr);
  ce::uitest::PumpMessages();
  EXPECT_FALSE(ce::uitest::WaitCursorShown());
  EXPECT_EQ(ce::uitest::ScreenPixel(cx - 10, cy - 10), RGB(0, 0, 0));
}

TEST_F(Shell, SampleDialogLooksAsStored) {
  std::string stored = std::string(CE_SHELL_FIXTURES) + "/sample-dialog.png";
  // Setting the variable to any value, even an empty one, overwrites the stored picture before the
  // comparison, which then passes.
  bool record = std::getenv("CE_RECORD_SCREENS") != nullptr;
  // Starts at a value other than 0, so the test fails if the idle step never runs.
  long differences = -2;
  ce::uitest::WhenIdle([&] {
    if (record) ce::uitest::SaveScreen(stored);
    differences = ce::uitest::CompareScreenWithPng(stored);
    ce::uitest::SaveScreen((std::filesystem::temp_directory_path() / "sample-dialog.png").string());
    EndDialog(FindWindowW(u"Dialog", nullptr), 1);
  });
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(129), main_, SampleProc, 0);
  EXPECT_EQ(differences, 0) << "compare " << stored << " with the temp folder's sample-dialog.png";
}

TEST_F(Shell, AListedFieldShowsWhatWasTypedIntoIt) {
  HWND field = CreateWindowExW(0, u"EDIT", u"old", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, main_,
                               nullptr, nullptr, nullptr);
  SetFocus(field);
  // Selects the whole text, so that typing replaces it. Without this "old" would stay in the field
  // and the last check would fail.
  SendMessageW(field, EM_SETSEL, 0, -1);
  ce::uitest::TypeText(u"new");
  ce::uitest::PumpMessages();
  std::string answer = ce::shell::ServeUiRequest("list");
  EXPECT_NE(answer.find("EDIT \"new\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\"old\""), std::string::npos) << answer;
}

TEST_F(Shell, ItemsListsTheTextsOfTheListViewsOnScreen) {
  InitCommonControls();
  HWND list = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_ICON, 0, 40,
                              200, 200, main_, nullptr, nullptr, nullptr);
  // It gets the same items but lacks WS_VISIBLE, so the exact comparison below fails if hidden
  // lists are reported.
  HWND hidden = CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | LVS_ICON, 0, 40, 200, 200,
                                main_, nullptr, nullptr, nullptr);
  for (const char16_t* name : {u"News", u"Local"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // An index past the end appends the item, which keeps the order "News", "Local".
    item.iItem = 99;
    item.pszText = const_cast<WCHAR*>(name);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SendMessageW(hidden, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  char handle[32];
  // At least eight hex digits, padded with zeros: a handle of 0x1a2b is written as 0x00001a2b.
  std::snprintf(handle, sizeof handle, "0x%08lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list)));
  EXPECT_EQ(ce::shell::ServeUiRequest("items"),
            std::string("ok\n") + handle + " 2 \"News\" \"Local\"\n");
}

TEST_F(Shell, RequestsFromOtherProgramsAreServedInsideTheLoop) {
  std::string answer = ce::shell::ServeUiRequest("list");
  // With a start position of 0, rfind matches only at the beginning, so this means "starts with
  // ok".
  EXPECT_EQ(answer.rfind("ok", 0), 0u);
  EXPECT_NE(answer.find("CeWnd:GENERIC \"Mirevo\""), std::string::npos);
  EXPECT_NE(answer.find("MS_SIPBUTTON"), std::string::npos);
  EXPECT_EQ(ce::shell::ServeUiRequest("fly"), "error unknown request 'fly'");

  // The device tool asks the program in front for its screen.
  std::string png = (root_ / "shot.png").string();
  // MV_BIN_DIR has to be set and name the folder that holds cedevice.
  std::string tool = std::string(std::getenv("MV_BIN_DIR")) + "/cedevice";
  std::vector<std::string> args = {tool, "screenshot", root_.string(), png};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list ends with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // If the time runs out, -1 remains, and WIFEXITED(-1) is false because its low seven bits are
  // not zero.
  int status = -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The tool gets its picture from this program, which answers only while it handles messages. A
  // blocking waitpid would leave both waiting, so the loop pumps, polls with WNOHANG and gives up
  // after 20 seconds.
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ce::uitest::CompareScreenWithPng(png), 0);
}

// A program on a VGA device, with and without the high-resolution mark.
class PixelDoubling : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(ce::device::SetProfileString("screen", "kind", "vga"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (msg == WM_LBUTTONDOWN) g_taps.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    };
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"Doubled";
    RegisterClassW(&wc);
  }
  // The mark and the screen geometry belong to the whole process, so both are put back for the
  // tests that follow.
  void TearDown() override {
    UiTest::TearDown();
    HiResAware(false);
    ce::gdi::ResetScreen();
  }
  static void HiResAware(bool aware) {
    // Static storage keeps the registered pointer valid after the call. The value 0 counts as no
    // mark.
    static const WORD kValues[] = {0, 1};
    ce::resources::RegisterResource(ce::resources::ProgramModule(), u"CEUX", u"HI_RES_AWARE",
                                    &kValues[aware ? 1 : 0], sizeof(WORD));
  }
  static inline std::vector<POINT> g_taps;
};

TEST_F(PixelDoubling, AProgramWithoutTheMarkSeesAQuarterOfTheScreenShownDoubled) {
  struct Case {
    bool aware;
    int width;  // of the program's screen, and of a default window
    int dpi;
  };
  for (const Case& c : {Case{false, 240, 96}, Case{true, 480, 192}}) {
    HiResAware(c.aware);
    // The geometry has to be worked out anew after the mark changes and before a window is
    // created.
    ce::gdi::ResetScreen();
    g_taps.clear();
    // Device pixels per program pixel: 480 / 240 = 2 without the mark, 480 / 480 = 1 with it.
    const int scale = 480 / c.width;
    HWND main = CreateWindowExW(0, u"Doubled", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ce::uitest::PumpMessages();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width) << c.aware;
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.dpi) << c.aware;
    ReleaseDC(nullptr, screen);
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, c.width) << c.aware;

    // The picture of the screen is the device's size, each pixel of the
    // program a square of device pixels.
    HDC dc = GetDC(main);
    SetPixel(dc, 10, 50, RGB(255, 0, 0));
    ReleaseDC(main, dc);
    POINT dot{10, 50};
    // The client area starts below the taskbar, so the dot is at (10, 76) without the mark, device
    // pixel (20, 152), and at (10, 102) with it.
    ClientToScreen(main, &dot);
    const std::string png = (root_ / "vga.png").string();
    ASSERT_TRUE(ce::uitest::SaveScreen(png));
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_image_surface_get_width(shot), 480);
    ASSERT_EQ(cairo_image_surface_get_height(shot), 640);
    auto red = [&](int x, int y) {
      const auto* row =
          cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
      // The mask drops the top byte, which holds no colour.
      return (reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF) == 0xFF0000;
    };
    const int x = dot.x * scale, y = dot.y * scale;
    EXPECT_TRUE(red(x, y)) << c.aware;
    // One pixel further diagonally is still inside the 2 by 2 square when doubled, but already a
    // neighbour at scale 1.
    EXPECT_EQ(red(x + 1, y + 1), !c.aware);
    EXPECT_FALSE(red(x + scale, y)) << c.aware;
    cairo_surface_destroy(shot);
    EXPECT_EQ(ce::uitest::CompareScreenWithPng(png), 0) << c.aware;

    // Other programs speak the device's pixels: a tap there comes to the
    // program in its own.
    const std::string list = ce::shell::ServeUiRequest("list");
    std::string line = list.substr(list.find("Doubled \"Mirevo\""));
    line = line.substr(0, line.find('\n'));
    // The bounds are the same in both cases because the answer is in device pixels.
    EXPECT_NE(line.find(" 0,52,480,640 visible"), std::string::npos) << line;
    ce::shell::ServeUiRequest("tap 200 300");
    ce::uitest::PumpMessages();
    ASSERT_EQ(g_taps.size(), 1u) << c.aware;
    EXPECT_EQ(g_taps[0].x, 200 / scale) << c.aware;
    // The tap is scaled, then made relative to the client area: 150 - 26 = 124 without the mark,
    // 300 - 52 = 248 with it.
    EXPECT_EQ(g_taps[0].y, 300 / scale - 52 / scale) << c.aware;
    for (const auto& w : ce::uitest::ListWindows()) {
      // The list is a snapshot, and destroying one window can take others with it, hence the
      // IsWindow check.
      if (w.depth == 0 && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
    }
    ce::uitest::PumpMessages();
  }
}

}  // namespace
