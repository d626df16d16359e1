// The entries of a widget's preferences as a list of several columns, drawn
// by the items screen's own rules; a tap on an entry edits it.
#pragma once

#include "ui/QLVListCtrl.h"

class CAppSettings;
class CImageLoader;
class CPrefList;
class CWidgetItemsDlg;
class CWidgetPrefs;

class CWidgetItemsListCtrl : public QLVListCtrl {
 public:
  static constexpr SHORT kRowHeight = 30;

  CWidgetItemsListCtrl(CWidgetPrefs* preferences, CPrefList* list, CWidgetItemsDlg* owner);
  ~CWidgetItemsListCtrl() override;

  bool Create(HWND parent, HINSTANCE instance, const RECT& rect) override;
  void DrawItem(DRAWITEMSTRUCT* item) override;
  SHORT MeasureItem(UINT itemId) override { return GetWindow() != nullptr ? kRowHeight : 1; }
  // A tapped entry is edited.
  bool OnItemClick(SHORT index, NMHDR* notification) override;

 private:
  CImageLoader* m_imageLoader;
  CAppSettings* m_settings;
  HBITMAP m_marker = nullptr;
  CWidgetPrefs* m_preferences;
  CPrefList* m_list;
  CWidgetItemsDlg* m_owner;
};
