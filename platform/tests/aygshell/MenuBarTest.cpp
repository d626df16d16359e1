// The soft-key menu bar: keys and popups from a menu resource, the tool-bar
// messages, one bar shown for the window in front, and the Back key.
#include <fstream>

#include "../user/UiFixture.h"
#include "ce/aygshelltest.h"
#include "ce/lasterror.h"
#include "ce/libloader.h"
#include "ce/uiresources.h"
#include "gdi/Screen.h"
#include "shell/Chrome.h"
#include "shell/UiRequests.h"

namespace {

using ce::uitest::PumpMessages;

constexpr WORD kBrowserMenu = 108;
constexpr WORD kOkMenu = 120;

// A bar with one plain key and one popup key. The tests rely on this layout: the popup has four
// entries counting the separator, and Sync stands right after the separator with a submenu of its
// own.
const ce::res::Registration kBrowser = ce::res::MenuResource(
    kBrowserMenu, {{.text = u"Back", .id = 40038},
                   {.text = u"Menu",
                    .popup = {{.text = u"Main Page", .id = 40005},
                              {.flags = MF_SEPARATOR},
                              {.text = u"Sync",
                               .popup = {{.text = u"This Widget", .id = 40034},
                                         {.text = u"Sync All", .id = 40029}}},
                              {.text = u"Subscriptions", .id = 40007}}}});
const ce::res::Registration kOk = ce::res::MenuResource(kOkMenu, {{.text = u"OK", .id = 40050}});
// The template asks for a caption, so a test can see that sizing the dialog to the full screen
// takes the caption away.
const ce::res::Registration kDialog = ce::res::DialogResource(
    200, {.style = WS_POPUP | WS_CAPTION | DS_SETFONT,
          .cx = 100,
          .cy = 60,
          .caption = u"Sign In",
          .controls = {{.className = u"EDIT",
                        .id = 1143,
                        .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER,
                        .x = 4,
                        .y = 4,
                        .cx = 80,
                        .cy = 12}}});

// What the windows of one test received. forwardBack goes the other way: a test sets it to make
// MainProc pass hot keys on.
struct Seen {
  std::vector<std::pair<HWND, UINT>> commands;  // window, id
  std::vector<LPARAM> hotkeys;
  int popups = 0;
  bool forwardBack = false;
};
// MainProc is a plain function and reaches the running test's record through this pointer. It is
// null between tests, so each use checks it.
Seen* g_seen = nullptr;

// Gives each window a menu bar while the window is being created, then records the messages that
// the bar and its keys cause.
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SHMENUBARINFO mb{};
      mb.cbSize = sizeof mb;
      mb.hwndParent = hwnd;
      mb.dwFlags = SHCMBF_HMENU;
      // Main passes the menu's resource number as the creation parameter, packed into the pointer
      // itself.
      mb.nToolBarId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->lpCreateParams));
      // Answering WM_CREATE with -1 makes CreateWindowExW fail, so a window without its bar does
      // not come into being.
      if (!SHCreateMenuBar(&mb)) return -1;
      return 0;
    }
    case WM_COMMAND:
      // A high word of 0 marks a menu command. Notifications from a child such as the edit field
      // carry a code there and are left out.
      if (g_seen && HIWORD(wParam) == 0) g_seen->commands.push_back({hwnd, LOWORD(wParam)});
      return 0;
    case WM_INITMENUPOPUP:
      if (g_seen) ++g_seen->popups;
      return 0;
    case WM_HOTKEY:
      if (g_seen) {
        // lParam holds the modifiers in its low word and the virtual key in its high word, which
        // the Back key test takes apart.
        g_seen->hotkeys.push_back(lParam);
        if (g_seen->forwardBack) SHSendBackToFocusWindow(msg, wParam, lParam);
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class MenuBar : public UiTest {
 protected:
  // The record is attached before the first window exists, so that messages sent during creation
  // are caught too.
  void SetUp() override {
    UiTest::SetUp();
    g_seen = &seen;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"ShellMain";
    RegisterClassW(&wc);
  }
  // The pointer is cleared last: the record is a member of the fixture and still valid for
  // messages that arrive during the base teardown.
  void TearDown() override {
    UiTest::TearDown();
    g_seen = nullptr;
  }
  // Opens a visible window whose bar comes from the given menu. The messages are pumped before it
  // returns, so tests find the bar in its settled state.
  HWND Main(WORD menu = kBrowserMenu, const char16_t* title = u"Mirevo") {
    HWND h = CreateWindowExW(0, u"ShellMain", title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr,
                             reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(menu)));
    PumpMessages();
    return h;
  }
  // Switches the device type through its settings file. Tests call it before they create their
  // windows. The temporary stream closes at the end of the statement, so the text is on disk by
  // then.
  void Smartphone() {
    std::ofstream(root_ / "state" / "device.ini") << "[platform]\ntype=Smartphone\n";
  }
  // Only the ids, in order of arrival, for tests where the receiving window does not matter.
  std::vector<UINT> Commands() {
    std::vector<UINT> ids;
    for (auto& [w, id] : seen.commands) ids.push_back(id);
    return ids;
  }
  Seen seen;
};

