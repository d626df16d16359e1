/*
 * Wraps a list view control in icon mode and moves its selection by arrow keys. Create must come
 * first, since the other methods send messages to m_list and InsertItem uses the image loader set
 * there. SetIconSize makes the image list, so it has to run before InsertItem adds pictures.
 * OnKeyDown works out the target from the items' positions and then goes through SelectItem and
 * EnsureVisible. The selection is read from the control's selection mark, not stored here.
 */
#include "ui/QLVIconViewCtrl.h"

#include <algorithm>

#include "ce/crt.h"
#include "ui/CImageLoader.h"

namespace {

constexpr DWORD kIconViewStyle = WS_CHILD | WS_VISIBLE | LVS_SINGLESEL;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

}  // namespace

QLVIconViewCtrl::~QLVIconViewCtrl() {
  if (m_images != nullptr) ImageList_Destroy(m_images);
}

bool QLVIconViewCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  // Registers the list view class, without which the creation below would fail.
  InitCommonControls();
  m_parent = parent;
  m_instance = instance;
  m_rect = rect;
  // The right and bottom of rect serve as width and height: {0, 20, 240, 200} gives a list 240
  // wide and 200 high, starting at y = 20. Move reads its rect the same way.
  m_list =
      CreateWindowExW(0, WC_LISTVIEWW, u"QLVIconViewCtrl", kIconViewStyle, rect.left, rect.top,
                      rect.right, rect.bottom, parent,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kChildId)), instance, nullptr);
  m_imageLoader = CImageLoader::GetInstance(instance);
  SendMessageW(m_list, LVM_SETBKCOLOR, 0, kBlack);
  SendMessageW(m_list, LVM_SETTEXTBKCOLOR, 0, kBlack);
  SendMessageW(m_list, LVM_SETTEXTCOLOR, 0, kWhite);
  return true;
}

void QLVIconViewCtrl::Move(const RECT& rect) {
  m_rect = rect;
  MoveWindow(m_list, rect.left, rect.top, rect.right, rect.bottom, TRUE);
}

void QLVIconViewCtrl::SetIconSize(int width, int height) {
  if (m_images != nullptr) ImageList_Destroy(m_images);
  m_iconWidth = width;
  m_iconHeight = height;
  m_images = ImageList_Create(width, height, 0, 3, 0);
  SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images));
  // Icons 50 wide get columns 70 apart; any other width gets 100.
  const int spacing = width == 50 ? 70 : 100;
  // Rows lie far enough apart for each icon's caption, so that a row never
  // covers the captions of the row above it.
  const int rowPitch = std::max(50, height + kCaptionLines * CaptionLineHeight() + kCaptionMargin);
  SendMessageW(m_list, LVM_SETICONSPACING, 0, MAKELPARAM(spacing, rowPitch));
}

int QLVIconViewCtrl::CaptionLineHeight() const {
  HDC hdc = GetDC(m_list);
  // Without a device context the captions count as having no height, and the row pitch rests on
  // the icon height and margin, with 50 as its least value.
  if (hdc == nullptr) return 0;
  auto* font = reinterpret_cast<HFONT>(SendMessageW(m_list, WM_GETFONT, 0, 0));
  // A null font means the control uses the system font, which a fresh device context already has
  // selected.
  HGDIOBJ old = font != nullptr ? SelectObject(hdc, font) : nullptr;
  TEXTMETRICW metrics{};
  GetTextMetricsW(hdc, &metrics);
  if (old != nullptr) SelectObject(hdc, old);
  ReleaseDC(m_list, hdc);
  return metrics.tmHeight;
}

