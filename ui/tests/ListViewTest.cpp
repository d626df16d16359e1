// The list-view wrappers, the key-forwarding window and the input-panel
// button skin.
#include <vector>

#include "ToolkitFixture.h"
#include "ui/CKeyForwardWnd.h"
#include "ui/CSipButtonSkin.h"
#include "ui/CeWindowImpl.h"
#include "ui/QLVIconViewCtrl.h"
#include "ui/QLVListCtrl.h"

namespace {

// Tests the list wrappers, the key-forwarding window and the button skin against real windows. For
// the row list the traffic runs both ways: the owner passes measuring, drawing, notification and
// destroy messages to the list's HandleParentMessage, and the list answers with selection and
// choice messages that the owner records. The owner must therefore know the list before the list's
// window is created. The row height here is both the list's answer when it is measured and the
// unit from which the tests work out where to tap. The icon grid and skin tests use a plain owner
// window instead.
constexpr SHORT kRowHeight = 30;

class RowList : public QLVListCtrl {
 public:
  // Row numbers in the order they were drawn. Nothing empties it, so a row painted twice appears
  // twice.
  std::vector<UINT> drawn;
  bool handleClicks = false;
  void DrawItem(DRAWITEMSTRUCT* item) override { drawn.push_back(item->itemID); }
  SHORT MeasureItem(UINT) override { return kRowHeight; }
  // True means the list has dealt with the click itself, and the owner then hears of the selection
  // but not of a choice.
  bool OnItemClick(SHORT, NMHDR*) override { return handleClicks; }
};

// The owner: forwards its parent messages to the list and records the two
// list messages and the keys it hears.
class ListOwner : public CeWindowImpl {
 public:
  // Null until MakeList sets it; the owner also gets messages while its own window is being
  // created, before there is a list to pass them to.
  RowList* list = nullptr;
  std::vector<std::pair<UINT, LPARAM>> heard;
  std::vector<std::pair<WPARAM, LPARAM>> keys;

  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override {
    // WM_DESTROY is among these so that the list can go down together with its owner's window.
    if (list != nullptr &&
        (msg == WM_MEASUREITEM || msg == WM_DRAWITEM || msg == WM_NOTIFY || msg == WM_DESTROY)) {
      *handled = true;
      return list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
    }
    if (msg == WM_LIST_CTRL_NODE_SEL || msg == WM_LIST_CTRL_SEL_CHANGED) {
      heard.emplace_back(msg, lParam);
      *handled = true;
      return 0;
    }
    // Keys arrive here only when the owner itself receives them; a list that has the focus keeps
    // its own unless something forwards them.
    if (msg == WM_KEYDOWN) {
      keys.emplace_back(wParam, lParam);
      *handled = true;
      return 0;
    }
    return CeWindowImpl::ProcessMessage(msg, wParam, lParam, handled);
  }
};

class ListViewTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    ASSERT_TRUE(
        owner.Create(nullptr, nullptr, 0, 30, 240, 240, u"Owner", WS_VISIBLE, 0, 0, nullptr));
  }
  void MakeList(SHORT rows, int height = 200) {
    // Has to come before Create: an owner-drawn list view asks its parent for the row height while
    // it is being created.
    owner.list = &list;
    ASSERT_TRUE(list.Create(owner.GetHwnd(), nullptr, RECT{0, 0, 240, height}));
    list.SetItemCount(rows);
    uitest::PumpMessages();
  }

  ListOwner owner;
  RowList list;
};

TEST_F(ListViewTest, ARowsHeightComesFromTheOwner) {
  MakeList(3);
  EXPECT_EQ(list.GetItemHeight(), kRowHeight);
  // Carries out any painting still due, so the record is complete when it is compared. Three rows
  // take 90 of the 200 pixels, so all of them are visible.
  UpdateWindow(list.GetWindow());
  EXPECT_EQ(list.drawn, (std::vector<UINT>{0, 1, 2}));
}

