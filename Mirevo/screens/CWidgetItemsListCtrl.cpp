/*
 * Paints the rows of the widget items list and turns a tap on a row into the owner's edit command.
 * At each paint the owner dialog is asked for the font, the column positions and the move mode,
 * and the preferences for the cell texts, so a change in either shows with the next repaint. Of
 * its own the control holds the marker bitmap, loaded in Create and given back in the destructor.
 */
#include "Mirevo/screens/CWidgetItemsListCtrl.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CWidgetItemsDlg.h"
#include "model/CAppSettings.h"
#include "model/CWidgetPrefs.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr SHORT kCellPoints = 13;

}  // namespace

CWidgetItemsListCtrl::CWidgetItemsListCtrl(CWidgetPrefs* preferences, CPrefList* list,
                                           CWidgetItemsDlg* owner)
    : m_imageLoader(CImageLoader::GetInstance(GetAppInstance())),
      m_settings(CAppSettings::Instance()),
      m_preferences(preferences),
      m_list(list),
      m_owner(owner) {}

CWidgetItemsListCtrl::~CWidgetItemsListCtrl() { CImageLoader::DeleteImage(m_marker); }

bool CWidgetItemsListCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  QLVListCtrl::Create(parent, instance, rect);
  SendMessageW(GetWindow(), LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
  m_marker = m_imageLoader->LoadImageResource(IDB_ITEM_MARKER);
  return true;
}

bool CWidgetItemsListCtrl::OnItemClick(SHORT index, NMHDR* notification) {
  // Posted rather than sent, so the list's click notification has returned before the owner acts
  // on the command. The row index does not travel with it.
  if (m_owner != nullptr) m_owner->PostMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_ITEM, 0), 0);
  return true;
}

void CWidgetItemsListCtrl::DrawItem(DRAWITEMSTRUCT* item) {
  if (m_owner == nullptr || m_preferences == nullptr) return;
  HDC hdc = item->hDC;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool moving = m_owner->IsMoveMode();
  const COLORREF oldText = GetTextColor(hdc);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  if (selected) {
    HBITMAP pattern =
        m_imageLoader->LoadImageResource(moving ? IDB_MOVE_SELECTION : IDB_ROW_SELECTION);
    // Bitmap and brush are made anew for each paint of a selected row, so both have to be released
    // here, or every repaint would leave GDI objects behind.
    HBRUSH brush = CreatePatternBrush(pattern);
    FillRect(hdc, &item->rcItem, brush);
    DeleteObject(brush);
    CImageLoader::DeleteImage(pattern);
    SetTextColor(hdc, RGB(255, 255, 255));
  } else {
    FillRect(hdc, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetTextColor(hdc, CWidgetItemsDlg::kRowTextColour);
  }
  HGDIOBJ oldFont = SelectObject(hdc, m_owner->GetFontCache()->GetFont(hdc, kCellPoints, FALSE));
  const int row = static_cast<int>(item->itemID);
  const int columns = m_list != nullptr ? m_list->GetColumnCount() : 0;
  for (int c = 0; c < columns; ++c) {
    const CeString text = m_preferences->GetCellText(row, m_list->GetColumn(c));
    int left = m_owner->GetColumnOffset(c) + CWidgetItemsDlg::kCellLeft;
    // Only the left edge moves: the right edge below is worked out from the column alone, so a row
    // being moved gets cells wider by kMoveShift.
    if (selected && moving) left -= CWidgetItemsDlg::kMoveShift;
    // A cell ends with its column, a text too long for it cut with an
    // ellipsis, so that no value runs into the next column.
    RECT cell{left, item->rcItem.top,
              m_owner->GetColumnOffset(c) + m_owner->GetColumnWidth() - CWidgetItemsDlg::kCellGap,
              item->rcItem.bottom};
    DrawTextW(hdc, text, -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(hdc, oldFont);
  // Drawn after the texts, so the marker lies on top of whatever the first column put there.
  if (selected && !moving) {
    DrawBitmap(hdc, m_marker, m_owner->GetColumnOffset(0) + CWidgetItemsDlg::kMarkerLeft,
               item->rcItem.top, true);
  }
  SetTextColor(hdc, oldText);
  SetBkMode(hdc, oldMode);
}
