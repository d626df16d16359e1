// SysListView32 as the program's two lists use it: an owner-data,
// owner-drawn report list and an icon grid; and image lists.
#include "ControlFixture.h"

namespace {

using ce::uitest::PumpMessages;

// With LVS_OWNERDATA the list holds no items of its own, so the tests give it just a count; with
// LVS_OWNERDRAWFIXED the parent sets the row height and paints the rows.
constexpr DWORD kReport =
    LVS_NOCOLUMNHEADER | LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_REPORT;

class ListView : public ControlTest {
 protected:
  // The answer must be in place before a test makes its list, because the list asks for its row
  // height while it is being created.
  void SetUp() override {
    ControlTest::SetUp();
    answer = [this](UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
      if (msg == WM_MEASUREITEM) {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Copied before the height is filled in, so the record shows the request as the control
        // sent it.
        measures.push_back(*m);
        m->itemHeight = rowHeight;
        *handled = true;
        return TRUE;
      }
      if (msg == WM_DRAWITEM) {
        draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        *handled = true;
        return TRUE;
      }
      if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_KEYDOWN) {
        *handled = true;
        // Nonzero tells the list that the parent has taken the key and that it should not act on
        // it.
        return keyTaken;
      }
      return 0;
    };
  }
  // Keeps only item changes and clicks, so that other notifications do not disturb the counts and
  // the order the tests check.
  std::vector<Heard> Notes() {
    std::vector<Heard> out;
    for (const Heard& h : Of(WM_NOTIFY)) {
      if (h.code == static_cast<int>(LVN_ITEMCHANGED) || h.code == static_cast<int>(NM_CLICK)) {
        out.push_back(h);
      }
    }
    return out;
  }
  static int Mark(HWND lv) {
    return static_cast<int>(SendMessageW(lv, LVM_GETSELECTIONMARK, 0, 0));
  }
  // Selects and focuses a row in one call, as a change to both states. The result is false when
  // the list refuses the index.
  static BOOL Select(HWND lv, int i) {
    LVITEMW it{};
    it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return static_cast<BOOL>(
        SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
  }

  UINT rowHeight = 1;  // what the wrapper answers before it knows its list
  LRESULT keyTaken = 0;
  std::vector<MEASUREITEMSTRUCT> measures;
  std::vector<DRAWITEMSTRUCT> draws;
};

TEST_F(ListView, OwnerDrawnRowsAreMeasuredAgainBeforeTheyAreDrawn) {
  HWND lv = Make(WC_LISTVIEWW, kReport, 0, 20, 240, 180, 6);
  ASSERT_FALSE(measures.empty());
  size_t atCreation = measures.size();
  EXPECT_EQ(measures[0].CtlType, static_cast<UINT>(ODT_LISTVIEW));
  EXPECT_EQ(measures[0].CtlID, 6u);
  // The first request was answered with 1. Unless the list asks again when it is resized, row 1
  // would lie at 1 to 2 instead of 30 to 60.
  rowHeight = 30;
  MoveWindow(lv, 0, 20, 240, 180, TRUE);
  SendMessageW(lv, LVM_SETITEMCOUNT, 10, 0);
  PumpMessages();
  EXPECT_GT(measures.size(), atCreation);
  // LVM_GETITEMRECT reads from the left field which part is wanted, and then overwrites the whole
  // rectangle.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  EXPECT_EQ(row.top, 30);
  EXPECT_EQ(row.bottom, 60);

  // Each visible row is drawn by the parent, full width.
  RECT client;
  GetClientRect(lv, &client);
  std::vector<UINT> rows;
  for (const DRAWITEMSTRUCT& d : draws) {
    rows.push_back(d.itemID);
    EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_LISTVIEW));
    EXPECT_EQ(d.hwndItem, lv);
    EXPECT_EQ(d.rcItem.left, 0);
    EXPECT_EQ(d.rcItem.right, client.right);
    EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 30);
  }
  // A height of 180 holds six rows of 30, so rows 0 to 5 are each drawn once, from the top, and
  // rows 6 to 9 not at all.
  EXPECT_EQ(rows, (std::vector<UINT>{0, 1, 2, 3, 4, 5}));

  // A selected row is drawn selected.
  draws.clear();
  Select(lv, 3);
  PumpMessages();
  bool sawSelected = false;
  for (const DRAWITEMSTRUCT& d : draws) {
    // The last drawing of row 3 decides, as that is the one left on the screen.
    if (d.itemID == 3) sawSelected = (d.itemState & ODS_SELECTED) != 0;
    if (d.itemID != 3) {
      EXPECT_FALSE(d.itemState & ODS_SELECTED);
    }
  }
  EXPECT_TRUE(sawSelected);
}