TEST_F(ListViewTest, ATapSelectsAndChoosesItsRowAndBelowTheRowsNothing) {
  MakeList(3);
  // Height 35 falls in the second row, which covers 30 to 59, so row 1 is reported: first as
  // selected, then as chosen.
  uitest::TapWindow(list.GetWindow(), 50, kRowHeight + 5);
  uitest::PumpMessages();
  EXPECT_EQ(owner.heard, (std::vector<std::pair<UINT, LPARAM>>{{WM_LIST_CTRL_SEL_CHANGED, 1},
                                                               {WM_LIST_CTRL_NODE_SEL, 1}}));
  owner.heard.clear();
  // Height 110 is below the last row, which ends at 90, but still inside the list.
  uitest::TapWindow(list.GetWindow(), 50, 3 * kRowHeight + 20);
  uitest::PumpMessages();
  EXPECT_TRUE(owner.heard.empty());
  // A row the list handles itself is not reported as chosen.
  list.handleClicks = true;
  uitest::TapWindow(list.GetWindow(), 50, 5);
  uitest::PumpMessages();
  EXPECT_EQ(owner.heard, (std::vector<std::pair<UINT, LPARAM>>{{WM_LIST_CTRL_SEL_CHANGED, 0}}));
}

TEST_F(ListViewTest, KeysMoveTheSelectionWithinTheRows) {
  MakeList(3);
  EXPECT_EQ(list.GetSelection(), -1);
  // The result tells whether the selection moved. From no selection, Down goes to the first row.
  EXPECT_TRUE(list.OnKeyDown(VK_DOWN, false, false));
  EXPECT_EQ(list.GetSelection(), 0);
  EXPECT_FALSE(list.OnKeyDown(VK_UP, false, false));
  EXPECT_EQ(list.GetSelection(), 0);
  // Right acts like Down: it goes from 0 to 1, the next Down reaches 2, and the one after that is
  // refused at the last row.
  EXPECT_TRUE(list.OnKeyDown(VK_RIGHT, false, false));
  EXPECT_TRUE(list.OnKeyDown(VK_DOWN, false, false));
  EXPECT_FALSE(list.OnKeyDown(VK_DOWN, false, false));
  EXPECT_EQ(list.GetSelection(), 2);
  // With an extra last row the index one past the rows is reachable.
  EXPECT_TRUE(list.OnKeyDown(VK_DOWN, false, true));
  EXPECT_EQ(list.GetSelection(), 3);
}

