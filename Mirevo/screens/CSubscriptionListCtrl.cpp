/*
 * Runs the subscriptions list in two modes, chosen by whether m_categoryName is empty: rows for
 * the categories, or rows for one category's widgets. Load sets the row count and selection, and
 * DrawItem with DrawRow paints from m_categoryRows or m_widgetRows. A tap goes through OnItemClick
 * to ToggleSubscription, which enters a category or changes the selected widget and notes the
 * change for Save. In widget mode BuildWidgetRows has to run before Load, which counts the widget
 * rows but does not gather them.
 */
#include "Mirevo/screens/CSubscriptionListCtrl.h"

#include <cwchar>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CPrefsDlg.h"
#include "Mirevo/screens/CWidgetItemsDlg.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "model/CWidgetPrefs.h"
#include "model/CatalogueLink.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"

namespace {

constexpr int kImageGap = 5;
constexpr int kNameGap = 10;

// Detail answers.
constexpr int kDetailBack = 0;

}  // namespace

CSubscriptionListCtrl::CSubscriptionListCtrl(const WCHAR* categoryName)
    : m_fontCache(CFontCache::GetInstance()),
      m_imageLoader(CImageLoader::GetInstance(GetAppInstance())),
      m_categoryName(categoryName),
      m_settings(CAppSettings::Instance()) {
  m_changes.LoadChangesLocal();
}

// The widget rows are not freed here, because their pointers were taken from the catalogue.
CSubscriptionListCtrl::~CSubscriptionListCtrl() {
  CImageLoader::DeleteImage(m_subscribedImage);
  CImageLoader::DeleteImage(m_settingsImage);
  CImageLoader::DeleteImage(m_notSubscribedImage);
  CImageLoader::DeleteImage(m_selectionImage);
  if (m_blackBrush != nullptr) DeleteObject(m_blackBrush);
  delete m_categoryRows;
  for (HBITMAP icon : m_iconCache) CImageLoader::DeleteImage(icon);
}

bool CSubscriptionListCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  m_rect = rect;
  QLVListCtrl::Create(parent, instance, rect);
  SendMessageW(GetWindow(), LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
  m_subscribedImage = m_imageLoader->LoadImageResource(IDB_SUBSCRIBED);
  m_settingsImage = m_imageLoader->LoadImageResource(IDB_SUBSCRIBED_WITH_SETTINGS);
  m_notSubscribedImage = m_imageLoader->LoadImageResource(IDB_NOT_SUBSCRIBED);
  m_selectionImage = m_imageLoader->LoadImageResource(IDB_ROW_SELECTION);
  // One size serves the three state icons: DrawRow centres and indents by the subscribed icon's
  // size whichever icon it paints.
  m_stateImageSize = GetBitmapSize(m_subscribedImage);
  m_blackBrush = CreateSolidBrush(RGB(0, 0, 0));
  return true;
}

CStrandDef* CSubscriptionListCtrl::GetRow(int i) const {
  if (i < 0 || i >= static_cast<int>(m_widgetRows.size())) return nullptr;
  return m_widgetRows[static_cast<size_t>(i)];
}

int CSubscriptionListCtrl::GetCategoryRowCount() const {
  return m_categoryRows != nullptr ? m_categoryRows->GetCount() : 0;
}

CeString CSubscriptionListCtrl::GetCategoryRowName(int i) const {
  if (m_categoryRows == nullptr) return CeString();
  MashupItem* row = m_categoryRows->GetItem(static_cast<SHORT>(i));
  if (row == nullptr || row->GetCategoryDef() == nullptr) return CeString();
  return row->GetCategoryDef()->GetCategoryName();
}

