/*
 * Builds a category's rows from the widget catalogue and the ad manager, then paints them on
 * request. SwitchToSourceMode gathers the widgets and ads and hands over to Load, which fixes the
 * row numbers that DrawRow later uses to decide what a row shows. Create has to come first, as it
 * makes the list window and loads the marker and pattern pictures. The ad slots are shared by all
 * instances, while the pictures belong to the instance and are freed with it.
 */
#include "Mirevo/browser/CStrandListCtrl.h"

#include <string>

#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "sync/CAdManager.h"
#include "sync/CAdRecord.h"
#include "sync/CStrandDefList.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

// These point to records owned by the ad manager; this class replaces or nulls the pointers but
// does not delete the records.
CAdRecord* g_headerAd = nullptr;
CAdRecord* g_footerAd = nullptr;
CAdRecord* g_sponsorAd = nullptr;

std::string Narrow(const WCHAR* text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

void LogAd(const CeString& categoryId, const CAdRecord* ad) {
  if (ad == nullptr) return;
  UserActivityLog(Narrow(categoryId).c_str(), "", Narrow(ad->GetId()).c_str(), "", "");
}

}  // namespace

// The accessors return references to the pointers, so a caller can also assign a slot.
CAdRecord*& CStrandListCtrl::HeaderAd() { return g_headerAd; }
CAdRecord*& CStrandListCtrl::FooterAd() { return g_footerAd; }
CAdRecord*& CStrandListCtrl::SponsorAd() { return g_sponsorAd; }

CStrandListCtrl::CStrandListCtrl() {
  // Creating another list also empties the slots that an existing one is using.
  g_headerAd = g_footerAd = g_sponsorAd = nullptr;
  m_fontCache = CFontCache::GetInstance();
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  try {
    m_settings = CAppSettings::Instance();
  } catch (const MVException&) {
    // The list still works without settings: each later use checks for null, and the optional rows
    // stay off.
    m_settings = nullptr;
  }
  ReadRowSettings();
}

CStrandListCtrl::~CStrandListCtrl() {
  ClearBitmapCache();
  CImageLoader::DeleteImage(m_liveMarker);
  CImageLoader::DeleteImage(m_selectionPattern);
  CImageLoader::DeleteImage(m_headerAdImage);
}

void CStrandListCtrl::ReadRowSettings() {
  m_headerAdRow = m_settings != nullptr && m_settings->GetShowAdAsFirstRow();
  m_footerAdRow = m_settings != nullptr && m_settings->GetShowAdAsLastRow();
}

bool CStrandListCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  // The rectangle is kept so that SwitchToSourceMode can apply the same position again.
  m_ownRect = rect;
  QLVListCtrl::Create(parent, instance, rect);
  m_liveMarker = m_imageLoader->LoadImageResource(kLiveMarkerImage);
  // The picture's size is read once here; DrawRow needs its height to centre the marker.
  if (m_liveMarker != nullptr) GetObjectW(m_liveMarker, sizeof m_liveMarkerInfo, &m_liveMarkerInfo);
  m_selectionPattern = m_imageLoader->LoadImageResource(kSelectionPatternImage);
  SendMessageW(GetWindow(), LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
  return true;
}

void CStrandListCtrl::Move(const RECT& rect) {
  m_ownRect = rect;
  QLVListCtrl::Move(rect);
}

void CStrandListCtrl::SwitchToSourceMode(const WCHAR* category) {
  m_category = category;
  m_sources.clear();
  // Without a catalogue the list has no widget rows, but the optional rows can still appear.
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue != nullptr) {
    for (int i = 0; i < catalogue->GetCount(); ++i) {
      CStrandDef* widget = catalogue->GetAt(i);
      if (!widget->IsSubscribed() || widget->GetCategoryName() != m_category) continue;
      // Before the first widget whose name it does not exceed: equal names
      // end up in the reverse of their catalogue order.
      auto at = m_sources.begin();
      while (at != m_sources.end() && !(widget->GetName() <= (*at)->GetName())) ++at;
      m_sources.insert(at, widget);
    }
  }

  if (m_headerAdRow || m_footerAdRow) {
    const CeString categoryId =
        catalogue != nullptr ? catalogue->GetCategoryIdByName(m_category) : CeString();
    CAdManager* ads = CAdManager::GetInstance();
    g_headerAd = ads != nullptr ? ads->GetNextAd(u"header", categoryId, true) : nullptr;
    // The previous category's picture belongs to this control and is freed before its handle is
    // overwritten.
    CImageLoader::DeleteImage(m_headerAdImage);
    m_headerAdImage =
        g_headerAd != nullptr ? m_imageLoader->LoadImageFile(g_headerAd->GetImagePath()) : nullptr;
    g_footerAd = ads != nullptr ? ads->GetNextAd(u"footer", categoryId, true) : nullptr;
    LogAd(categoryId, g_headerAd);
    LogAd(categoryId, g_footerAd);
  }
  Move(m_ownRect);
  Load();
}