int QLVIconViewCtrl::InsertItem(int index, const WCHAR* caption, CeString imagePath, LPARAM data) {
  // -1 stays when the picture cannot be loaded; the item is still inserted, with its caption and
  // data.
  int image = -1;
  if (HBITMAP bitmap = m_imageLoader->LoadImageFile(imagePath)) {
    image = ImageList_Add(m_images, bitmap, nullptr);
    // The image list holds its own copy of the picture, so the bitmap is no longer needed.
    CImageLoader::DeleteImage(bitmap);
  }
  WCHAR text[kCaptionLimit] = {};
  // Copies at most kCaptionLimit - 1 characters; the zeroed buffer supplies the terminator when a
  // longer caption is cut.
  if (caption != nullptr) wcsncpy(text, caption, kCaptionLimit - 1);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
  item.iItem = index;
  item.state = 0;
  item.pszText = text;
  item.iImage = image;
  item.lParam = data;
  const int inserted =
      static_cast<int>(SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  SendMessageW(m_list, LVM_REDRAWITEMS, 0, 100);
  return inserted;
}

LPARAM QLVIconViewCtrl::GetItemData(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  SendMessageW(m_list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // The item starts zeroed, so 0 comes back when the control does not fill it in, as for an index
  // out of range.
  return item.lParam;
}

SHORT QLVIconViewCtrl::GetSelection() const {
  // The control answers -1 when there is no selection mark.
  return static_cast<SHORT>(SendMessageW(m_list, LVM_GETSELECTIONMARK, 0, 0));
}

void QLVIconViewCtrl::SelectItem(int index) {
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(m_list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&state));
  // Selecting an item by its state does not move the selection mark. Without this message
  // GetSelection would return the old item and the next arrow key would start from there.
  SendMessageW(m_list, LVM_SETSELECTIONMARK, 0, index);
  SendMessageW(m_list, LVM_REDRAWITEMS, index, index);
}

void QLVIconViewCtrl::EnsureVisible(int index) {
  // FALSE means that a partly visible item does not count as visible, so the list scrolls until it
  // shows in full.
  SendMessageW(m_list, LVM_ENSUREVISIBLE, index, FALSE);
}

void QLVIconViewCtrl::DeleteAllItems() { SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0); }

void QLVIconViewCtrl::SetFocus() { ::SetFocus(m_list); }

bool QLVIconViewCtrl::OnKeyDown(UINT vk) {
  // With no selection this is -1, from which Right goes to item 0 and Left and Up do nothing.
  SHORT selection = GetSelection();
  const SHORT count = static_cast<SHORT>(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
  if (count <= 0) return false;
  bool moved = false;
  if (vk == VK_UP || vk == VK_DOWN) {
    // Items per row: those leading items that share item 0's row.
    POINT first{};
    SendMessageW(m_list, LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&first));
    // Item 0 shares its own row, so the count starts at 1, which also keeps the remainder below
    // from dividing by zero.
    SHORT perRow = 1;
    while (perRow < count) {
      POINT at{};
      SendMessageW(m_list, LVM_GETITEMPOSITION, perRow, reinterpret_cast<LPARAM>(&at));
      if (at.y != first.y) break;
      ++perRow;
    }
    // With 7 items in rows of 3, Up from 4 goes to 1 and Up from 2 stays. Down from 2 goes to 5;
    // Down from 4 finds nothing below it, since 4 < 7 - 3 fails, and because 7 % 3 is 1 it lands
    // on 6.
    if (vk == VK_UP) {
      if (selection >= perRow) {
        selection = static_cast<SHORT>(selection - perRow);
        moved = true;
      }
    } else if (selection < count - perRow) {
      selection = static_cast<SHORT>(selection + perRow);
      moved = true;
    } else if (count % perRow != 0) {
      // Down from above an incomplete last row lands on its last item.
      selection = static_cast<SHORT>(count - 1);
      moved = true;
    }
  } else if (vk == VK_LEFT) {
    if (selection > 0) {
      --selection;
      moved = true;
    }
  } else if (vk == VK_RIGHT) {
    if (selection < count - 1) {
      ++selection;
      moved = true;
    }
  }
  if (moved) {
    SelectItem(selection);
    EnsureVisible(selection);
  }
  // False for other keys and at an edge, so the caller can tell that the key had no effect here.
  return moved;
}