// The rows are plain pointers into the catalogue, so they have to be built again if its widgets
// are replaced. Without a catalogue the list stays empty.
void CSubscriptionListCtrl::BuildWidgetRows() {
  m_widgetRows.clear();
  CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull();
  if (catalogue == nullptr) return;
  for (int i = 0; i < catalogue->GetCount(); ++i) {
    CStrandDef* widget = catalogue->GetAt(i);
    if (widget->GetCategoryName() != m_categoryName) continue;
    const CeString name = widget->GetName();
    // Steps past the names smaller than the new one. With Art and News in the rows, Maps passes
    // Art, stops at News and goes in at index 1.
    auto place = m_widgetRows.begin();
    while (place != m_widgetRows.end() && !(name <= (*place)->GetName())) ++place;
    m_widgetRows.insert(place, widget);
  }
}

// The owner is kept even without a catalogue, so that ShowCategories and ReloadCategories can pass
// it on later. The category rows are built once and then reused.
void CSubscriptionListCtrl::Load(CPrefsDlg* owner) {
  m_owner = owner;
  if (CStrandDefList::GetInstanceOrNull() == nullptr) return;
  if (m_categoryRows == nullptr) {
    m_categoryRows = new CMashupList;
    m_categoryRows->Load(nullptr, false, false);
  }
  const int count =
      IsCategoryMode() ? m_categoryRows->GetCount() : static_cast<int>(m_widgetRows.size());
  SetItemCount(static_cast<SHORT>(count));
  // Coming back from a category selects the row it was entered from, as remembered by
  // ToggleSubscription. Widget mode and the initial -1 select row 0.
  const int selected =
      IsCategoryMode() && m_rememberedCategoryRow >= 0 ? m_rememberedCategoryRow : 0;
  SelectItem(selected);
  EnsureVisible(selected);
  SetCursor(nullptr);
  SetFocus();
}

void CSubscriptionListCtrl::ShowCategories() {
  m_categoryName.Empty();
  Load(m_owner);
  if (m_owner != nullptr) m_owner->RecreateMenuBar();
}

// Load builds the category rows only while the pointer is null, so clearing it after the delete is
// what forces a fresh list.
void CSubscriptionListCtrl::ReloadCategories() {
  delete m_categoryRows;
  m_categoryRows = nullptr;
  Load(m_owner);
}

bool CSubscriptionListCtrl::EnterCategory() {
  if (CStrandDefList::GetInstanceOrNull() == nullptr || m_categoryRows == nullptr) return false;
  MashupItem* row = m_categoryRows->GetItem(GetSelection());
  if (row == nullptr || row->GetCategoryDef() == nullptr) return false;
  // Setting the name switches the list to widget mode, and BuildWidgetRows filters by it, so it
  // has to come first.
  m_categoryName = row->GetCategoryDef()->GetCategoryName();
  BuildWidgetRows();
  Move(m_rect);
  Load(m_owner);
  if (m_owner != nullptr) {
    if (!m_widgetRows.empty()) m_owner->SetMenuForWidget(m_widgetRows.front());
    m_owner->RecreateMenuBar();
  }
  return true;
}

