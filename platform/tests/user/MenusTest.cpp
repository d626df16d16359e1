// Menus from resources, editing them, and popup menus opened and chosen.
#include <vector>

#include "UiFixture.h"
#include "ce/lasterror.h"
#include "ce/uiresources.h"

namespace {

// Drives menus through the Win32 calls and the ce::uitest helpers, checking both the menu data and
// what the owner window is told. OwnerProc records into file-level globals, which SetUp resets
// before each test and the tests read once a menu has closed. TrackPopupMenuEx runs its own
// message loop until the menu ends, so a test first queues its key presses or choices with
// WhenIdle and only then makes the call. The account menu, number 131, is read by the resource
// test alone.
const ce::res::Registration kAccountMenu =
    ce::res::MenuResource(131, {{.text = u"Done", .id = 40050},
                                {.text = u"Options",
                                 .popup = {{.text = u"Edit My Account", .id = 40131},
                                           {.flags = MF_SEPARATOR},
                                           {.text = u"Sign Out", .id = 40132}}}});

// Handles in the order WM_INITMENUPOPUP named them, so a root menu comes before the submenu opened
// from it.
std::vector<HMENU> g_initPopups;
std::vector<WORD> g_commands;
// Command id that OwnerProc greys whenever a popup is about to show; 0 switches the edit off.
UINT g_greyOnOpen = 0;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITMENUPOPUP) {
    HMENU menu = reinterpret_cast<HMENU>(wParam);
    g_initPopups.push_back(menu);
    // The handler edits the menu that is about to show.
    if (g_greyOnOpen) EnableMenuItem(menu, g_greyOnOpen, MF_BYCOMMAND | MF_GRAYED);
    return 0;
  }
  if (msg == WM_COMMAND) {
    // A high word of 0 marks a command from a menu; an accelerator would put 1 there.
    EXPECT_EQ(HIWORD(wParam), 0);
    g_commands.push_back(LOWORD(wParam));
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Menus : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_initPopups.clear();
    g_commands.clear();
    // The globals outlive a test. Without this reset, the 40004 left by the popup test would go on
    // greying items in later ones.
    g_greyOnOpen = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"MenuOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"MenuOwner", u"Mirevo", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
  HWND owner_ = nullptr;
};

TEST_F(Menus, ResourceMenusWalkByPositionUntilTheCallFails) {
  HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(131));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  // One structure serves all three positions. cbSize must be set before the first call, and fMask
  // limits the answer to the id and the submenu handle.
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_SUBMENU;
  // TRUE makes the second argument a position; with FALSE the 0 would be looked up as a command
  // id.
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &info));
  EXPECT_EQ(info.wID, 40050u);
  EXPECT_EQ(info.hSubMenu, nullptr);
  ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
  ASSERT_NE(info.hSubMenu, nullptr);
  HMENU options = info.hSubMenu;
  // Position 2 is one past the last of the two items. The error is cleared first so that a nonzero
  // value afterwards can only come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(GetMenuItemInfoW(menu, 2, TRUE, &info));
  EXPECT_NE(GetLastError(), 0u);

  WCHAR text[32];
  MENUITEMINFOW named{};
  named.cbSize = sizeof named;
  named.fMask = MIIM_TYPE;
  named.dwTypeData = text;
  // The capacity of text in characters, not bytes; the call needs it to know how much it may
  // write.
  named.cch = 32;
  ASSERT_TRUE(GetMenuItemInfoW(options, 2, TRUE, &named));
  EXPECT_EQ(std::u16string(text), u"Sign Out");
  EXPECT_EQ(GetMenuState(options, 1, MF_BYPOSITION) & MF_SEPARATOR,
            static_cast<UINT>(MF_SEPARATOR));
  // By command, items are found inside popups too.
  EXPECT_EQ(CheckMenuItem(menu, 40131, MF_BYCOMMAND | MF_CHECKED),
            static_cast<DWORD>(MF_UNCHECKED));
  // The change was made through the root menu, and the earlier state it returned was unchecked.
  // Reading through options shows that the popup's own item was altered.
  EXPECT_EQ(GetMenuState(options, 40131, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  // Deleting a popup item destroys its menu; removing one does not.
  EXPECT_TRUE(DeleteMenu(menu, 1, MF_BYPOSITION));
  // The variable still holds the old handle value, but it no longer names a menu and must not be
  // used for anything else.
  EXPECT_FALSE(IsMenu(options));
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(777)), nullptr);
  DestroyMenu(menu);
}