TEST_F(ListView, ATapSelectsOnTheWayDownAndClicksOnTheWayUp) {
  rowHeight = 30;
  HWND lv = Make(WC_LISTVIEWW, kReport, 0, 20, 240, 180, 6);
  SendMessageW(lv, LVM_SETITEMCOUNT, 3, 0);
  PumpMessages();
  Forget();
  // The y of 70 falls in row 2, which covers 60 to 89.
  ce::uitest::TapWindow(lv, 50, 2 * 30 + 10);
  PumpMessages();
  std::vector<Heard> notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].code, static_cast<int>(LVN_ITEMCHANGED));
  EXPECT_EQ(notes[0].item, 2);
  EXPECT_EQ(notes[0].newState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));
  EXPECT_EQ(notes[1].code, static_cast<int>(NM_CLICK));
  EXPECT_EQ(notes[1].item, 2);
  EXPECT_EQ(notes[1].id, 6);
  EXPECT_EQ(Mark(lv), 2);
  EXPECT_EQ(GetFocus(), lv);

  // Below the last row: a click on no item, and the selection stays.
  Forget();
  // Three rows end at 90, so 150 is in the empty part of the list.
  ce::uitest::TapWindow(lv, 50, 150);
  PumpMessages();
  notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, static_cast<int>(NM_CLICK));
  EXPECT_EQ(notes[0].item, -1);
  // A start of -1 makes the search begin with the first item.
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
}

TEST_F(ListView, ProgrammaticSelectionNotifiesAndTheMarkKeepsAnyIndex) {
  rowHeight = 30;
  HWND lv = Make(WC_LISTVIEWW, kReport, 0, 20, 240, 180, 6);
  SendMessageW(lv, LVM_SETITEMCOUNT, 10, 0);
  // Gives the list an old selection to release; its own notifications are dropped before the step
  // under test.
  Select(lv, 2);
  Forget();
  EXPECT_TRUE(Select(lv, 4));
  std::vector<Heard> notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].item, 2);  // single selection: the old row lets go first
  EXPECT_EQ(notes[0].newState & LVIS_SELECTED, 0u);
  EXPECT_EQ(notes[1].item, 4);
  EXPECT_EQ(notes[1].newState & LVIS_SELECTED, static_cast<UINT>(LVIS_SELECTED));

  // One past the last row: the state call fails and changes nothing, the
  // mark takes the index, and making it visible does nothing.
  Forget();
  EXPECT_FALSE(Select(lv, 10));
  EXPECT_TRUE(Notes().empty());
  SendMessageW(lv, LVM_SETSELECTIONMARK, 0, 10);
  EXPECT_EQ(Mark(lv), 10);
  EXPECT_FALSE(SendMessageW(lv, LVM_ENSUREVISIBLE, 10, FALSE));
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 0);

  // Scrolling is by whole rows; making a row visible scrolls just enough.
  SendMessageW(lv, LVM_SCROLL, 0, 30);
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 1);
  SendMessageW(lv, LVM_SCROLL, 0, -30);
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_TRUE(SendMessageW(lv, LVM_ENSUREVISIBLE, 9, FALSE));
  // Six rows fit, so with row 9 at the bottom the top one is 9 - 5 = 4.
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 4);
  SendMessageW(lv, LVM_REDRAWITEMS, 0, 100);  // a range past the count is fine
}

TEST_F(ListView, AnOwnerDataListChangesStateWithoutAskingItsParent) {
  // A dialog that answers every notification with 1 vetoes nothing here.
  auto drawing = answer;
  answer = [drawing](UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
    if (msg != WM_NOTIFY) return drawing(msg, wParam, lParam, handled);
    *handled = true;
    return 1;
  };
  rowHeight = 30;
  HWND lv = Make(WC_LISTVIEWW, kReport, 0, 20, 240, 180, 6);
  SendMessageW(lv, LVM_SETITEMCOUNT, 3, 0);
  PumpMessages();
  Forget();
  draws.clear();
  EXPECT_TRUE(Select(lv, 1));
  PumpMessages();
  // The list must not even ask: the 1 this parent gives every notification would count as a veto
  // to LVN_ITEMCHANGING.
  for (const Heard& h : Of(WM_NOTIFY)) EXPECT_NE(h.code, static_cast<int>(LVN_ITEMCHANGING));
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  bool drawnSelected = false;
  for (const DRAWITEMSTRUCT& d : draws) {
    if (d.itemID == 1) drawnSelected = (d.itemState & ODS_SELECTED) != 0;
  }
  EXPECT_TRUE(drawnSelected);
}