TEST_F(ListViewTest, AnExtraFirstRowIsScrolledToButNotSelected) {
  // Twenty rows in a window three rows high, so there is something to scroll.
  MakeList(20, 3 * kRowHeight);
  list.SelectItem(5);
  list.EnsureVisible(5);
  ASSERT_GT(SendMessageW(list.GetWindow(), LVM_GETTOPINDEX, 0, 0), 0);
  list.SelectItem(1);
  list.EnsureVisible(1);
  // Moves the view down without touching the selection, so that the final top position of 0 must
  // come from the Up key.
  list.ScrollByKey(VK_DOWN);
  // The flag marks row 0 as an extra row. Up from row 1 would land on it, so the selection stays,
  // the result is false, and the list scrolls to the top to show that row.
  EXPECT_FALSE(list.OnKeyDown(VK_UP, true, false));
  EXPECT_EQ(list.GetSelection(), 1);
  EXPECT_EQ(SendMessageW(list.GetWindow(), LVM_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ListViewTest, TheListGoesWithItsOwner) {
  MakeList(3);
  // Kept in advance, because the wrapper drops its handle when the owner is destroyed.
  HWND window = list.GetWindow();
  DestroyWindow(owner.GetHwnd());
  EXPECT_EQ(list.GetWindow(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

class IconGridTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    owner = MakeOwner();
  }
  // Seven items in rows of three: spacing 70 in a grid 210 wide, tall
  // enough for the three rows with their captions (no scroll bar).
  void MakeGrid() {
    ASSERT_TRUE(grid.Create(owner, nullptr, RECT{0, 0, 210, 300}));
    grid.SetIconSize(50, 50);
    // Each item's data is 100 more than its index, which keeps the two apart: item 4 has 104.
    for (int i = 0; i < 7; ++i) grid.InsertItem(i, u"Item", CeString(u"\\none.png"), 100 + i);
  }
  HWND owner = nullptr;
  QLVIconViewCtrl grid;
};

TEST_F(IconGridTest, DownFromAboveTheShortLastRowLandsOnItsLastItem) {
  MakeGrid();
  // The rows are 0 to 2, 3 to 5, and 6 alone. Down from 5 would be 8, past the end, and is brought
  // back to 6. Up from 6 is three less, and Left from 3 crosses into the row above.
  grid.SelectItem(5);
  EXPECT_TRUE(grid.OnKeyDown(VK_DOWN));
  EXPECT_EQ(grid.GetSelection(), 6);
  EXPECT_TRUE(grid.OnKeyDown(VK_DOWN));  // reported as moved, stays on 6
  EXPECT_EQ(grid.GetSelection(), 6);
  EXPECT_TRUE(grid.OnKeyDown(VK_UP));
  EXPECT_EQ(grid.GetSelection(), 3);
  EXPECT_TRUE(grid.OnKeyDown(VK_LEFT));
  EXPECT_EQ(grid.GetSelection(), 2);
  grid.SelectItem(1);
  EXPECT_FALSE(grid.OnKeyDown(VK_UP));
  EXPECT_EQ(grid.GetItemData(4), 104);
}

TEST_F(IconGridTest, TheSpacingFollowsTheIconWidth) {
  ASSERT_TRUE(grid.Create(owner, nullptr, RECT{0, 0, 240, 200}));
  // The spacing is not the width plus a fixed margin: the smaller icon gets the wider spacing, 100
  // for 32 against 70 for 50.
  const int widths[] = {50, 32};
  const int expected[] = {70, 100};
  for (int i = 0; i < 2; ++i) {
    // Starts each round empty, so both items are placed with the spacing of the new icon size.
    grid.DeleteAllItems();
    grid.SetIconSize(widths[i], widths[i]);
    grid.InsertItem(0, u"A", CeString(u""), 0);
    grid.InsertItem(1, u"B", CeString(u""), 0);
    POINT first{}, second{};
    SendMessageW(grid.GetWindow(), LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(grid.GetWindow(), LVM_GETITEMPOSITION, 1, reinterpret_cast<LPARAM>(&second));
    EXPECT_EQ(second.x - first.x, expected[i]) << widths[i];
  }
}

// A caption of two lines under each icon stays clear of the row below: no
// icon or caption of the second row lies over a caption of the first, and
// the caption is drawn there.
TEST_F(IconGridTest, EachRowLeavesRoomForTheCaptionsOfTheRowAbove) {
  ASSERT_TRUE(grid.Create(owner, nullptr, RECT{0, 0, 210, 240}));
  grid.SetIconSize(50, 50);
  // Three items fit in a row, so item 3 stands directly below item 0, and these two are compared.
  for (int i = 0; i < 4; ++i) {
    grid.InsertItem(i, u"Sponsor Content", CeString(u"\\none.png"), i);
  }
  HWND list = grid.GetWindow();
  auto rect = [&](int item, int part) {
    // LVM_GETITEMRECT reads the wanted part from the left member before it fills in the rectangle.
    RECT r{part, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
    return r;
  };
  const RECT caption = rect(0, LVIR_LABEL);
  // An empty rectangle intersects nothing, so without this the overlap checks would pass for a
  // caption that has no size.
  ASSERT_GT(caption.bottom, caption.top);
  for (int part : {LVIR_ICON, LVIR_LABEL}) {
    RECT below = rect(3, part);
    RECT both{};
    EXPECT_FALSE(IntersectRect(&both, &caption, &below)) << part;
  }
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  RECT onScreen = caption;
  // ScreenPixel works in screen coordinates; the rectangle is converted as two points, its upper
  // left and lower right corners.
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&onScreen), 2);
  int lit = 0;
  for (LONG y = onScreen.top; y < onScreen.bottom; ++y) {
    for (LONG x = onScreen.left; x < onScreen.right; ++x) {
      // Only pure white counts as caption text, so a change of the caption's colour has to be made
      // here as well.
      lit += uitest::ScreenPixel(x, y) == RGB(255, 255, 255) ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 20);
}

TEST_F(IconGridTest, AnItemWhosePictureCannotBeLoadedHasNone) {
  MakeGrid();
  // Zeroed, so the image index starts at 0, itself a valid index; the -1 can only come from the
  // control.
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 0;
  SendMessageW(grid.GetWindow(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(item.iImage, -1);
}

TEST_F(ListViewTest, ATakenOverListPassesItsKeysToTheParent) {
  MakeList(3);
  list.SelectItem(0);
  CKeyForwardWnd forward;
  ASSERT_TRUE(forward.SubclassWindow(list.GetWindow()));
  list.SetFocus();
  // The low word is a repeat count of 2 and the high word holds the scan code and flags. The owner
  // must receive both unchanged, not a newly made key message.
  SendMessageW(list.GetWindow(), WM_KEYDOWN, VK_DOWN, MAKELPARAM(2, 0x150));
  EXPECT_EQ(owner.keys, (std::vector<std::pair<WPARAM, LPARAM>>{{VK_DOWN, MAKELPARAM(2, 0x150)}}));
  EXPECT_EQ(list.GetSelection(), 0);  // the list did not move by itself
}

class SipSkinTest : public ToolkitTest {
 protected:
  void TearDown() override {
    // The skin is a single shared object, so it is removed after each test, even one that stopped
    // early; otherwise the next test would start with a button still held.
    CSipButtonSkin::DestroyInstance();
    ToolkitTest::TearDown();
  }
  static HWND SipButton() {
    return FindWindowW(CSipButtonSkin::kSipButtonName, CSipButtonSkin::kSipButtonName);
  }
};

TEST_F(SipSkinTest, TheButtonHidesWhileTheProgramRunsAndComesBack) {
  SetUpProduct();
  HWND window = MakeOwner();
  HWND button = SipButton();
  ASSERT_NE(button, nullptr);
  // Read before Apply, since it is the only way to tell later that the button got its own window
  // procedure back.
  const LONG_PTR ownProc = GetWindowLongW(button, GWL_WNDPROC);
  CSipButtonSkin::GetInstance()->Apply(window);
  EXPECT_TRUE(CSipButtonSkin::GetInstance()->IsHeld());
  EXPECT_FALSE(IsWindowVisible(button));
  EXPECT_NE(GetWindowLongW(button, GWL_WNDPROC), ownProc);
  CSipButtonSkin::GetInstance()->Restore();
  EXPECT_TRUE(IsWindowVisible(button));
  EXPECT_EQ(GetWindowLongW(button, GWL_WNDPROC), ownProc);
  // A second round takes the button again.
  CSipButtonSkin::GetInstance()->Apply(window);
  EXPECT_FALSE(IsWindowVisible(button));
  // Destroying the object while it holds the button must also give the button back, with no call
  // to Restore before it.
  CSipButtonSkin::DestroyInstance();
  EXPECT_TRUE(IsWindowVisible(button));
}

TEST_F(SipSkinTest, WithTheSettingOffTheButtonStays) {
  SetUpProduct();
  // Written before the skin object is first created and applied, so the setting is in place
  // whichever of the two steps reads it.
  WriteDeviceFile(std::u16string(kProductFolder) + u"\\config\\MVSettings.xml",
                  "<veltra><setting><HideSIP>FALSE</HideSIP></setting></veltra>");
  HWND window = MakeOwner();
  CSipButtonSkin::GetInstance()->Apply(window);
  EXPECT_FALSE(CSipButtonSkin::GetInstance()->IsHeld());
  EXPECT_TRUE(IsWindowVisible(SipButton()));
}

}  // namespace
