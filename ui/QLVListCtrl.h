// The owner-drawn, owner-data, single-column list on which the program's
// lists are built: the derived class paints the rows. Not a framework
// window: the owner forwards its parent messages and its key presses to it,
// and hears of taps and selections through two posted messages.
#pragma once

#include "ce/commctrl.h"
#include "ce/windows.h"
#include "core/CeString.h"

// Posted to the owner, wParam 0 and lParam the item index: a row was tapped
// (and the list did not handle it), or a row became selected.
constexpr UINT WM_LIST_CTRL_NODE_SEL = WM_USER + 2;
constexpr UINT WM_LIST_CTRL_SEL_CHANGED = WM_USER + 4;

class QLVListCtrl {
 public:
  static constexpr UINT kChildId = 6;

  QLVListCtrl() = default;
  QLVListCtrl(const QLVListCtrl&) = delete;
  QLVListCtrl& operator=(const QLVListCtrl&) = delete;
  // Destroys the list window when it is still there.
  virtual ~QLVListCtrl();

  virtual bool Create(HWND parent, HINSTANCE instance, const RECT& rect);
  virtual void Move(const RECT& rect);
  // Scrolls by one row height with the up and down keys.
  virtual void ScrollByKey(UINT vk);
  virtual void DrawItem(DRAWITEMSTRUCT* item) = 0;
  virtual SHORT MeasureItem(UINT itemId) = 0;
  // True when the row's tap was handled here; otherwise the owner is told.
  virtual bool OnItemClick(SHORT index, NMHDR* notification) { return false; }

  // The owner's procedure calls this for WM_MEASUREITEM, WM_DRAWITEM,
  // WM_DESTROY and WM_NOTIFY and returns the result; anything else goes to
  // DefWindowProcW.
  LRESULT HandleParentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  void SetItemCount(SHORT count);
  SHORT GetItemCount() const { return m_itemCount; }
  SHORT GetItemHeight() const { return m_itemHeight; }
  SHORT GetSelection() const;
  void SelectItem(int index);
  void EnsureVisible(int index);
  void SetFocus();
  // index < 0 redraws every row.
  void RedrawItems(int index);
  // Moves the selection by the arrow key. With firstRowExtra the first row is
  // not selectable by key but scrolls into view; with lastRowExtra one index
  // past the last row can be selected.
  bool OnKeyDown(UINT vk, bool firstRowExtra, bool lastRowExtra);

  HWND GetWindow() const { return m_list; }

 private:
  void OnNotify(NMHDR* header);

  HWND m_parent = nullptr;
  HINSTANCE m_instance = nullptr;
  HWND m_list = nullptr;
  RECT m_rect{};
  SHORT m_itemCount = 0;
  SHORT m_itemHeight = 0;
};