TEST_F(MenuBar, SoftKeysAndPopupsSendTheirCommands) {
  HWND main = Main();
  HWND bar = SHFindMenuBar(main);
  ASSERT_TRUE(bar);
  EXPECT_EQ(ce::uitest::ShownMenuBar(), bar);
  // Along the bottom of the screen; its height is its client area's.
  const auto& g = ce::gdi::Geometry();
  RECT r, c;
  GetWindowRect(bar, &r);
  GetClientRect(bar, &c);
  EXPECT_EQ(r.bottom, g.height);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, g.width);
  EXPECT_EQ(c.bottom, g.menubarHeight);

  auto keys = ce::uitest::SoftKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].text, u"Back");
  EXPECT_EQ(keys[0].command, 40038u);
  EXPECT_EQ(keys[1].text, u"Menu");
  EXPECT_TRUE(keys[1].popup);
  EXPECT_NE(keys[0].value, 0u);
  EXPECT_NE(keys[1].value, 0u);
  // Other programs read them through the program's UI requests.
  EXPECT_EQ(ce::shell::ServeUiRequest("softkeys"), "ok\n0 40038 \"Back\"\n1 0 \"Menu\" popup\n");

  ce::uitest::PressSoftKey(0);
  PumpMessages();
  // Ten pixels from the left edge and halfway down lies on the left key. The tap must do the same
  // as the press above, so 40038 is expected twice.
  ce::uitest::TapWindow(bar, 10, c.bottom / 2);
  PumpMessages();
  EXPECT_EQ(Commands(), (std::vector<UINT>{40038, 40038}));
  for (auto& [w, id] : seen.commands) EXPECT_EQ(w, main);

  // The right key opens its popup; an entry of a submenu is chosen.
  seen.commands.clear();
  // Set up before the key is pressed, because the menu opens and is answered during the two calls
  // after it.
  ce::uitest::WhenIdle([] {
    EXPECT_TRUE(ce::uitest::MenuOpen());
    // The separator counts as an entry, and the two entries of the submenu do not.
    EXPECT_EQ(ce::uitest::OpenMenu().size(), 4u);
    EXPECT_TRUE(ce::uitest::ChooseMenuItem(40034));
  });
  ce::uitest::PressSoftKey(1);
  PumpMessages();
  EXPECT_EQ(Commands(), (std::vector<UINT>{40034}));
  EXPECT_EQ(seen.popups, 2);  // the popup, then its submenu
}

TEST_F(MenuBar, ButtonInformationByCommandAndByPosition) {
  HWND bar = SHFindMenuBar(Main());
  WCHAR up[] = u"Up";
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // Only the text is marked as valid, so the key keeps its command. The later lookups by 40038
  // depend on that.
  info.dwMask = TBIF_TEXT;
  info.pszText = up;
  info.cchText = 2;
  // Without TBIF_BYINDEX, wParam is a command id and not a position.
  EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 40038, reinterpret_cast<LPARAM>(&info)));
  ASSERT_EQ(ce::uitest::SoftKeys().size(), 2u);
  EXPECT_EQ(ce::uitest::SoftKeys()[0].text, u"Up");
  // Cleared first, so that the error seen afterwards must come from the failed message.
  SetLastError(0);
  EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFOW, 40999, reinterpret_cast<LPARAM>(&info)));
  EXPECT_NE(GetLastError(), 0u);

  TBBUTTONINFOW first{};
  first.cbSize = sizeof first;
  // TBIF_BYINDEX turns wParam into a position. The answer is the button's index, so 0 means that
  // the first button was found; failure would be -1.
  first.dwMask = TBIF_BYINDEX | TBIF_LPARAM | TBIF_COMMAND;
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 0, reinterpret_cast<LPARAM>(&first)), 0);
  EXPECT_EQ(first.idCommand, 40038);
  // A key made from a menu resource carries its command id as its lParam.
  EXPECT_EQ(first.lParam, 40038u);
  EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);

  // A hidden key neither shows nor sends.
  EXPECT_TRUE(SendMessageW(bar, TB_HIDEBUTTON, 40038, TRUE));
  EXPECT_TRUE(ce::uitest::SoftKeys()[0].hidden);
  ce::uitest::PressSoftKey(0);
  PumpMessages();
  EXPECT_TRUE(seen.commands.empty());
  // Showing the key again makes it work as before, so the one command recorded at the end comes
  // from the second press.
  SendMessageW(bar, TB_HIDEBUTTON, 40038, FALSE);
  ce::uitest::PressSoftKey(0);
  PumpMessages();
  EXPECT_EQ(Commands(), (std::vector<UINT>{40038}));
}