TEST_F(Menus, PopupMenuIsBuiltOpenedAndChosen) {
  // The submenu is built first because its handle goes into the parent's item. From then on it
  // belongs to the parent, and the one DestroyMenu at the end frees both.
  HMENU sync = CreatePopupMenu();
  AppendMenuW(sync, MF_STRING, 40034, u"This Widget");
  AppendMenuW(sync, MF_STRING, 40029, u"Sync All");
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 40005, u"Main Page");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sync), u"Sync");
  AppendMenuW(menu, MF_STRING, 40004, u"Exit Mirevo");
  // Inserting at 1 pushes the later items down, giving Main Page 0, separator 1, Sync 2, Exit 3.
  // The checks below use these positions.
  InsertMenuW(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetSubMenu(menu, 2), sync);

  g_greyOnOpen = 40004;
  std::vector<ce::uitest::MenuEntry> shown;
  // Starts as the opposite of the expected result, so the test also fails if the callback never
  // runs.
  bool greyedChoice = true;
  ce::uitest::WhenIdle([&] {
    shown = ce::uitest::OpenMenu();
    // Choosing a greyed item must be refused and leave the menu open, or the choice of 40029 on
    // the next line could not succeed.
    greyedChoice = ce::uitest::ChooseMenuItem(40004);
    EXPECT_TRUE(ce::uitest::ChooseMenuItem(40029));
  });
  // Without TPM_RETURNCMD the result only tells success, and the chosen id goes to the owner as
  // WM_COMMAND. The queue is pumped before g_commands is read.
  EXPECT_TRUE(TrackPopupMenuEx(menu, 0, 10, 100, owner_, nullptr));
  ce::uitest::PumpMessages();
  EXPECT_FALSE(ce::uitest::MenuOpen());
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(shown[1].separator);
  EXPECT_EQ(shown[2].popup.size(), 2u);
  EXPECT_TRUE(shown[3].grayed);  // the edit made on WM_INITMENUPOPUP shows
  EXPECT_FALSE(greyedChoice);
  // The root and then the submenu on the way to the item were announced.
  ASSERT_EQ(g_initPopups.size(), 2u);
  EXPECT_EQ(g_initPopups[0], menu);
  EXPECT_EQ(g_initPopups[1], sync);
  EXPECT_EQ(g_commands, std::vector<WORD>{40029});
  DestroyMenu(menu);
}

TEST_F(Menus, DisablingTheOwnerClosesTheOpenMenuAtOnce) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 40105, u"Organize");
  // These three start with values the checks at the end reject, so each must be set by the
  // callback.
  bool openAfter = true;
  size_t popupsAfter = 1;
  UINT innerChoice = 0;
  ce::uitest::WhenIdle([&] {
    // As a modal box does when it starts over the owner: the box's loop
    // runs here, inside the menu's.
    EnableWindow(owner_, FALSE);
    openAfter = ce::uitest::MenuOpen();
    popupsAfter = 0;
    for (const auto& w : ce::uitest::ListWindows()) {
      if (w.className == u"MenuPopup" && w.visible) ++popupsAfter;
    }
    // The box's own menu opens meanwhile.
    ce::uitest::WhenIdle([] {
      // Down highlights the only item and Return chooses it, which gives innerChoice 40105.
      ce::uitest::PressKey(VK_DOWN);
      ce::uitest::PressKey(VK_RETURN);
    });
    // This second call runs inside the first one's loop, on the same menu and with the owner still
    // disabled. TPM_RETURNCMD hands back the id instead of sending WM_COMMAND, so g_commands must
    // stay empty.
    innerChoice = TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner_, nullptr);
    EnableWindow(owner_, TRUE);
  });
  // The outer call, whose menu was closed by the disabling, reports no success even though the
  // inner one got a choice.
  EXPECT_FALSE(TrackPopupMenuEx(menu, 0, 0, 0, owner_, nullptr));
  ce::uitest::PumpMessages();
  EXPECT_FALSE(openAfter);
  EXPECT_EQ(popupsAfter, 0u);
  EXPECT_EQ(innerChoice, 40105u);
  EXPECT_TRUE(g_commands.empty());
  DestroyMenu(menu);
}

