// The list of the organize page: the home page's rows (the categories that
// hold subscribed widgets, and the sponsor row) in the user's order. In drag
// mode the arrow keys move the selected row instead of the selection.
#pragma once

#include "ui/QLVListCtrl.h"

class CAppSettings;
class CFontCache;
class CImageLoader;
class CMashupList;
class COrganizeDlg;

class COrganizeListCtrl : public QLVListCtrl {
 public:
  static constexpr SHORT kRowHeight = 30;
  static constexpr SHORT kIconMargin = 4;
  static constexpr int kTextLeft = 5;
  static constexpr int kTextTopMargin = 2;
  static constexpr int kTextRightMargin = 15;

  COrganizeListCtrl();
  ~COrganizeListCtrl() override;

  bool Create(HWND parent, HINSTANCE instance, const RECT& rect) override;
  void DrawItem(DRAWITEMSTRUCT* item) override;
  SHORT MeasureItem(UINT itemId) override;
  // A tap switches drag mode.
  bool OnItemClick(SHORT index, NMHDR* notification) override;

  void Load(COrganizeDlg* owner);
  void ToggleDrag();
  bool IsDragMode() const { return m_dragMode; }
  // Arrow keys: the selection moves, or in drag mode the selected row.
  void OnKeyDown(UINT vk);
  // Writes the order file when the user moved a row.
  void SaveOrder();
  bool IsOrderChanged() const;
  CMashupList* GetRows() const { return m_rows; }

 private:
  void DrawRow(HDC hdc, int index, RECT rect);

  COrganizeDlg* m_owner = nullptr;
  CFontCache* m_fontCache;
  CImageLoader* m_imageLoader;
  CMashupList* m_rows = nullptr;
  CAppSettings* m_settings;
  HBRUSH m_selectionBrush = nullptr;
  HBITMAP m_selectionImage = nullptr;
  HBITMAP m_spareImage = nullptr;
  bool m_dragMode = false;
};