TEST_F(ListView, KeysGoToTheParentFirst) {
  rowHeight = 30;
  HWND lv = Make(WC_LISTVIEWW, kReport, 0, 20, 240, 180, 6);
  SendMessageW(lv, LVM_SETITEMCOUNT, 3, 0);
  SetFocus(lv);
  // Starts the record after focus has moved, so just the key and its effects are in it.
  Forget();
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  // Left to the list, Down from no selection selects the first row.
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  EXPECT_EQ(Mark(lv), 0);
  std::vector<Heard> keys;
  for (const Heard& h : Of(WM_NOTIFY)) {
    if (h.code == static_cast<int>(LVN_KEYDOWN)) keys.push_back(h);
  }
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].item, VK_DOWN);

  // A parent that takes the key keeps the list where it is.
  keyTaken = 1;
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  // Row 0 is still selected; had the list also acted on the key, it would be row 1.
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
}

class IconGrid : public ListView {
 protected:
  // Builds a grid with one image and one caption for each item. The caption's digit is '0' + i, so
  // it suits up to ten items. White text on black lets a test find the captions by their pixels.
  HWND Grid(int items) {
    HWND lv = Make(WC_LISTVIEWW, LVS_SINGLESEL, 0, 20, 240, 280, 7);
    SendMessageW(lv, LVM_SETBKCOLOR, 0, 0);
    SendMessageW(lv, LVM_SETTEXTBKCOLOR, 0, 0);
    SendMessageW(lv, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    // The list starts with no room and grows by 3, so a grid of seven has to grow it more than
    // once.
    images = ImageList_Create(50, 50, 0, 3, 0);
    SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(70, 50));
    for (int i = 0; i < items; ++i) {
      HBITMAP b = CreateBitmap(50, 50, 1, 32, nullptr);
      int image = ImageList_Add(images, b, nullptr);
      // The image list keeps its own copy of the pixels, so the bitmap can go at once.
      DeleteObject(b);
      std::u16string caption = u"Item " + std::u16string(1, static_cast<char16_t>(u'0' + i));
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
      it.iItem = i;
      // The caption lives for one pass of the loop only, so the list has to copy the text as it
      // inserts the item.
      it.pszText = caption.data();
      it.iImage = image;
      it.lParam = 100 + i;
      EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
    }
    PumpMessages();
    Forget();
    return lv;
  }
  void TearDown() override {
    // The base teardown comes first, so the images still exist while it runs.
    ListView::TearDown();
    ImageList_Destroy(images);
  }
  HIMAGELIST images = nullptr;
};

TEST_F(IconGrid, ItemsLieInRowsAtTheIconSpacing) {
  HWND lv = Grid(7);
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 7);
  // Three columns of 70 take 210 of the 240 pixels and a fourth would need 280, so items 3 and 6
  // start new rows, each 50 lower.
  const POINT expected[] = {{0, 0}, {70, 0}, {140, 0}, {0, 50}, {70, 50}, {140, 50}, {0, 100}};
  for (int i = 0; i < 7; ++i) {
    POINT p{-1, -1};
    ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMPOSITION, i, reinterpret_cast<LPARAM>(&p)));
    EXPECT_EQ(p.x, expected[i].x) << i;
    EXPECT_EQ(p.y, expected[i].y) << i;
  }
  POINT p;
  EXPECT_FALSE(SendMessageW(lv, LVM_GETITEMPOSITION, 7, reinterpret_cast<LPARAM>(&p)));

  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = 5;
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(it.lParam, 105);
  WCHAR text[16];
  LVITEMW t{};
  t.pszText = text;
  t.cchTextMax = 16;
  // Here wParam is the item's index, and the result is the length without the terminator: 6 for
  // "Item 2".
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&t)), 6);
  EXPECT_EQ(std::u16string(text), u"Item 2");
}