// Rows run in the order header ad, widgets, subscriptions row, footer ad. With three widgets and
// every optional row on, the header is 0, the widgets 1 to 3, the subscriptions row 4 and the
// footer 5, six rows in all. DrawRow relies on this order.
void CStrandListCtrl::Load() {
  int rows = static_cast<int>(m_sources.size());
  ReadRowSettings();
  if (m_headerAdRow) ++rows;
  if (m_settings != nullptr && m_settings->GetShowPreferencesIcon()) {
    m_preferencesRow = rows++;
  } else {
    m_preferencesRow = -1;
  }
  if (m_footerAdRow) m_footerAdRowIndex = rows++;
  SetItemCount(static_cast<SHORT>(rows));
  EnsureVisible(0);
  SetFocus();
  // Row 0 is the header ad when that row is on, so the first widget is then row 1.
  SelectItem(m_headerAdRow ? 1 : 0);
}

void CStrandListCtrl::ResetSelectionToFirstStrand() {
  EnsureVisible(0);
  SetFocus();
  SelectItem(m_headerAdRow ? 1 : 0);
}

CStrandDef* CStrandListCtrl::GetWidgetAt(int index) const {
  // DrawRow relies on null here: the subscriptions row maps to an index just past the last widget.
  if (index < 0 || index >= static_cast<int>(m_sources.size())) return nullptr;
  return m_sources[static_cast<size_t>(index)];
}

// The result ends in a backslash so that a file name can be appended directly. If the support
// folder cannot be found it is empty, and callers are left with a bare file name.
std::u16string CStrandListCtrl::GraphicsFolder() const {
  std::u16string folder;
  try {
    mvpath().GetSupportDir(folder);
  } catch (const MVException&) {
    return std::u16string();
  }
  JoinPath(folder, kGraphicsFolder);
  folder += u"\\";
  return folder;
}

// The path and the picture share the same index in two vectors, so both must be added and cleared
// together. Only successful loads are stored, and those pictures stay owned by the cache.
HBITMAP CStrandListCtrl::GetBitmap(const CeString& path, bool* cached) {
  for (size_t i = 0; i < m_bitmapPaths.size(); ++i) {
    if (m_bitmapPaths[i] == path) {
      *cached = true;
      return m_bitmaps[i];
    }
  }
  if (HBITMAP bitmap = m_imageLoader->LoadImageFile(path)) {
    m_bitmaps.push_back(bitmap);
    m_bitmapPaths.push_back(path);
    *cached = true;
    return bitmap;
  }
  // Tried again at the next paint.
  *cached = false;
  const std::u16string fallback = GraphicsFolder() + kDefaultIcon;
  // This picture is loaded anew on each call and may itself be null, which DrawRow checks for.
  return m_imageLoader->LoadImageFile(fallback.c_str());
}

// Handles that GetBitmap returned from the cache are invalid after this.
void CStrandListCtrl::ClearBitmapCache() {
  for (HBITMAP bitmap : m_bitmaps) CImageLoader::DeleteImage(bitmap);
  m_bitmaps.clear();
  m_bitmapPaths.clear();
}