// Works in three stages: choose the new state and kind of change, let the settings dialog alter
// that choice, then apply it to the widget, the records and the menu. False means there was
// nothing to act on; backing out of the detail answers true and leaves the widget as it was.
bool CSubscriptionListCtrl::ToggleSubscription(bool forceUnsubscribe, bool confirmWithDetail,
                                               bool skipDetail) {
  Scoper scope("CSubscriptionListCtrl::ToggleSubscription()");
  if (IsCategoryMode()) {
    m_rememberedCategoryRow = GetSelection();
    return EnterCategory();
  }
  const SHORT selection = GetSelection();
  CStrandDef* widget = GetRow(selection);
  if (widget == nullptr) return false;
  const bool subscribed = widget->IsSubscribed();
  bool settings = widget->HasPreferences();
  bool newlySubscribed = false;
  bool newState = subscribed;
  int change = CSubscrSync::kInsert;

  if (!subscribed) {
    if (!skipDetail && m_owner != nullptr && m_owner->ShowWidgetDetail(widget) == kDetailBack) {
      return true;
    }
    newState = true;
    change = CSubscrSync::kInsert;
    newlySubscribed = true;
  } else {
    // Dropping the settings flag sends a subscribed widget with preferences down the unsubscribe
    // branch and keeps the settings dialog below from opening.
    if (forceUnsubscribe) settings = false;
    if (!settings) {
      if (confirmWithDetail && m_owner != nullptr &&
          m_owner->ShowWidgetDetail(widget) == kDetailBack) {
        return true;
      }
      newState = false;
      change = CSubscrSync::kDelete;
    } else {
      newState = true;
      change = CSubscrSync::kUpdate;
    }
  }

  bool recordChange = true;
  // Reached for a new subscription to a widget with preferences or an edit of one. Choosing to
  // unsubscribe in the dialog turns either into a delete. An edit that changed nothing is not
  // recorded, but a new subscription is, even if its settings were left untouched.
  if (newState && settings) {
    CWidgetItemsDlg items;
    const SHORT result = items.DoModal(widget, newlySubscribed,
                                       m_owner != nullptr ? m_owner->GetOwnerWindow() : nullptr,
                                       m_owner != nullptr ? m_owner->GetHwnd() : nullptr);
    if (result == CWidgetItemsDlg::kStateUnsubscribe) {
      newState = false;
      change = CSubscrSync::kDelete;
    } else if (change != CSubscrSync::kInsert && result != CWidgetItemsDlg::kStateChanged) {
      recordChange = false;
    }
  }

  widget->SetSubscribed(newState);
  if (recordChange) m_changes.AddChange(widget, change);
  if (recordChange || newState != subscribed) m_userChanges.emplace_back(widget->GetId(), newState);
  if (change == CSubscrSync::kDelete) {
    if (CWidgetPrefs* preferences = widget->GetWidgetPrefs()) preferences->ClearPrefValues();
  }
  // The category's flag is worked out again from its widgets, so this has to follow SetSubscribed.
  if (CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull()) {
    const CeString category = widget->GetCategoryName();
    catalogue->SetCategoryHasSubscribed(category, catalogue->HasSubscribedInCategory(category));
  }
  if (m_owner != nullptr) {
    m_owner->SetMenuForWidget(widget);
    m_owner->RecreateMenuBar();
  }
  RedrawItems(selection);
  return true;
}

// The toggle acts on the list's selection, not on index. The message is posted rather than sent,
// so the screen handles it after this notification has returned; it goes out even when the toggle
// did nothing.
bool CSubscriptionListCtrl::OnItemClick(SHORT index, NMHDR* notification) {
  ToggleSubscription(false, true, false);
  if (m_owner != nullptr) m_owner->PostMessage(CPrefsDlg::WM_SUBSCRIPTION_TOGGLED, 0, 0);
  return true;
}

// The pending changes are stored before the home-page order is rebuilt and saved. The answer
// speaks for the changes alone.
int CSubscriptionListCtrl::Save() {
  const int result = m_changes.StoreChangesLocal();
  // The home page shows the categories of the subscriptions now in force.
  CMashupList order;
  order.Load(nullptr, true, true);
  order.Save();
  LogUsage("subscriptions", "save");
  return result;
}

void CSubscriptionListCtrl::GetChangedIds(std::vector<CeString>& ids) const {
  SimpleArray<CeString> found;
  m_changes.GetAddedOrUpdatedIds(found);
  ids.clear();
  for (int i = 0; i < found.GetSize(); ++i) ids.push_back(found.GetAt(i));
}