TEST_F(MenuBar, EmptyBarsAndBarsThatCannotBeMade) {
  HWND main = Main();
  SHMENUBARINFO mb{};
  mb.cbSize = sizeof mb;
  mb.hwndParent = main;
  mb.dwFlags = SHCMBF_EMPTYBAR;
  ASSERT_TRUE(SHCreateMenuBar(&mb));
  EXPECT_EQ(SendMessageW(mb.hwndMB, TB_BUTTONCOUNT, 0, 0), 0);
  EXPECT_EQ(SHFindMenuBar(main), mb.hwndMB);  // the newest bar of the window
  // The window still has the bar made in WM_CREATE, and the search falls back to it once the newer
  // one is gone.
  DestroyWindow(mb.hwndMB);
  EXPECT_NE(SHFindMenuBar(main), nullptr);

  mb.dwFlags = SHCMBF_HMENU;
  // No menu has this number. The structure still holds the destroyed bar's handle from above, so
  // the check for null shows that a failed call clears it.
  mb.nToolBarId = 999;
  EXPECT_FALSE(SHCreateMenuBar(&mb));
  EXPECT_EQ(mb.hwndMB, nullptr);
  // A wrong structure size is refused with its own error code.
  mb.cbSize = 8;
  EXPECT_FALSE(SHCreateMenuBar(&mb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MenuBar, OnlyTheBarOfTheWindowInFrontShows) {
  // Both windows have the same class and differ in menu and title. The one created last comes to
  // the front.
  HWND browser = Main(kBrowserMenu, u"Browser");
  HWND home = Main(kOkMenu, u"Home");
  HWND browserBar = SHFindMenuBar(browser), homeBar = SHFindMenuBar(home);
  EXPECT_EQ(GetForegroundWindow(), home);
  EXPECT_EQ(ce::uitest::ShownMenuBar(), homeBar);
  EXPECT_FALSE(IsWindowVisible(browserBar));
  ce::uitest::PressSoftKey(0);
  PumpMessages();
  ASSERT_EQ(seen.commands.size(), 1u);
  // Both bars have a key at position 0; the press must reach the window in front and not the one
  // behind it.
  EXPECT_EQ(seen.commands[0].first, home);

  // A hidden window's bar goes with it.
  ShowWindow(home, SW_HIDE);
  PumpMessages();
  EXPECT_EQ(ce::uitest::ShownMenuBar(), browserBar);
  EXPECT_FALSE(IsWindowVisible(homeBar));
  ShowWindow(home, SW_SHOW);
  PumpMessages();
  EXPECT_EQ(ce::uitest::ShownMenuBar(), homeBar);
  // A bar is destroyed along with its window, and the bar of the window behind then shows again.
  DestroyWindow(home);
  PumpMessages();
  EXPECT_FALSE(IsWindow(homeBar));
  EXPECT_EQ(ce::uitest::ShownMenuBar(), browserBar);
}

// Goes full screen, adds a bar with the OK key and ends when that key's command arrives. The
// result 7 lets a test tell that the dialog closed this way.
INT_PTR CALLBACK SignInProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&init);
    SHMENUBARINFO mb{};
    mb.cbSize = sizeof mb;
    mb.hwndParent = dlg;
    mb.dwFlags = SHCMBF_HMENU;
    mb.nToolBarId = kOkMenu;
    SHCreateMenuBar(&mb);
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == 40050) {
    EndDialog(dlg, 7);
    return TRUE;
  }
  return FALSE;
}