// The colours and background mode of the device context are saved first and restored at the end,
// because the context belongs to the caller.
void CStrandListCtrl::DrawRow(DRAWITEMSTRUCT* item) {
  HDC hdc = item->hDC;
  const int row = static_cast<int>(item->itemID);
  RECT rect = item->rcItem;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const COLORREF oldText = GetTextColor(hdc);
  const COLORREF oldBack = GetBkColor(hdc);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);

  if (selected && m_selectionPattern != nullptr) {
    HBRUSH pattern = CreatePatternBrush(m_selectionPattern);
    FillRect(hdc, &rect, pattern);
    DeleteObject(pattern);
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    // The last two fields passed here are the width and height, not the right and bottom edges: a
    // row from 100 to 150 passes 50 as its last field.
    FillRectColor(hdc, RECT{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top},
                  RGB(0, 0, 0));
    SetTextColor(hdc, RGB(255, 255, 255));
  }

  const bool headerRow = m_headerAdRow && row == 0;
  const bool footerRow = m_footerAdRow && row == m_footerAdRowIndex;
  if (headerRow) {
    if (m_headerAdImage != nullptr) {
      const SIZE size = GetBitmapSize(m_headerAdImage);
      // A picture narrower than the right edge is centred: with a right edge of 240 and a width of
      // 200, x is 120 - 100 = 20. A wider one starts at the left edge.
      const int x = size.cx < rect.right ? rect.right / 2 - size.cx / 2 : rect.left;
      DrawBitmap(hdc, m_headerAdImage, x, rect.top, false);
    }
  } else if (footerRow) {
    if (g_footerAd != nullptr) {
      FillRectColor(hdc, RECT{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top},
                    g_footerAd->GetBgColor());
      SetTextColor(hdc, g_footerAd->GetTextColor());
      const CeString text = g_footerAd->GetText();
      DrawTextW(hdc, text, -1, &rect, DT_CENTER | DT_VCENTER);
    }
  } else {
    RECT content{5, rect.top + 5, rect.right - 15, rect.bottom};
    CeString text;
    CeString iconPath;
    bool drawn = false;
    // Widget indexes do not count the header ad, so with that row on, row 1 is widget 0.
    CStrandDef* widget = GetWidgetAt(m_headerAdRow ? row - 1 : row);
    if (widget != nullptr && row != m_preferencesRow) {
      text = widget->GetName();
      const CeString iconFile = widget->GetIconFile();
      if (iconFile.IsEmpty()) {
        iconPath = (GraphicsFolder() + kDefaultIcon).c_str();
      } else {
        std::u16string path;
        try {
          mvpath().GetWidgetsDir(path);
        } catch (const MVException&) {
          path.clear();
        }
        JoinPath(path, widget->GetId());
        JoinPath(path, iconFile);
        iconPath = path.c_str();
      }
      if (selected && widget->IsLive() && m_liveMarker != nullptr) {
        // For a row from 100 to 150 the content starts at 105 and is 45 high, so a marker 15 high
        // is drawn at 105 + 30 / 2 = 120.
        const int y =
            content.top + ((content.bottom - content.top) - m_liveMarkerInfo.bmHeight) / 2;
        DrawBitmap(hdc, m_liveMarker, content.right - 25, y, true);
      }
      drawn = true;
    } else if (row == m_preferencesRow) {
      if (m_settings != nullptr) text = m_settings->GetPreferencesIconLabel();
      // The category name follows the label directly, so any space between them has to be part of
      // the label.
      text += m_category;
      iconPath = (GraphicsFolder() + kPreferencesIcon).c_str();
      drawn = true;
    }
    if (drawn) {
      bool cached = true;
      if (HBITMAP icon = GetBitmap(iconPath, &cached)) {
        DrawBitmap(hdc, icon, content.left, content.top, true);
        content.left += GetBitmapSize(icon).cx + 5;
        // Only the fallback picture is deleted here; deleting a cached one would break later
        // paints of the same icon.
        if (!cached) CImageLoader::DeleteImage(icon);
      }
      // Text starts at 70 beside an icon 50 wide (5 + 50 + 5 + 10), and at 15 when no picture
      // could be loaded.
      content.left += 10;
      DrawTextW(hdc, text, -1, &content, DT_VCENTER);
    }
  }

  // The frame is drawn last so that the ad's picture or background cannot cover it.
  if (selected && (headerRow || footerRow)) {
    HPEN pen = CreatePen(PS_SOLID, kAdFrameWidth, kAdFrameColour);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, rect.left, rect.top, rect.right - 1, rect.bottom - 1);
    // The old brush and pen go back first, as a pen must not be deleted while it is selected into
    // a device context.
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
  }

  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldText);
  SetBkColor(hdc, oldBack);
}