TEST_F(Menus, KeysMoveThroughThePopupAndEscapeCancels) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 40107, u"Sign In");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 40112, u"New Account");
  ce::uitest::WhenIdle([] {
    ce::uitest::PressKey(VK_DOWN);
    ce::uitest::PressKey(VK_DOWN);  // the separator is skipped
    ce::uitest::PressKey(VK_RETURN);
  });
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner_, nullptr), 40112);
  ce::uitest::WhenIdle([] { ce::uitest::PressKey(VK_ESCAPE); });
  EXPECT_FALSE(TrackPopupMenuEx(menu, 0, 0, 0, owner_, nullptr));
  ce::uitest::PumpMessages();
  EXPECT_TRUE(g_commands.empty());

  // Leaving a submenu, by Escape or Left, goes on from its item.
  HMENU sync = CreatePopupMenu();
  AppendMenuW(sync, MF_STRING, 40029, u"All Widgets");
  // The order becomes Sign In 0, separator 1, Sync 2, New Account 3.
  InsertMenuW(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sync), u"Sync");
  for (UINT leave : {VK_ESCAPE, VK_LEFT}) {
    ce::uitest::WhenIdle([leave] {
      ce::uitest::PressKey(VK_UP);  // from the bottom: New Account, then Sync
      ce::uitest::PressKey(VK_UP);
      ce::uitest::PressKey(VK_RIGHT);
      // Closes only the submenu and leaves Sync highlighted, so Down reaches New Account and
      // Return gives 40112. Had the highlight been lost, Down would start at Sign In and give
      // 40107.
      ce::uitest::PressKey(leave);
      ce::uitest::PressKey(VK_DOWN);
      ce::uitest::PressKey(VK_RETURN);
    });
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner_, nullptr), 40112) << leave;
  }
  DestroyMenu(menu);
}

TEST_F(Menus, PopupsAndTheirSubmenusStayAboveTheSoftKeyBar) {
  HMENU sync = CreatePopupMenu();
  for (UINT id : {40034u, 40029u, 40030u, 40031u}) AppendMenuW(sync, MF_STRING, id, u"Widget");
  HMENU menu = CreatePopupMenu();
  for (UINT id : {40005u, 40006u, 40007u}) AppendMenuW(menu, MF_STRING, id, u"Subscriptions");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sync), u"Sync");
  const auto& g = ce::gdi::Geometry();
  // Top edge of the soft key bar in screen coordinates; no popup may reach below it.
  const int barTop = g.height - g.menubarHeight;
  auto popups = [] {
    std::vector<RECT> out;
    for (const auto& w : ce::uitest::ListWindows()) {
      if (w.className == u"MenuPopup" && w.visible) out.push_back(w.rect);
    }
    return out;
  };
  struct Case {
    UINT flags;
    int x, y;
  };
  // As the right soft key opens its menu, and a menu asked for at the very
  // bottom of the screen.
  for (const Case& c :
       {Case{TPM_RIGHTALIGN | TPM_BOTTOMALIGN, g.width, barTop}, Case{0, 10, g.height - 2}}) {
    std::vector<RECT> open;
    ce::uitest::WhenIdle([&] {
      ce::uitest::PressKey(VK_UP);  // from the bottom: Sync
      ce::uitest::PressKey(VK_RIGHT);
      // Queued from inside the first callback, so it runs once the keys have been handled and both
      // popups are on the screen to be measured.
      ce::uitest::WhenIdle([&] {
        open = popups();
        // Ends the TrackPopupMenuEx call below, which would otherwise keep waiting for a choice.
        ce::uitest::CancelMenu();
      });
    });
    TrackPopupMenuEx(menu, TPM_RETURNCMD | c.flags, c.x, c.y, owner_, nullptr);
    // Must stop the test on a wrong count, because both entries are indexed below.
    ASSERT_EQ(open.size(), 2u) << c.flags;
    for (const RECT& r : open) {
      EXPECT_LE(r.bottom, barTop) << c.flags;
      EXPECT_GE(r.left, 0) << c.flags;
      EXPECT_LE(r.right, g.width) << c.flags;
    }
    // The submenu opens beside its menu, to the left where the right has no room.
    const RECT& parent = open[1];
    // The window list gives the submenu ahead of the menu it was opened from.
    const RECT& child = open[0];
    // The 2 pixels let the borders of the two popups overlap.
    EXPECT_TRUE(child.right <= parent.left + 2 || child.left >= parent.right - 2) << c.flags;
  }
  DestroyMenu(menu);
}

}  // namespace