TEST_F(MenuBar, AFullScreenDialogHasItsOwnBarWhileItRuns) {
  HWND main = Main();
  HWND mainBar = SHFindMenuBar(main);
  RECT dialogRect{};
  DWORD dialogStyle = 0;
  HWND dialogBar = nullptr;
  // DialogBoxParamW returns only after the dialog has ended, so what must be seen while it runs is
  // checked or copied out here.
  ce::uitest::WhenIdle([&] {
    HWND dlg = GetForegroundWindow();
    GetWindowRect(dlg, &dialogRect);
    dialogStyle = static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE));
    dialogBar = ce::uitest::ShownMenuBar();
    EXPECT_EQ(SHFindMenuBar(dlg), dialogBar);
    // The taskbar offers its "ok" until the dialog hides its Done button.
    EXPECT_TRUE(ce::uitest::DoneButtonShown(dlg));
    // With the Done button hidden, the title's "ok" has nothing to press, and the soft key is left
    // to end the dialog.
    SHDoneButton(dlg, SHDB_HIDE);
    EXPECT_FALSE(ce::shell::PressTitleOk());
    ce::uitest::PressSoftKey(0);
  });
  INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main, SignInProc, 0);
  EXPECT_EQ(result, 7);
  // The rectangle was copied while the dialog was open, and it must match the work area exactly.
  RECT wa = ce::gdi::Geometry().WorkArea();
  EXPECT_TRUE(EqualRect(&dialogRect, &wa));
  EXPECT_FALSE(dialogStyle & WS_CAPTION);
  EXPECT_NE(dialogBar, mainBar);
  EXPECT_FALSE(IsWindow(dialogBar));
  PumpMessages();
  EXPECT_EQ(ce::uitest::ShownMenuBar(), mainBar);
  // The OK command went to the dialog alone; its owner window saw none of it.
  EXPECT_TRUE(seen.commands.empty());
}

TEST_F(MenuBar, AnOverriddenBackKeyComesAsHotKeyOnASmartphone) {
  Smartphone();
  HWND main = Main();
  HWND edit = CreateWindowExW(0, u"EDIT", u"abc", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, main,
                              nullptr, nullptr, nullptr);
  SetFocus(edit);
  // Puts the caret after the last letter, so that a Back reaching the field would delete the "c".
  SendMessageW(edit, EM_SETSEL, 3, 3);
  // The low word says which flags to change and the high word gives their new values. NODEFAULT is
  // 1 and NOTIFY is 2, so both halves are 3.
  SendMessageW(SHFindMenuBar(main), SHCMBM_OVERRIDEKEY, VK_TBACK,
               MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  ce::uitest::PressKey(VK_TBACK);
  PumpMessages();
  // A single press gives two hot keys, one for the key going down and one for its release, told
  // apart by MOD_KEYUP.
  ASSERT_EQ(seen.hotkeys.size(), 2u);
  EXPECT_EQ(HIWORD(seen.hotkeys[0]), VK_TBACK);
  EXPECT_EQ(LOWORD(seen.hotkeys[0]), 0);
  EXPECT_EQ(LOWORD(seen.hotkeys[1]), MOD_KEYUP);
  // The key was taken over, so the field did not see it and keeps its text.
  EXPECT_EQ(ce::uitest::TextOf(edit), u"abc");

  // The window hands it to the field, which deletes a character; the
  // forwarder is also found in the shell's library by its ordinal.
  HMODULE shell = LoadLibraryW(u"aygshell.dll");
  ASSERT_TRUE(shell);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(shell, MAKEINTRESOURCEW(97))),
            reinterpret_cast<void*>(&SHSendBackToFocusWindow));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(shell, MAKEINTRESOURCEW(188))),
            reinterpret_cast<void*>(&SHFindMenuBar));
  FreeLibrary(shell);
  // From here MainProc passes the hot keys on, and the same press now deletes the "c".
  seen.forwardBack = true;
  ce::uitest::PressKey(VK_TBACK);
  PumpMessages();
  EXPECT_EQ(ce::uitest::TextOf(edit), u"ab");
}

TEST_F(MenuBar, OnASmartphoneWindowsAndFullScreenDialogsEndAboveTheBar) {
  Smartphone();
  HWND main = Main();
  RECT bar{}, window{}, client{};
  GetWindowRect(SHFindMenuBar(main), &bar);
  GetWindowRect(main, &window);
  GetClientRect(main, &client);
  // The window was created with default sizes, so the limit at the bar's top comes from the system
  // and not from the test.
  EXPECT_EQ(window.bottom, bar.top);
  EXPECT_EQ(client.bottom, bar.top - window.top);

  RECT dialogRect{};
  ce::uitest::WhenIdle([&] {
    GetWindowRect(GetForegroundWindow(), &dialogRect);
    EXPECT_FALSE(ce::shell::PressTitleOk());  // no "ok" on a Smartphone's title
    // The soft key is the way out of this dialog, and the 7 below confirms that it was used.
    ce::uitest::PressSoftKey(0);
  });
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(200), main, SignInProc, 0), 7);
  RECT wa = ce::gdi::Geometry().WorkArea();
  EXPECT_EQ(dialogRect.top, wa.top);
  EXPECT_EQ(dialogRect.bottom, bar.top);
}