// The device context is borrowed from the caller, so its text colour, background colour and
// background mode are put back at the end.
void CSubscriptionListCtrl::DrawItem(DRAWITEMSTRUCT* item) {
  HDC hdc = item->hDC;
  const COLORREF oldText = GetTextColor(hdc);
  const COLORREF oldBack = GetBkColor(hdc);
  const int oldMode = SetBkMode(hdc, TRANSPARENT);
  if ((item->itemState & ODS_SELECTED) != 0) {
    HBRUSH pattern = CreatePatternBrush(m_selectionImage);
    FillRect(hdc, &item->rcItem, pattern);
    DeleteObject(pattern);
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    FillRect(hdc, &item->rcItem, m_blackBrush);
    SetTextColor(hdc, RGB(255, 255, 255));
  }
  RECT rect = item->rcItem;
  rect.left = kTextLeft;
  rect.right = item->rcItem.right - kTextRightMargin;
  DrawRow(hdc, static_cast<int>(item->itemID), rect);
  SetTextColor(hdc, oldText);
  SetBkColor(hdc, oldBack);
  SetBkMode(hdc, oldMode);
}

void CSubscriptionListCtrl::DrawRow(HDC hdc, int index, RECT rect) {
  CeString name;
  if (ShowsWidgetRows()) {
    CStrandDef* widget = GetRow(index);
    if (widget == nullptr) return;
    name = widget->GetName();
    HBITMAP image = !widget->IsSubscribed()    ? m_notSubscribedImage
                    : widget->HasPreferences() ? m_settingsImage
                                               : m_subscribedImage;
    // Centres the icon in the row: one 16 high starts at 15 - 8 = 7 below the top. If it is also
    // 16 wide, the name starts at 5 + 16 + 5 + 10 = 36.
    DrawBitmap(hdc, image, rect.left, rect.top + kRowHeight / 2 - m_stateImageSize.cy / 2, true, 0,
               0, kStateImageKey);
    rect.left += m_stateImageSize.cx + kImageGap;
  } else {
    if (m_categoryRows == nullptr) return;
    MashupItem* row = m_categoryRows->GetItem(static_cast<SHORT>(index));
    if (row == nullptr || row->GetCategoryDef() == nullptr) return;
    CatalogueCategory* category = row->GetCategoryDef();
    name = category->GetCategoryName();
    try {
      std::u16string path;
      mvpath().GetSupportDir(path);
      JoinPath(path, u"graphics");
      JoinPath(path, u"categories");
      JoinPath(path, category->GetIconName(false));
      if (HBITMAP icon = GetCategoryIcon(path)) {
        const SIZE size = GetBitmapSize(icon);
        DrawBitmap(hdc, icon, rect.left, rect.top + kRowHeight / 2 - size.cy / 2, true);
        rect.left += size.cx + kImageGap;
      }
    } catch (const MVException&) {
      // Without the program folder the row shows without its icon.
    }
    if (CStrandDefList* catalogue = CStrandDefList::GetInstanceOrNull()) {
      std::u16string count;
      FormatString(count, u"%d/%d", catalogue->CountSubscribedInCategory(name),
                   catalogue->CountInCategory(name));
      RECT countRect = rect;
      DrawTextW(hdc, count.c_str(), -1, &countRect, DT_RIGHT | DT_VCENTER);
    }
  }
  // A category row without an icon has not moved its left edge, so its name starts at 5 + 10 = 15.
  rect.left += kNameGap;
  DrawTextW(hdc, name, -1, &rect, DT_VCENTER);
}

// m_iconPaths and m_iconCache run in parallel, so an icon goes into both or neither. A failed load
// is not kept and is tried again at the next drawing. The cache owns the bitmaps, so callers must
// not delete them.
HBITMAP CSubscriptionListCtrl::GetCategoryIcon(const std::u16string& path) {
  for (size_t i = 0; i < m_iconPaths.size(); ++i) {
    if (m_iconPaths[i] == path) return m_iconCache[i];
  }
  HBITMAP icon = m_imageLoader->LoadImageFile(path.c_str());
  if (icon != nullptr) {
    m_iconCache.push_back(icon);
    m_iconPaths.push_back(path);
  }
  return icon;
}
