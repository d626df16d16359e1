/*
 * Draws the rows of the organize page itself and lets the arrow keys change either the selection
 * or, in drag mode, the order kept in m_rows. The dialog calls Create first and then Load, which
 * fills the rows and stores the owner that ToggleDrag tells about a change of mode. The selected
 * row and m_dragMode together decide what a key does and which background DrawItem picks.
 */
#include "Mirevo/screens/COrganizeListCtrl.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/COrganizeDlg.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr int kIconGap = 5;
constexpr int kNameGap = 10;

}  // namespace

COrganizeListCtrl::COrganizeListCtrl()
    : m_fontCache(CFontCache::GetInstance()),
      m_imageLoader(CImageLoader::GetInstance(GetAppInstance())),
      m_settings(CAppSettings::Instance()) {}

// A pattern brush does not own its bitmap, so both are freed here; the font cache, image loader
// and settings are shared instances and are left alone.
COrganizeListCtrl::~COrganizeListCtrl() {
  delete m_rows;
  if (m_selectionBrush != nullptr) DeleteObject(m_selectionBrush);
  CImageLoader::DeleteImage(m_selectionImage);
  CImageLoader::DeleteImage(m_spareImage);
}

bool COrganizeListCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  QLVListCtrl::Create(parent, instance, rect);
  SendMessageW(GetWindow(), LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
  m_selectionImage = m_imageLoader->LoadImageResource(IDB_ROW_SELECTION);
  // The brush stays null without the image, and DrawItem then leaves the background of a selected
  // row unfilled.
  if (m_selectionImage != nullptr) m_selectionBrush = CreatePatternBrush(m_selectionImage);
  m_spareImage = m_imageLoader->LoadImageResource(IDB_ORGANIZE_UNUSED);
  return true;
}

void COrganizeListCtrl::Load(COrganizeDlg* owner) {
  m_owner = owner;
  if (m_rows == nullptr) m_rows = new CMashupList;
  m_rows->Load(nullptr, true, true);
  SetItemCount(static_cast<SHORT>(m_rows->GetCount()));
  SelectItem(0);
  SetFocus();
}

// itemId is not used: the height follows the first row's icon, so an icon 28 high gives 28 + 4 =
// 32. Without rows or an icon kRowHeight applies.
SHORT COrganizeListCtrl::MeasureItem(UINT itemId) {
  if (GetWindow() == nullptr) return 1;
  if (m_rows != nullptr && m_rows->GetCount() > 0) {
    if (HBITMAP icon = m_rows->GetItem(0)->GetIcon(m_imageLoader, IDB_ORGANIZE_ROW_ICON)) {
      return static_cast<SHORT>(GetBitmapSize(icon).cy + kIconMargin);
    }
  }
  return kRowHeight;
}

bool COrganizeListCtrl::OnItemClick(SHORT index, NMHDR* notification) {
  // The tapped index is not used, as ToggleDrag works on the current selection.
  ToggleDrag();
  return true;
}

void COrganizeListCtrl::ToggleDrag() {
  const SHORT selection = GetSelection();
  if (selection < 0 || m_rows == nullptr || m_rows->GetItem(selection) == nullptr) return;
  m_dragMode = !m_dragMode;
  // The mode is switched first, because UpdateDragButton reads it back through IsDragMode.
  if (m_owner != nullptr) m_owner->UpdateDragButton();
  RedrawItems(selection);
}

void COrganizeListCtrl::OnKeyDown(UINT vk) {
  if (!m_dragMode) {
    QLVListCtrl::OnKeyDown(vk, false, false);
    return;
  }
  if (m_rows == nullptr) return;
  const int selection = GetSelection();
  const int moved = m_rows->MoveItemByKey(selection, static_cast<int>(vk));
  // The selection follows the row to the index returned, so that the next key moves the same row
  // again.
  SelectItem(moved);
  EnsureVisible(moved);
  RedrawItems(-1);
}

void COrganizeListCtrl::SaveOrder() {
  LogUsage("personalize", "save");
  // Rows the user did not move are the stored order as this catalogue
  // shows it: saving them would send that view as the user's order.
  if (m_rows != nullptr && m_rows->IsOrderChanged()) m_rows->Save();
}

bool COrganizeListCtrl::IsOrderChanged() const {
  return m_rows != nullptr && m_rows->IsOrderChanged();
}

void COrganizeListCtrl::DrawItem(DRAWITEMSTRUCT* item) {
  HDC hdc = item->hDC;
  // Kept and put back at the end, because the device context belongs to the caller.
  const COLORREF oldText = GetTextColor(hdc);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  if ((item->itemState & ODS_SELECTED) != 0) {
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    if (m_dragMode) {
      HBITMAP pattern = m_imageLoader->LoadImageResource(IDB_MOVE_SELECTION);
      HBRUSH brush = CreatePatternBrush(pattern);
      FillRect(hdc, &item->rcItem, brush);
      DeleteObject(brush);
      CImageLoader::DeleteImage(pattern);
    } else if (m_selectionBrush != nullptr) {
      FillRect(hdc, &item->rcItem, m_selectionBrush);
    }
  } else {
    FillRect(hdc, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(hdc, RGB(255, 255, 255));
  }
  RECT rect = item->rcItem;
  // Left is set outright, while top and right are offset from the item: 0, 30, 240, 60 becomes 5,
  // 32, 225, 60.
  rect.left = kTextLeft;
  rect.top += kTextTopMargin;
  rect.right -= kTextRightMargin;
  DrawRow(hdc, static_cast<int>(item->itemID), rect);
  SetTextColor(hdc, oldText);
  SetBkMode(hdc, oldMode);
}

void COrganizeListCtrl::DrawRow(HDC hdc, int index, RECT rect) {
  if (m_rows == nullptr) return;
  MashupItem* row = m_rows->GetItem(static_cast<SHORT>(index));
  if (row == nullptr) return;
  if (HBITMAP icon = row->GetIcon(m_imageLoader, IDB_ORGANIZE_ROW_ICON)) {
    DrawBitmap(hdc, icon, rect.left, rect.top, true);
    rect.left += GetBitmapSize(icon).cx + kIconGap;
  }
  // From a left edge of 5, an icon 24 wide puts the name at 5 + 24 + 5 + 10 = 44; without an icon
  // it starts at 15.
  rect.left += kNameGap;
  const CeString name = row->GetName();
  DrawTextW(hdc, name, -1, &rect, DT_VCENTER);
}