// The spacing leaves no room under the icons; the captions still show,
// running over the row below as on the device.
TEST_F(IconGrid, CaptionsShowUnderIconsSpacedTighterThanTheirLabels) {
  HWND lv = Grid(2);
  RECT label{LVIR_LABEL, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label)));
  // Item 1 is in the top row and its icon is 50 high, so the label starts 4 pixels below it. The
  // next row starts at 50, so the label lies wholly within that row's space.
  EXPECT_EQ(label.top, 54);
  EXPECT_GT(label.bottom, 54 + 10);
  InvalidateRect(lv, nullptr, TRUE);
  UpdateWindow(lv);
  // The rectangle is relative to the list while ScreenPixel wants screen coordinates; its two
  // corners are converted as two points.
  MapWindowPoints(lv, nullptr, reinterpret_cast<POINT*>(&label), 2);
  int lit = 0;
  for (LONG y = label.top; y < label.bottom; ++y) {
    for (LONG x = label.left; x < label.right; ++x)
      lit += ce::uitest::ScreenPixel(x, y) == RGB(255, 255, 255);
  }
  EXPECT_GT(lit, 20);
}

TEST_F(IconGrid, TapsAndArrowsMoveOverTheGrid) {
  HWND lv = Grid(7);
  // This point is in the second column of the second row, which is item 1 * 3 + 1 = 4.
  ce::uitest::TapWindow(lv, 70 + 35, 50 + 10);
  PumpMessages();
  std::vector<Heard> notes = Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().code, static_cast<int>(NM_CLICK));
  EXPECT_EQ(notes.back().item, 4);
  EXPECT_EQ(Mark(lv), 4);

  auto selected = [&] {
    return SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  };
  ce::uitest::PressKey(VK_RIGHT);
  PumpMessages();
  EXPECT_EQ(selected(), 5);
  // Down from the middle row into the short last row ends on its last item.
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  // Straight down from item 5 would be 8, which does not exist, so the selection goes to 6. A
  // further Down has no row left and stays there.
  EXPECT_EQ(selected(), 6);
  ce::uitest::PressKey(VK_DOWN);
  PumpMessages();
  EXPECT_EQ(selected(), 6);
  ce::uitest::PressKey(VK_UP);
  PumpMessages();
  // Item 6 is in the first column, so Up leads to 3 and not back to 5.
  EXPECT_EQ(selected(), 3);

  EXPECT_TRUE(SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
  // The mark must not outlive the items it pointed at.
  EXPECT_EQ(Mark(lv), -1);
}

TEST(ImageLists, GrowPastTheInitialCountAndKeepOneImagePerBitmap) {
  HIMAGELIST list = ImageList_Create(50, 50, 0, 3, 0);
  ASSERT_TRUE(list);
  for (int i = 0; i < 5; ++i) {
    HBITMAP b = CreateBitmap(50, 50, 1, 32, nullptr);
    EXPECT_EQ(ImageList_Add(list, b, nullptr), i);
    DeleteObject(b);
  }
  // A wider, flatter red bitmap is centred on one image.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP wide = CreateCompatibleBitmap(dc, 100, 20);
  HGDIOBJ old = SelectObject(dc, wide);
  RECT all{0, 0, 100, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  // The bitmap is taken out of the device context first, as it should not be selected in one when
  // it is added to an image list.
  SelectObject(dc, old);
  // Though twice as wide as an image, the bitmap adds a single one, so the new index is 5 and the
  // count 6.
  EXPECT_EQ(ImageList_Add(list, wide, nullptr), 5);
  DeleteObject(wide);
  EXPECT_EQ(ImageList_GetImageCount(list), 6);

  HBITMAP canvas = CreateCompatibleBitmap(dc, 50, 50);
  SelectObject(dc, canvas);
  ASSERT_TRUE(ImageList_Draw(list, 5, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(dc, 25, 25), RGB(255, 0, 0));
  // Centred, the 20 rows of red cover rows 15 to 34 of the 50 and reach both sides. Row 16 is
  // therefore red at the left edge, while rows 5 and 40 stay black.
  EXPECT_EQ(GetPixel(dc, 0, 16), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 25, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 25, 40), RGB(0, 0, 0));
  // The valid indexes are 0 to 5, so 6 is one past the end.
  EXPECT_FALSE(ImageList_Draw(list, 6, dc, 0, 0, ILD_NORMAL));
  // A bitmap cannot be deleted while it is selected, so the old one is put back first.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);

  EXPECT_TRUE(ImageList_Destroy(list));
  // A destroyed list must be recognised by its old handle: destroying it again fails, and its
  // count reads as 0.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

}  // namespace