TEST_F(MenuBar, OnASmartphoneTheSoftKeysShareTheBarWithNoInputPanelButton) {
  // The middle of the bar: the input-panel button's place on a Pocket PC.
  const auto& g = ce::gdi::Geometry();
  // Four pixels left of the centre is still within the left key when two keys share the bar, so a
  // tap there sends Back's 40038 if no button covers the spot.
  const int x = g.width / 2 - 4, y = g.height - g.menubarHeight / 2;
  struct Case {
    bool smartphone;
    bool button;
    std::vector<UINT> commands;  // of a tap in the middle
  };
  // The Pocket PC case must come first, because Smartphone() changes the settings and nothing in
  // the loop changes them back.
  for (const Case& c : {Case{false, true, {}}, Case{true, false, {40038}}}) {
    if (c.smartphone) Smartphone();
    HWND main = Main();
    EXPECT_EQ(FindWindowW(u"MS_SIPBUTTON", u"MS_SIPBUTTON") != nullptr, c.button) << c.smartphone;
    // The pixel shows whether the button is really drawn there, beyond merely existing as a
    // window.
    EXPECT_EQ(ce::uitest::ScreenPixel(x, y) == GetSysColor(COLOR_BTNFACE), c.button)
        << c.smartphone;
    seen.commands.clear();
    ce::uitest::Tap(x, y);
    PumpMessages();
    EXPECT_EQ(Commands(), c.commands) << c.smartphone;
    DestroyWindow(main);
    // Closes the top-level windows that remain, so the Smartphone case does not find an
    // input-panel button left from the first round.
    for (const auto& w : ce::uitest::ListWindows()) {
      if (w.depth == 0) DestroyWindow(w.hwnd);
    }
    PumpMessages();
  }
}

TEST_F(MenuBar, ASoftKeyOpensItsMenuAtTheFirstItemForTheKeys) {
  Smartphone();
  Main();
  // Enter chooses the first item at once; Down goes past the separator to
  // Sync, whose submenu opens at its first item too.
  // (An Escape after each closes a menu that stayed open.)
  for (const std::vector<UINT>& keys :
       {std::vector<UINT>{VK_RETURN}, std::vector<UINT>{VK_DOWN, VK_RIGHT, VK_RETURN}}) {
    ce::uitest::PressSoftKey(1);
    for (UINT key : keys) ce::uitest::PressKey(key);
    // Two, because a menu may be open at two levels: the submenu and the popup under it.
    for (int i = 0; i < 2; ++i) ce::uitest::PressKey(VK_ESCAPE);
    PumpMessages();
  }
  EXPECT_EQ(Commands(), (std::vector<UINT>{40005, 40034}));
}

TEST_F(MenuBar, OnAPocketPcBackStaysTheDialogsEscape) {
  HWND main = Main();
  // The same flags as in the Smartphone test, 3 in each half, but on this device type they bring
  // no hot key.
  SendMessageW(SHFindMenuBar(main), SHCMBM_OVERRIDEKEY, VK_TBACK, 0x30003);
  ce::uitest::PressKey(VK_TBACK);
  PumpMessages();
  EXPECT_TRUE(seen.hotkeys.empty());
}

TEST_F(MenuBar, AFullScreenWindowHidesTheInputPanelButtonWhileInFront) {
  HWND splash = Main(kOkMenu, u"Splash");
  HWND sip = FindWindowW(u"MS_SIPBUTTON", u"MS_SIPBUTTON");
  ASSERT_TRUE(sip);
  EXPECT_TRUE(IsWindowVisible(sip));
  // The request belongs to the window given: the button returns when another window comes to the
  // front and goes again when the splash window is back in front.
  EXPECT_TRUE(SHFullScreen(splash, SHFS_HIDESIPBUTTON));
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(sip));
  HWND other = Main(kOkMenu, u"Other");
  EXPECT_TRUE(IsWindowVisible(sip));
  DestroyWindow(other);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(sip));
  // A handle that is no window is refused.
  EXPECT_FALSE(SHFullScreen(reinterpret_cast<HWND>(0x12344), SHFS_HIDESIPBUTTON));
}

}  // namespace
