// The list of the subscriptions screen: the widget categories in home-page
// order with how many of their widgets are subscribed (category mode), or one
// category's widgets with an icon for their state (widget mode). A tap
// subscribes, unsubscribes, shows the widget's detail or edits its settings;
// each change is applied to the catalogue at once and recorded as a pending
// subscription change, which Save stores.
#pragma once

#include <string>
#include <vector>

#include "core/CeString.h"
#include "model/CSubscrSync.h"
#include "ui/QLVListCtrl.h"

class CAppSettings;
class CFontCache;
class CImageLoader;
class CMashupList;
class CPrefsDlg;
class CStrandDef;

class CSubscriptionListCtrl : public QLVListCtrl {
 public:
  static constexpr SHORT kRowHeight = 30;
  static constexpr COLORREF kStateImageKey = RGB(255, 0, 255);
  static constexpr int kTextLeft = 5;
  static constexpr int kTextRightMargin = 15;

  // An empty category name makes a list of the categories.
  explicit CSubscriptionListCtrl(const WCHAR* categoryName);
  ~CSubscriptionListCtrl() override;

  bool Create(HWND parent, HINSTANCE instance, const RECT& rect) override;
  void DrawItem(DRAWITEMSTRUCT* item) override;
  SHORT MeasureItem(UINT itemId) override { return kRowHeight; }
  // A tap: the row's toggle, then WM_SUBSCRIPTION_TOGGLED to the screen.
  bool OnItemClick(SHORT index, NMHDR* notification) override;

  // The widgets of the category in code-unit order of their names; of two
  // equal names the later widget stands first.
  void BuildWidgetRows();
  void Load(CPrefsDlg* owner);
  void ShowCategories();
  // The category rows again, in the order stored now.
  void ReloadCategories();
  // Enters the selected category; false without such a row or a catalogue.
  bool EnterCategory();
  // In category mode, enters the selected category; in widget mode,
  // subscribes, unsubscribes or edits the selected widget (see the .cpp).
  bool ToggleSubscription(bool forceUnsubscribe, bool confirmWithDetail, bool skipDetail);
  // Stores the pending changes and the home-page order; the changes'
  // result (CSubscrSync).
  int Save();
  // The widgets the user changed on this list (id, subscribed now), in the
  // order of the changes; none when the user changed nothing.
  const std::vector<std::pair<CeString, bool>>& GetUserChanges() const { return m_userChanges; }
  void GetChangedIds(std::vector<CeString>& ids) const;

  bool IsCategoryMode() const { return m_categoryName.IsEmpty(); }
  bool ShowsWidgetRows() const { return !IsCategoryMode(); }
  const CeString& GetCategoryName() const { return m_categoryName; }
  // The widget of row i; null out of range.
  CStrandDef* GetRow(int i) const;
  int GetWidgetRowCount() const { return static_cast<int>(m_widgetRows.size()); }
  int GetCategoryRowCount() const;
  // The category name of row i in category mode; empty out of range.
  CeString GetCategoryRowName(int i) const;
  const CSubscrSync& GetPendingChanges() const { return m_changes; }

 private:
  void DrawRow(HDC hdc, int index, RECT rect);
  // The category's small icon, loaded once.
  HBITMAP GetCategoryIcon(const std::u16string& path);

  CFontCache* m_fontCache;
  CImageLoader* m_imageLoader;
  std::vector<CStrandDef*> m_widgetRows;
  CeString m_categoryName;
  std::vector<HBITMAP> m_iconCache;
  std::vector<std::u16string> m_iconPaths;
  HBITMAP m_subscribedImage = nullptr;
  HBITMAP m_settingsImage = nullptr;
  HBITMAP m_notSubscribedImage = nullptr;
  SIZE m_stateImageSize{};
  HBITMAP m_selectionImage = nullptr;
  HBRUSH m_blackBrush = nullptr;
  int m_rememberedCategoryRow = -1;
  CAppSettings* m_settings;
  CPrefsDlg* m_owner = nullptr;
  CSubscrSync m_changes;
  std::vector<std::pair<CeString, bool>> m_userChanges;
  CMashupList* m_categoryRows = nullptr;
  RECT m_rect{};
};
