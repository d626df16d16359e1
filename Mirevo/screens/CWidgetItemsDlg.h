// A widget's entries (a list of cities, of stock symbols, of feeds) shown as
// a list of several columns: the user adds, edits, deletes and reorders
// them, or unsubscribes from the widget. Every change is stored at once.
// The dialog runs with a loop of its own; its result tells the caller
// whether the entries changed or the user chose to unsubscribe.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "ui/CeDialog.h"

class CFontCache;
class CPrefList;
class CStrandDef;
class CWidgetItemsListCtrl;
class CWidgetPrefs;
class NavBar;

class CWidgetItemsDlg : public CeDialog {
 public:
  // States.
  static constexpr SHORT kStateNothingDone = 0;
  static constexpr SHORT kStateUnsubscribe = 5;
  static constexpr SHORT kStateChanged = 6;
  // Posted to itself when the menu id changed: the bar is made again.
  static constexpr UINT kRecreateMenuBarMessage = WM_USER + 400;
  static constexpr int kTitleGap = 4;
  static constexpr int kColumnTitleTop = 22;
  static constexpr int kCellLeft = 22;
  // Room left blank at the right end of a column's cells.
  static constexpr int kCellGap = 4;
  static constexpr int kMoveShift = 16;
  static constexpr int kMarkerLeft = 4;
  static constexpr COLORREF kColumnTitleColour = RGB(0xA4, 0xA4, 0xA4);
  static constexpr COLORREF kRowTextColour = RGB(0xF0, 0xF0, 0xF0);
  static constexpr UINT kSelectKey = 0x29;

  CWidgetItemsDlg();
  ~CWidgetItemsDlg() override;

  // Runs template 110 for the widget's entries, opening the editor for a new
  // one at once when startWithAdd is set: kStateNothingDone, kStateChanged or
  // kStateUnsubscribe. owner is kept for the callers' sake.
  SHORT DoModal(CStrandDef* source, bool startWithAdd, HWND owner, HWND parent);

  bool UsesOwnMessageLoop() override { return true; }
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnPaint(bool* handled) override;
  void OnSize(WPARAM type, int width, int height, bool* handled) override;
  LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

  // For the list's drawing.
  bool IsMoveMode() const { return m_moveMode; }
  int GetColumnOffset(int column) const;
  int GetColumnWidth() const { return m_columnWidth; }
  CFontCache* GetFontCache() const { return m_fontCache; }

  SHORT GetState() const { return m_state; }
  UINT GetMenuId() const { return m_menuId; }
  CWidgetItemsListCtrl* GetList() const { return m_list; }

 private:
  void Layout();
  void FillList();
  void SetMenuId(UINT menuId);
  // Runs the editor on entry; true when the user accepted it.
  bool EditEntry(CeString& entry);
  // Whether the definition has a form to edit an entry with.
  bool HasEditor() const;
  void AddItem();
  void EditItem();
  void DeleteItem();
  void Done();
  void EndWith(SHORT state);
  // A key of the list; true when the list is to go on with it.
  bool OnListKey(UINT vk);
  void OnInitMenuPopup(HMENU menu);

  CStrandDef* m_source = nullptr;
  CWidgetPrefs* m_preferences = nullptr;
  CPrefList* m_listDef = nullptr;
  bool m_startWithAdd = false;
  HWND m_owner = nullptr;
  SHORT m_state = kStateNothingDone;
  bool m_moveMode = false;
  CWidgetItemsListCtrl* m_list = nullptr;
  HWND m_menuBar = nullptr;
  UINT m_menuId;
  CFontCache* m_fontCache = nullptr;
  std::vector<int> m_columnOffsets;
  int m_columnWidth = 0;
  int m_titleRowHeight = 0;
  NavBar* m_headerStrip = nullptr;
  CeString m_title;
};
