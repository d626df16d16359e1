// SysListView32 in two views: an icon grid with an image list (LVS_ICON and
// LVS_SMALLICON) and rows (LVS_REPORT and LVS_LIST), the rows either drawn by
// the list or, with LVS_OWNERDRAWFIXED, by the parent (WM_DRAWITEM). An
// owner-data list (LVS_OWNERDATA) keeps only a count and the rows' states.
//
// Selection: a tap selects and focuses the item under it (LVN_ITEMCHANGED on
// the way down) and reports NM_CLICK on the way up, with -1 where there is
// no item. Keys go to the parent first as LVN_KEYDOWN; see ce/commctrl.h for
// what the list then does. Programmatic state changes notify as taps do.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ScrollBars.h"

namespace ce::controls {
namespace {

// What an ordinary list stores for one item. An image of -1 means no picture, and state holds the
// LVIS_ bits; an owner-data list makes no Items at all.
struct Item {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  UINT state = 0;
};

// The widths of all columns place the header captions, but in rows drawn by the list the first
// column's width alone bounds the label.
struct Column {
  int width = 0;
  int fmt = LVCFMT_LEFT;
  std::u16string text;
};

// Which fields are live depends on the window's style: items for an ordinary list, the owner
// fields for LVS_OWNERDATA, scrollY for the grid and top for rows. The style is read afresh at
// each use, so no copy of it is kept here.
struct ListViewState : user::ControlState {
  std::vector<Item> items;  // when not owner data
  int ownerCount = 0;       // owner data: the count and the rows' states
  std::set<int> ownerSelected;
  int ownerFocused = -1;
  // The item a tap or key last went to, or what LVM_SETSELECTIONMARK stored. It may be out of
  // range after the count shrinks, so Current checks it before use.
  int mark = -1;
  int top = 0;      // rows: the first row shown
  int scrollY = 0;  // grid: pixels scrolled
  // The height the parent answered in Measure; 0 until then. RowHeight looks at it for an
  // owner-drawn list alone.
  int rowHeight = 0;
  bool paintedOnce = false;
  // CLR_DEFAULT is kept as it is and turned into a system colour by Resolve at the time of use.
  // CLR_NONE here makes Paint skip the background fill.
  COLORREF back = CLR_DEFAULT;
  COLORREF textBack = CLR_NONE;
  COLORREF text = CLR_DEFAULT;
  // These are borrowed handles: LVM_SETIMAGELIST returns the previous one to the caller, and
  // nothing in the list destroys them.
  HIMAGELIST normal = nullptr;
  HIMAGELIST small = nullptr;
  HIMAGELIST stateImages = nullptr;
  int spacingX = 0;  // 0: from the icons and the font
  int spacingY = 0;
  DWORD exStyle = 0;
  std::vector<Column> columns;
  HFONT font = nullptr;
  // Telling -1 from -2 matters on the way up: -1 still reports a click on empty space, while -2
  // means no press began here and reports nothing.
  int pressed = -2;  // the item under the stylus, -1 for none, -2 when up
};

// Yields null when the window has no state. Code that has notified the parent calls this again
// instead of using its old reference, since the parent may have destroyed the window or changed
// the items meanwhile.
ListViewState* State(HWND hwnd) { return StateOf<ListViewState>(hwnd); }

DWORD ViewOf(HWND hwnd) { return StyleOf(hwnd) & LVS_TYPEMASK; }
bool IsGrid(HWND hwnd) {
  DWORD v = ViewOf(hwnd);
  return v == LVS_ICON || v == LVS_SMALLICON;
}
bool IsOwnerData(HWND hwnd) { return (StyleOf(hwnd) & LVS_OWNERDATA) != 0; }
// The style bit counts in report view alone; in the other views the list draws its items itself
// even with LVS_OWNERDRAWFIXED set.
bool IsOwnerDraw(HWND hwnd) {
  return (StyleOf(hwnd) & LVS_OWNERDRAWFIXED) && ViewOf(hwnd) == LVS_REPORT;
}

int Count(HWND hwnd, const ListViewState& s) {
  return IsOwnerData(hwnd) ? s.ownerCount : static_cast<int>(s.items.size());
}
bool Valid(HWND hwnd, const ListViewState& s, int i) { return i >= 0 && i < Count(hwnd, s); }

// The index must be valid, as the ordinary case goes straight into the vector. For owner data the
// state is put together from the selected set and the single focused index.
UINT StateOfItem(HWND hwnd, const ListViewState& s, int i) {
  if (!IsOwnerData(hwnd)) return s.items[i].state;
  return (s.ownerSelected.count(i) ? LVIS_SELECTED : 0) | (s.ownerFocused == i ? LVIS_FOCUSED : 0);
}

// Stores a full state without notifying or redrawing; ChangeState does both around it. The index
// must be valid.
void PutState(HWND hwnd, ListViewState& s, int i, UINT state) {
  if (!IsOwnerData(hwnd)) {
    s.items[i].state = state;
    return;
  }
  if (state & LVIS_SELECTED) {
    s.ownerSelected.insert(i);
  } else {
    s.ownerSelected.erase(i);
  }
  if (state & LVIS_FOCUSED) {
    // Owner data holds one focused index, so giving focus to i takes it from the former holder
    // silently. Clearing it below is limited to the case where i is the holder, or another item's
    // focus would be lost.
    s.ownerFocused = i;
  } else if (s.ownerFocused == i) {
    s.ownerFocused = -1;
  }
}

// Accepts an invalid index and gives 0 for it, which the click report relies on when it passes -1
// for empty space.
LPARAM ParamOf(HWND hwnd, const ListViewState& s, int i) {
  return IsOwnerData(hwnd) || !Valid(hwnd, s, i) ? 0 : s.items[i].param;
}

// Gives 0 by 0 when no image list is set, so callers combine it with a minimum of their own.
SIZE IconSize(const ListViewState& s, bool grid) {
  int cx = 0, cy = 0;
  HIMAGELIST list = grid ? s.normal : s.small;
  if (list) ImageList_GetIconSize(list, &cx, &cy);
  return {cx, cy};
}

int TextLine(const ListViewState& s) { return LineHeight(s.font); }

// Zero outside report view or with LVS_NOCOLUMNHEADER. Row placement, hit testing and the visible
// row count all subtract this same value, so they stay in step.
int HeaderHeight(HWND hwnd, const ListViewState& s) {
  if (ViewOf(hwnd) != LVS_REPORT || (StyleOf(hwnd) & LVS_NOCOLUMNHEADER)) return 0;
  return TextLine(s) + 4;
}

// The taller of a text line with 2 spare pixels and a small icon: a 13 pixel line gives 15, so 16
// pixel icons make the row 16.
int DefaultRowHeight(const ListViewState& s) {
  return std::max<int>(TextLine(s) + 2, IconSize(s, false).cy);
}

// FullRows, HitTest and LVM_SCROLL divide by this height, so it must stay above zero; a measured
// height is taken only when positive.
int RowHeight(HWND hwnd, const ListViewState& s) {
  if (IsOwnerDraw(hwnd) && s.rowHeight > 0) return s.rowHeight;
  return DefaultRowHeight(s);
}

// Each side is worked out on its own, so a caller can fix one and leave the other at 0. With 32 by
// 32 icons and a 12 pixel text line the derived cell is 32 + 30 = 62 wide and 32 + 24 + 6 = 62
// high.
SIZE Spacing(const ListViewState& s) {
  SIZE icon = IconSize(s, true);
  int cx = s.spacingX ? s.spacingX : std::max<int>(icon.cx, 32) + 30;
  int cy = s.spacingY ? s.spacingY : std::max<int>(icon.cy, 32) + 2 * TextLine(s) + 6;
  return {cx, cy};
}

RECT Client(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

// A client 240 wide with cells of 62 holds 3. The minimum of 1 keeps a window narrower than a
// cell, or not yet sized, from causing a division by zero in Cell, ContentHeight and KeyTarget.
int PerRow(HWND hwnd, const ListViewState& s) {
  return std::max(1, static_cast<int>(Client(hwnd).right) / static_cast<int>(Spacing(s).cx));
}

// Counts rows that fit whole under the header: 200 pixels less a 16 pixel header leaves 184, and
// rows of 18 give 10. A row cut off at the bottom is drawn but not counted, so EnsureVisible
// scrolls it fully in.
int FullRows(HWND hwnd, const ListViewState& s) {
  RECT c = Client(hwnd);
  return std::max(1, static_cast<int>(c.bottom - HeaderHeight(hwnd, s)) / RowHeight(hwnd, s));
}

// Grid cell of item i in client coordinates.
RECT Cell(HWND hwnd, const ListViewState& s, int i) {
  SIZE sp = Spacing(s);
  // Items fill from left to right and then down. With 3 per row, item 7 lands in column 1 of row
  // 2, so 62 pixel cells put it at x 62 and y 124 less the scroll.
  int n = PerRow(hwnd, s);
  int x = (i % n) * sp.cx, y = (i / n) * sp.cy - s.scrollY;
  return {x, y, x + sp.cx, y + sp.cy};
}

// The row numbered top sits right under the header; lower indexes get a position above that,
// outside the row area.
RECT Row(HWND hwnd, const ListViewState& s, int i) {
  int h = RowHeight(hwnd, s);
  int y = HeaderHeight(hwnd, s) + (i - s.top) * h;
  return {0, y, Client(hwnd).right, y + h};
}

// The caption under a grid item's icon. It takes two lines even where the
// icon spacing leaves less room, running over the row below as a narrow
// spacing makes it.
RECT GridLabel(const ListViewState& s, const RECT& cell) {
  const LONG top = cell.top + IconSize(s, true).cy + 4;
  return {cell.left + 1, top, cell.right - 1, std::max<LONG>(cell.bottom, top + 2 * TextLine(s))};
}

RECT ItemRect(HWND hwnd, const ListViewState& s, int i) {
  return IsGrid(hwnd) ? Cell(hwnd, s, i) : Row(hwnd, s, i);
}

// The inverse of Cell and Row, giving -1 where there is no item. The flags pointer may be null, as
// the tap handler passes it.
int HitTest(HWND hwnd, const ListViewState& s, POINT pt, UINT* flags) {
  RECT c = Client(hwnd);
  int n = Count(hwnd, s);
  int found = -1;
  if (IsGrid(hwnd)) {
    SIZE sp = Spacing(s);
    // Integer division rounds toward zero, so x = -5 would also give column 0. The test for
    // negative coordinates on the next line keeps such points from hitting the first cells.
    int col = pt.x / sp.cx, row = (pt.y + s.scrollY) / sp.cy;
    if (pt.x >= 0 && pt.y >= 0 && col < PerRow(hwnd, s)) {
      int i = row * PerRow(hwnd, s) + col;
      // The last grid row may be partly filled; a point in one of its empty cells computes an
      // index of n or more and finds nothing.
      if (i < n) found = i;
    }
  } else {
    int header = HeaderHeight(hwnd, s);
    if (pt.y >= header && pt.x >= 0 && pt.x < c.right) {
      int i = s.top + (pt.y - header) / RowHeight(hwnd, s);
      if (i < n) found = i;
    }
  }
  if (flags) {
    if (found >= 0) {
      *flags = LVHT_ONITEM;
    } else if (pt.y >= c.bottom) {
      *flags = LVHT_BELOW;
    } else {
      *flags = LVHT_NOWHERE;
    }
  }
  return found;
}

// The whole grid's height, with a part-filled row counted as full: 7 items at 3 per row give (7 +
// 2) / 3 = 3 rows. An empty list gives 0.
int ContentHeight(HWND hwnd, const ListViewState& s) {
  int n = Count(hwnd, s);
  int rows = (n + PerRow(hwnd, s) - 1) / PerRow(hwnd, s);
  return rows * Spacing(s).cy;
}

// The grid's bar counts pixels and the rows' bar counts items, so a position from one view means
// nothing in the other. WM_VSCROLL builds the same ranges and must be kept in agreement with this.
void UpdateBar(HWND hwnd, ListViewState& s) {
  if (StyleOf(hwnd) & LVS_NOSCROLL) return;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  if (IsGrid(hwnd)) {
    // A scroll bar's maximum is inclusive and its last position is nMax - nPage + 1. Content of
    // 186 in a client of 100 gives nMax 185 and a last position of 86, which is the limit
    // ClampScroll sets.
    si.nMax = std::max(0, ContentHeight(hwnd, s) - 1);
    si.nPage = static_cast<UINT>(Client(hwnd).bottom);
    si.nPos = s.scrollY;
  } else {
    si.nMax = std::max(0, Count(hwnd, s) - 1);
    si.nPage = static_cast<UINT>(FullRows(hwnd, s));
    si.nPos = s.top;
  }
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Keeps the scroll position within what there is.
void ClampScroll(HWND hwnd, ListViewState& s) {
  if (IsGrid(hwnd)) {
    s.scrollY = std::clamp(
        s.scrollY, 0, std::max(0, ContentHeight(hwnd, s) - static_cast<int>(Client(hwnd).bottom)));
  } else {
    // The inner maximum keeps the upper bound from going negative when everything fits, as
    // std::clamp requires the lower bound not to exceed the upper.
    s.top = std::clamp(s.top, 0, std::max(0, Count(hwnd, s) - FullRows(hwnd, s)));
  }
}

// Called after a change of count, size, spacing or position. Clamping comes first so that the bar
// is given a position that exists.
void Rescroll(HWND hwnd, ListViewState& s) {
  ClampScroll(hwnd, s);
  UpdateBar(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Asks the parent for the row height of an owner-drawn list. The structure goes out filled with
// the default height, so a parent that leaves it alone gets that; an answer of 0 leaves the
// earlier height in place.
void Measure(HWND hwnd, ListViewState& s) {
  if (!IsOwnerDraw(hwnd)) return;
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  MEASUREITEMSTRUCT m{ODT_LISTVIEW,
                      static_cast<UINT>(GetDlgCtrlID(hwnd)),
                      0,
                      static_cast<UINT>(Client(hwnd).right),
                      static_cast<UINT>(DefaultRowHeight(s)),
                      0};
  SendMessageW(parent, WM_MEASUREITEM, m.CtlID, reinterpret_cast<LPARAM>(&m));
  if (m.itemHeight > 0) s.rowHeight = static_cast<int>(m.itemHeight);
}

void InvalidateItem(HWND hwnd, ListViewState& s, int i) {
  RECT r = ItemRect(hwnd, s, i);
  InvalidateRect(hwnd, &r, TRUE);
}

// Changes one item's state and tells the parent; false when the parent
// refused (LVN_ITEMCHANGING answered non-zero).
bool ChangeState(HWND hwnd, ListViewState& s, int i, UINT state, UINT mask) {
  // The mask picks which bits may change. With an old state of selected and focused, state 0 and
  // mask LVIS_SELECTED leave LVIS_FOCUSED.
  UINT old = StateOfItem(hwnd, s, i);
  UINT now = (old & ~mask) | (state & mask);
  // Nothing to change counts as success and sends no notification, so tapping an item that is
  // already selected and focused does not tell the parent again.
  if (now == old) return true;
  NMLISTVIEW n{};
  n.iItem = i;
  // Both fields carry the complete state before and after, not just the bits that differ.
  n.uNewState = now;
  n.uOldState = old;
  n.uChanged = LVIF_STATE;
  n.lParam = ParamOf(hwnd, s, i);
  // An owner-data list does not ask first: its parent keeps no items to veto.
  if (!IsOwnerData(hwnd) && NotifyParent(hwnd, LVN_ITEMCHANGING, &n.hdr)) return false;
  // The parent has just run its own code and may have destroyed the list or removed the item, so
  // state and index are checked anew before anything is written.
  ListViewState* again = State(hwnd);
  if (!again || !Valid(hwnd, *again, i)) return false;
  PutState(hwnd, *again, i, now);
  InvalidateItem(hwnd, *again, i);
  // Sent after the state is stored, so a parent that queries the item from its handler reads the
  // new state. Nothing of the list is touched after it.
  NotifyParent(hwnd, LVN_ITEMCHANGED, &n.hdr);
  return true;
}

// LVM_SETITEMSTATE: one item (or all, -1), single selection and a single
// focus kept.
bool SetState(HWND hwnd, ListViewState& s, int i, UINT state, UINT mask) {
  int n = Count(hwnd, s);
  if (i == -1) {
    for (int k = 0; k < n; ++k) {
      // Each change may notify the parent, so the state is fetched again for every item and the
      // walk ends if the window has lost it.
      ListViewState* cur = State(hwnd);
      if (!cur) return false;
      ChangeState(hwnd, *cur, k, state, mask);
    }
    return true;
  }
  if (!Valid(hwnd, s, i)) return false;
  bool single = (StyleOf(hwnd) & LVS_SINGLESEL) != 0;
  // The other items give up their bits before item i gains its own, so the parent hears of the
  // deselection ahead of the new selection.
  for (int k = 0; k < n; ++k) {
    if (k == i) continue;
    ListViewState* cur = State(hwnd);
    if (!cur || !Valid(hwnd, *cur, k)) break;
    UINT old = StateOfItem(hwnd, *cur, k);
    UINT drop = 0;
    // An item loses its selection only when this call turns LVIS_SELECTED on and the list has
    // LVS_SINGLESEL; otherwise earlier selections stay. Focus, on the next line, moves in either
    // kind of list.
    if ((mask & state & LVIS_SELECTED) && single && (old & LVIS_SELECTED)) drop |= LVIS_SELECTED;
    if ((mask & state & LVIS_FOCUSED) && (old & LVIS_FOCUSED)) drop |= LVIS_FOCUSED;
    if (drop) ChangeState(hwnd, *cur, k, 0, drop);
  }
  ListViewState* cur = State(hwnd);
  return cur && Valid(hwnd, *cur, i) && ChangeState(hwnd, *cur, i, state, mask);
}

// Scrolls by the least amount that shows the item whole and leaves the position alone if it is
// already in view. Returns false for an invalid index.
bool EnsureVisible(HWND hwnd, ListViewState& s, int i) {
  if (!Valid(hwnd, s, i)) return false;
  if (IsGrid(hwnd)) {
    SIZE sp = Spacing(s);
    int y = (i / PerRow(hwnd, s)) * sp.cy;
    int height = Client(hwnd).bottom;
    if (y < s.scrollY) s.scrollY = y;
    // A cell from 124 to 186 in a client 100 high moves scrollY from 0 to 86, bringing its bottom
    // edge to the window's. This test runs last, so a cell taller than the window ends aligned at
    // its bottom.
    if (y + sp.cy > s.scrollY + height) s.scrollY = y + sp.cy - height;
  } else {
    int rows = FullRows(hwnd, s);
    if (i < s.top) s.top = i;
    // With 10 full rows and top at 0, item 12 sets top to 3 and becomes the last full row.
    if (i >= s.top + rows) s.top = i - rows + 1;
  }
  Rescroll(hwnd, s);
  return true;
}

// Where key movement starts: the focused item, or else the mark if it still names an item, or else
// -1.
int Current(HWND hwnd, const ListViewState& s) {
  for (int k = 0; k < Count(hwnd, s); ++k) {
    if (StateOfItem(hwnd, s, k) & LVIS_FOCUSED) return k;
  }
  return Valid(hwnd, s, s.mark) ? s.mark : -1;
}

// The item a key moves the focus to, or -1 when it moves nowhere.
int KeyTarget(HWND hwnd, const ListViewState& s, WPARAM key) {
  int n = Count(hwnd, s);
  if (n == 0) return -1;
  int cur = Current(hwnd, s);
  int to = cur;
  bool grid = IsGrid(hwnd);
  int across = grid ? PerRow(hwnd, s) : 1;
  // A page is a number of items: in the grid, the cells across times the whole cell rows that fit,
  // with at least one row.
  int page = grid ? across * std::max(1, static_cast<int>(Client(hwnd).bottom) / Spacing(s).cy)
                  : FullRows(hwnd, s);
  switch (key) {
    case VK_UP:
      // With no current item the first arrow key goes to item 0. From the top row the result is
      // negative and the final test turns it into no move.
      to = cur < 0 ? 0 : cur - across;
      break;
    case VK_DOWN:
      to = cur < 0 ? 0 : cur + across;
      // Down from a full row over a gap in the last row goes to the last item. With 8 items at 3
      // per row, item 5 aims at 8, which does not exist, and lands on 7; item 6 is already in the
      // last row and stays.
      if (grid && to >= n && cur / across < (n - 1) / across) to = n - 1;
      break;
    case VK_LEFT:
      // Rows have nothing to the left or right, so these keys are reported as moving nowhere.
      if (!grid) return -1;
      to = cur < 0 ? 0 : cur - 1;
      break;
    case VK_RIGHT:
      if (!grid) return -1;
      to = cur < 0 ? 0 : cur + 1;
      break;
    case VK_PRIOR:
      to = std::max(0, cur - page);
      break;
    case VK_NEXT:
      to = std::min(n - 1, cur + page);
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = n - 1;
      break;
    default:
      return -1;
  }
  // Paging, Home and End can arrive at the current item, and arrows can run past either end; all
  // of these count as no move.
  return to < 0 || to >= n || to == cur ? -1 : to;
}

// What the list does with a key the parent left to it.
void MoveByKey(HWND hwnd, ListViewState& s, WPARAM key) {
  int to = KeyTarget(hwnd, s, key);
  if (to < 0) return;
  SetState(hwnd, s, to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // SetState notified the parent, so the state is looked up again before the mark is set and the
  // item scrolled into view.
  if (ListViewState* again = State(hwnd)) {
    again->mark = to;
    EnsureVisible(hwnd, *again, to);
  }
}

// Looking the system colour up at each use lets a list left at CLR_DEFAULT follow changes to the
// system colours.
COLORREF Resolve(COLORREF c, int sys) { return c == CLR_DEFAULT ? GetSysColor(sys) : c; }

// Draws in the font already selected into the DC and expects transparent background mode on entry,
// which it sets again before returning.
void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT format, bool selected,
               const ListViewState& s) {
  if (selected) {
    RECT measure = r;
    // DT_CALCRECT only measures and alters the rectangle it is given, so a copy is used and r
    // stays intact for the drawing below.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, format | DT_CALCRECT);
    RECT band = r;
    if (format & DT_CENTER) {
      int w = measure.right - measure.left;
      // A centred label gets a band as wide as its text plus a pixel on each side: in a label from
      // 0 to 60, text 40 wide gives a band from 9 to 51. Other labels keep the full width of r.
      band.left = r.left + ((r.right - r.left) - w) / 2 - 1;
      band.right = band.left + w + 2;
    }
    band.bottom = std::min(r.bottom, static_cast<LONG>(r.top + (measure.bottom - measure.top)));
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, Resolve(s.text, COLOR_WINDOWTEXT));
    // The opaque text background is used for unselected items alone, as the highlight band already
    // lies behind selected ones.
    if (s.textBack != CLR_NONE) {
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, Resolve(s.textBack, COLOR_WINDOW));
    }
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  SetBkMode(dc, TRANSPARENT);
}

void Paint(HWND hwnd, ListViewState& s) {
  if (!s.paintedOnce) {
    // The parent may answer WM_MEASUREITEM only once it knows the list, so
    // the rows are measured again before they are first drawn.
    s.paintedOnce = true;
    Measure(hwnd, s);
    ClampScroll(hwnd, s);
    UpdateBar(hwnd, s);
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c = Client(hwnd);
  // WM_ERASEBKGND draws nothing, so this fill is what clears old pixels; with CLR_NONE whatever is
  // already there stays beneath the items.
  if (s.back != CLR_NONE) {
    HBRUSH b = CreateSolidBrush(Resolve(s.back, COLOR_WINDOW));
    FillRect(dc, &c, b);
    DeleteObject(b);
  }
  HGDIOBJ oldFont = s.font ? SelectObject(dc, s.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  int n = Count(hwnd, s);
  bool focused = GetFocus() == hwnd;
  HWND parent = GetParent(hwnd);
  UINT id = static_cast<UINT>(GetDlgCtrlID(hwnd));
  if (IsGrid(hwnd)) {
    SIZE icon = IconSize(s, true);
    for (int i = 0; i < n; ++i) {
      RECT cell = Cell(hwnd, s, i);
      // Cells go down as the index grows, so the first one below the client ends the loop. Cells
      // scrolled off the top are skipped one by one.
      if (cell.top >= c.bottom) break;
      if (cell.bottom <= 0) continue;
      // Owner data has no Item to refer to, so a shared empty one gives the code below blank text
      // and no image.
      static const Item kNone;
      const Item& it = IsOwnerData(hwnd) ? kNone : s.items[i];
      UINT state = StateOfItem(hwnd, s, i);
      bool selected = (state & LVIS_SELECTED) != 0;
      if (s.normal && it.image >= 0) {
        ImageList_Draw(s.normal, it.image, dc, cell.left + (cell.right - cell.left - icon.cx) / 2,
                       cell.top + 2, selected ? ILD_SELECTED : ILD_NORMAL);
      }
      RECT label = GridLabel(s, cell);
      DrawLabel(dc, it.text, label, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS,
                selected, s);
      // In the grid the focus frame also requires the item to be selected; rows show it on the
      // focused item whether selected or not.
      if (selected && focused && (state & LVIS_FOCUSED)) DrawFocusRect(dc, &label);
    }
  } else {
    int header = HeaderHeight(hwnd, s);
    if (header) {
      RECT h{0, 0, c.right, header};
      FillRect(dc, &h, GetSysColorBrush(COLOR_BTNFACE));
      int x = 0;
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      // Each caption starts where the previous column's width ended, with 2 pixels left free on
      // both sides.
      for (const Column& col : s.columns) {
        RECT t{x + 2, 0, x + col.width - 2, header};
        DrawTextW(dc, col.text.c_str(), static_cast<int>(col.text.size()), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        x += col.width;
      }
    }
    SIZE small = IconSize(s, false);
    for (int i = s.top; i < n; ++i) {
      RECT row = Row(hwnd, s, i);
      if (row.top >= c.bottom) break;
      UINT state = StateOfItem(hwnd, s, i);
      if (IsOwnerDraw(hwnd)) {
        if (!parent) continue;
        // The parent gets the row in client coordinates and the item's own lParam. ODS_FOCUS is
        // set only while the list has the keyboard focus, though the item keeps LVIS_FOCUSED
        // without it.
        DRAWITEMSTRUCT d{ODT_LISTVIEW,
                         id,
                         static_cast<UINT>(i),
                         ODA_DRAWENTIRE,
                         ((state & LVIS_SELECTED) ? ODS_SELECTED : 0u) |
                             ((state & LVIS_FOCUSED) && focused ? ODS_FOCUS : 0u),
                         hwnd,
                         dc,
                         row,
                         static_cast<ULONG_PTR>(ParamOf(hwnd, s, i))};
        // The parent may select its own fonts and brushes or change colours and clipping; saving
        // the DC keeps that from leaking into the next row.
        int saved = SaveDC(dc);
        SendMessageW(parent, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&d));
        RestoreDC(dc, saved);
        continue;
      }
      bool selected = (state & LVIS_SELECTED) != 0;
      // A list without columns, as LVS_LIST usually is, gives its label the whole client width.
      int width = s.columns.empty() ? c.right : s.columns[0].width;
      RECT label{row.left + 2, row.top, row.left + width, row.bottom};
      if (s.small && !IsOwnerData(hwnd) && s.items[i].image >= 0) {
        ImageList_Draw(s.small, s.items[i].image, dc, row.left + 1,
                       row.top + (row.bottom - row.top - small.cy) / 2, ILD_NORMAL);
        label.left += small.cx + 2;
      }
      if (selected && (s.exStyle & LVS_EX_FULLROWSELECT)) {
        FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      std::u16string text = IsOwnerData(hwnd) ? std::u16string() : s.items[i].text;
      DrawLabel(dc, text, label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS,
                selected, s);
      if ((state & LVIS_FOCUSED) && focused) DrawFocusRect(dc, &row);
    }
  }
  // The caller's font must leave the DC before EndPaint, since the list does not own it and
  // whoever does may delete it.
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

// The messages that read or change items and their states. The count n is taken on entry, so it is
// not to be relied on once the parent has been notified.
LRESULT ItemMessage(HWND hwnd, ListViewState& s, UINT msg, WPARAM wParam, LPARAM lParam) {
  int n = Count(hwnd, s);
  switch (msg) {
    case LVM_INSERTITEMW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in || IsOwnerData(hwnd)) return -1;
      Item it;
      // LPSTR_TEXTCALLBACKW is a marker value and not an address, so it has to be ruled out before
      // the text is read; such an item is stored with empty text.
      if ((in->mask & LVIF_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) {
        it.text = TextOf(in->pszText);
      }
      if (in->mask & LVIF_IMAGE) it.image = in->iImage;
      if (in->mask & LVIF_PARAM) it.param = in->lParam;
      if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask;
      // An index past the end appends: 1000 in a list of 5 becomes 5. The caller gets the index
      // really used, not the one asked for.
      int at = std::clamp(in->iItem, 0, n);
      s.items.insert(s.items.begin() + at, std::move(it));
      // The mark keeps to its item: inserting at 2 moves a mark of 2 to 3. A mark of -1 is below
      // any insertion point and stays.
      if (s.mark >= at) ++s.mark;
      Rescroll(hwnd, s);
      NMLISTVIEW note{};
      note.iItem = at;
      NotifyParent(hwnd, LVN_INSERTITEM, &note.hdr);
      return at;
    }
    case LVM_DELETEITEM: {
      int i = static_cast<int>(wParam);
      if (!Valid(hwnd, s, i)) return FALSE;
      NMLISTVIEW note{};
      note.iItem = i;
      note.lParam = ParamOf(hwnd, s, i);
      // The parent is told while the item still exists, so it can read it and release what its
      // lParam refers to. It may also alter the list, hence the fresh checks after this.
      NotifyParent(hwnd, LVN_DELETEITEM, &note.hdr);
      ListViewState* cur = State(hwnd);
      if (!cur || !Valid(hwnd, *cur, i)) return FALSE;
      if (IsOwnerData(hwnd)) {
        --cur->ownerCount;
      } else {
        cur->items.erase(cur->items.begin() + i);
      }
      // Removing the marked item clears the mark, and removing one before it shifts the mark down
      // with its item.
      if (cur->mark == i) {
        cur->mark = -1;
      } else if (cur->mark > i) {
        --cur->mark;
      }
      Rescroll(hwnd, *cur);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW note{};
      note.iItem = -1;
      // One notification with item -1 covers the whole list; no LVN_DELETEITEM follows for the
      // single items.
      NotifyParent(hwnd, LVN_DELETEALLITEMS, &note.hdr);
      ListViewState* cur = State(hwnd);
      if (!cur) return FALSE;
      cur->items.clear();
      cur->ownerCount = 0;
      cur->ownerSelected.clear();
      cur->ownerFocused = -1;
      cur->mark = -1;
      cur->top = 0;
      cur->scrollY = 0;
      Rescroll(hwnd, *cur);
      return TRUE;
    }
    case LVM_GETITEMW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      if (!out || !Valid(hwnd, s, out->iItem)) return FALSE;
      int i = out->iItem;
      // Only the bits named in stateMask are returned, so a mask of 0 yields 0.
      if (out->mask & LVIF_STATE) out->state = StateOfItem(hwnd, s, i) & out->stateMask;
      if (IsOwnerData(hwnd)) {
        if (out->mask & LVIF_PARAM) out->lParam = 0;
        // Owner data has no stored text, so the caller gets an empty string, provided there is a
        // buffer with room for the terminator.
        if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) out->pszText[0] = 0;
        return TRUE;
      }
      const Item& it = s.items[i];
      if (out->mask & LVIF_TEXT) CopyOut(it.text, out->pszText, out->cchTextMax);
      if (out->mask & LVIF_IMAGE) out->iImage = it.image;
      if (out->mask & LVIF_PARAM) out->lParam = it.param;
      return TRUE;
    }
    case LVM_SETITEMW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in || !Valid(hwnd, s, in->iItem)) return FALSE;
      int i = in->iItem;
      // For owner data or a subitem the text, image and param are ignored, yet the message
      // succeeds and a state change below is still applied.
      if (!IsOwnerData(hwnd) && in->iSubItem == 0) {
        Item& it = s.items[i];
        if ((in->mask & LVIF_TEXT) && in->pszText != LPSTR_TEXTCALLBACKW)
          it.text = TextOf(in->pszText);
        if (in->mask & LVIF_IMAGE) it.image = in->iImage;
        if (in->mask & LVIF_PARAM) it.param = in->lParam;
      }
      InvalidateItem(hwnd, s, i);
      // This comes last because it may notify the parent, after which neither s nor the item
      // reference may be used.
      if (in->mask & LVIF_STATE) SetState(hwnd, s, i, in->state, in->stateMask);
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lParam);
      int i = static_cast<int>(wParam);
      if (!out || !Valid(hwnd, s, i)) return 0;
      // Text is kept for column 0 alone, so subitems and owner data copy out an empty string.
      std::u16string text =
          IsOwnerData(hwnd) || out->iSubItem != 0 ? std::u16string() : s.items[i].text;
      return CopyOut(text, out->pszText, out->cchTextMax);
    }
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      int i = static_cast<int>(wParam);
      if (!in || !Valid(hwnd, s, i) || IsOwnerData(hwnd)) return FALSE;
      if (in->iSubItem == 0) s.items[i].text = TextOf(in->pszText);
      InvalidateItem(hwnd, s, i);
      return TRUE;
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(lParam);
      if (!in) return FALSE;
      // Going through LONG_PTR preserves a wParam of -1, which SetState takes to mean every item.
      return SetState(hwnd, s, static_cast<int>(static_cast<LONG_PTR>(wParam)), in->state,
                      in->stateMask);
    }
    case LVM_GETITEMSTATE: {
      int i = static_cast<int>(wParam);
      return Valid(hwnd, s, i) ? StateOfItem(hwnd, s, i) & static_cast<UINT>(lParam) : 0;
    }
    case LVM_GETITEMCOUNT:
      return n;
    case LVM_SETITEMCOUNT: {
      int count = std::max(0, static_cast<int>(wParam));
      // For owner data this sets how many items there are. An ordinary list only reserves room,
      // and its item count does not change.
      if (IsOwnerData(hwnd)) {
        s.ownerCount = count;
        for (auto it = s.ownerSelected.begin(); it != s.ownerSelected.end();) {
          // States of rows beyond the new count are dropped, or they would come back as selected
          // if the count grew again. erase returns the next iterator, so the loop advances in just
          // one of the two branches.
          it = *it >= count ? s.ownerSelected.erase(it) : std::next(it);
        }
        if (s.ownerFocused >= count) s.ownerFocused = -1;
        Rescroll(hwnd, s);
      } else {
        s.items.reserve(static_cast<size_t>(count));
      }
      return TRUE;
    }
    case LVM_GETSELECTEDCOUNT: {
      int k = 0;
      for (int i = 0; i < n; ++i) k += (StateOfItem(hwnd, s, i) & LVIS_SELECTED) ? 1 : 0;
      return k;
    }
    case LVM_GETNEXTITEM: {
      int start = static_cast<int>(static_cast<LONG_PTR>(wParam));
      UINT flags = LOWORD(lParam);
      UINT want = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) |
                  ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
      // The search begins after the given item, so -1 starts at item 0 and passing back each
      // result walks through all matches.
      for (int i = std::max(0, start + 1); i < n; ++i) {
        // An item must have every wanted bit. With neither flag given, want is 0 and the next item
        // matches whatever its state.
        if ((StateOfItem(hwnd, s, i) & want) == want) return i;
      }
      return -1;
    }
    case LVM_GETSELECTIONMARK:
      return s.mark;
    case LVM_SETSELECTIONMARK: {
      int old = s.mark;
      // Stored without a range check, as Current tests the mark when it needs it.
      s.mark = static_cast<int>(static_cast<LONG_PTR>(lParam));
      return old;
    }
  }
  return 0;
}

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The stylus on the control's own scroll bar scrolls it.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && WindowBarInput(hwnd, msg, wParam, lParam)) {
    return 0;
  }
  ListViewState* s = State(hwnd);
  // Messages that come while the window has no state, such as very early or late ones, get the
  // default handling.
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case LVM_INSERTITEMW:
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS:
    case LVM_GETITEMW:
    case LVM_SETITEMW:
    case LVM_GETITEMTEXTW:
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMSTATE:
    case LVM_GETITEMSTATE:
    case LVM_GETITEMCOUNT:
    case LVM_SETITEMCOUNT:
    case LVM_GETSELECTEDCOUNT:
    case LVM_GETNEXTITEM:
    case LVM_GETSELECTIONMARK:
    case LVM_SETSELECTIONMARK:
      return ItemMessage(hwnd, *s, msg, wParam, lParam);
    case WM_CREATE:
      Measure(hwnd, *s);
      return 0;
    case WM_SIZE:
    case WM_MOVE:
      // A new width changes how many cells fit across and a new height how many rows, so the old
      // scroll position may now lie past the end.
      Measure(hwnd, *s);
      Rescroll(hwnd, *s);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erase as done. Paint fills the background itself, and a separate erase would
      // make the list flicker.
      return 1;
    case WM_SETFONT:
      // The font is borrowed and must outlive its use here. Row heights follow from it, so the
      // parent is asked to measure again.
      s->font = reinterpret_cast<HFONT>(wParam);
      Measure(hwnd, *s);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      int i = HitTest(hwnd, *s, pt, nullptr);
      // Recorded before the state change, whose notifications can run the parent's code, and kept
      // at -1 for empty space so that the release still reports a click.
      s->pressed = i;
      if (i >= 0) {
        SetState(hwnd, *s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (ListViewState* cur = State(hwnd)) cur->mark = i;
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      int i = s->pressed;
      // Cleared before the parent is told, so a handler that sends or waits for further input does
      // not find the old press. The click names the item that was pressed, even if the stylus has
      // moved off it.
      s->pressed = -2;
      if (i == -2) return 0;
      NMITEMACTIVATE n{};
      n.iItem = i;
      n.ptAction = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      n.lParam = ParamOf(hwnd, *s, i);
      NotifyParent(hwnd, NM_CLICK, &n.hdr);
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN k{};
      k.wVKey = static_cast<WORD>(wParam);
      k.flags = static_cast<UINT>(lParam);
      LRESULT taken = NotifyParent(hwnd, LVN_KEYDOWN, &k.hdr);
      ListViewState* cur = State(hwnd);
      // A non-zero answer from the parent keeps the key from the list. The state is fetched again
      // because that handler may have closed the window.
      if (!taken && cur) MoveByKey(hwnd, *cur, wParam);
      return 0;
    }
    case WM_CHAR:
      return 0;
    case WM_GETDLGCODE: {
      // Up and Down stay in the list while they have an item to move to.
      auto* m = reinterpret_cast<const MSG*>(lParam);
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // lParam is null when the dialog asks in general and not about one particular message.
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_UP || m->wParam == VK_DOWN) &&
          KeyTarget(hwnd, *s, m->wParam) >= 0) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // The focus frame is drawn only while the list has the keyboard focus, so both gaining and
      // losing it need a repaint.
      InvalidateRect(hwnd, nullptr, FALSE);
      NMHDR n{};
      NotifyParent(hwnd, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &n);
      return 0;
    }
    case WM_VSCROLL: {
      ScrollValues v;
      if (IsGrid(hwnd)) {
        v.max = std::max(0, ContentHeight(hwnd, *s) - 1);
        v.page = static_cast<UINT>(Client(hwnd).bottom);
        v.pos = s->scrollY;
        v.Clamp();
        // One line step is a whole row of cells and a page is the client height, both in pixels;
        // below, the rows' step is one item and a page is the number of full rows.
        s->scrollY = ScrollTarget(v, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)),
                                  Spacing(*s).cy, static_cast<int>(v.page));
      } else {
        v.max = std::max(0, Count(hwnd, *s) - 1);
        v.page = static_cast<UINT>(FullRows(hwnd, *s));
        v.pos = s->top;
        v.Clamp();
        s->top = ScrollTarget(v, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)), 1,
                              static_cast<int>(v.page));
      }
      Rescroll(hwnd, *s);
      return 0;
    }
    case LVM_SCROLL: {
      int dy = static_cast<int>(static_cast<LONG_PTR>(lParam));
      if (IsGrid(hwnd)) {
        s->scrollY += dy;
      } else {
        int h = RowHeight(hwnd, *s);
        // Rows scroll by whole items, so the pixel distance is rounded to the nearest: with rows
        // of 18, a dy of 30 moves 2 rows and a dy of 8 moves none.
        s->top += static_cast<int>(std::lround(static_cast<double>(dy) / h));
      }
      Rescroll(hwnd, *s);
      return TRUE;
    }
    case LVM_ENSUREVISIBLE:
      return EnsureVisible(hwnd, *s, static_cast<int>(wParam));
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_ARRANGE:
      return TRUE;
    case LVM_GETTOPINDEX:
      // The first item of the topmost row still in view, even partly: scrollY 70 with cells 62
      // high is row 1, which at 3 per row starts with item 3.
      if (IsGrid(hwnd)) return (s->scrollY / Spacing(*s).cy) * PerRow(hwnd, *s);
      return s->top;
    case LVM_GETCOUNTPERPAGE:
      if (IsGrid(hwnd)) {
        return PerRow(hwnd, *s) *
               std::max(1, static_cast<int>(Client(hwnd).bottom) / Spacing(*s).cy);
      }
      return FullRows(hwnd, *s);
    case LVM_GETITEMPOSITION: {
      auto* out = reinterpret_cast<POINT*>(lParam);
      int i = static_cast<int>(wParam);
      if (!out || !Valid(hwnd, *s, i)) return FALSE;
      // The position is in client coordinates with scrolling taken off, so it can be negative for
      // an item above the view.
      RECT r = ItemRect(hwnd, *s, i);
      *out = {r.left, r.top};
      return TRUE;
    }
    case LVM_SETITEMPOSITION:
      return FALSE;
    case LVM_GETITEMRECT: {
      auto* io = reinterpret_cast<RECT*>(lParam);
      int i = static_cast<int>(wParam);
      if (!io || !Valid(hwnd, *s, i)) return FALSE;
      // The caller passes the wanted part in left, so it must be read before the rectangle is
      // overwritten. Codes other than icon and label get the whole item.
      int code = io->left;
      RECT r = ItemRect(hwnd, *s, i);
      if (IsGrid(hwnd)) {
        SIZE icon = IconSize(*s, true);
        if (code == LVIR_ICON) r.bottom = r.top + icon.cy + 4;
        if (code == LVIR_LABEL) r = GridLabel(*s, r);
      } else if (code == LVIR_LABEL) {
        r.left += IconSize(*s, false).cx + 2;
      } else if (code == LVIR_ICON) {
        r.right = r.left + IconSize(*s, false).cx + 2;
      }
      *io = r;
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->iItem = HitTest(hwnd, *s, info->pt, &info->flags);
      info->iSubItem = 0;
      return info->iItem;
    }
    case LVM_GETORIGIN: {
      auto* out = reinterpret_cast<POINT*>(lParam);
      if (!out || !IsGrid(hwnd)) return FALSE;
      *out = {0, s->scrollY};
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (!out) return FALSE;
      if (IsGrid(hwnd)) {
        // The view is only as wide as the cells in use: 2 items in a window that fits 3 give 2
        // cells, and an empty list still counts as 1.
        int perRow = std::min(PerRow(hwnd, *s), std::max(1, Count(hwnd, *s)));
        *out = {0, -s->scrollY, perRow * Spacing(*s).cx, ContentHeight(hwnd, *s) - s->scrollY};
      } else {
        *out = Client(hwnd);
      }
      return TRUE;
    }
    case LVM_SETICONSPACING: {
      SIZE old = Spacing(*s);
      // The halves are signed, so an lParam of -1 gives -1 for both; negative values become 0 and
      // bring back the derived spacing. The previous spacing is returned as it was in effect,
      // derived or set.
      int cx = static_cast<SHORT>(LOWORD(lParam)), cy = static_cast<SHORT>(HIWORD(lParam));
      s->spacingX = cx < 0 ? 0 : cx;
      s->spacingY = cy < 0 ? 0 : cy;
      Rescroll(hwnd, *s);
      return MAKELRESULT(old.cx, old.cy);
    }
    case LVM_GETITEMSPACING: {
      SIZE sp = wParam ? SIZE{Client(hwnd).right, RowHeight(hwnd, *s)} : Spacing(*s);
      return MAKELRESULT(sp.cx, sp.cy);
    }
    case LVM_SETIMAGELIST: {
      HIMAGELIST list = reinterpret_cast<HIMAGELIST>(lParam);
      HIMAGELIST old = nullptr;
      switch (wParam) {
        case LVSIL_NORMAL:
          old = s->normal;
          s->normal = list;
          break;
        case LVSIL_SMALL:
          old = s->small;
          s->small = list;
          break;
        case LVSIL_STATE:
          old = s->stateImages;
          s->stateImages = list;
          break;
        default:
          // An unknown kind leaves the list unchanged and not redrawn. For the known kinds a new
          // icon size can alter cells and rows, hence the Rescroll after the switch.
          return 0;
      }
      Rescroll(hwnd, *s);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      switch (wParam) {
        case LVSIL_NORMAL:
          return reinterpret_cast<LRESULT>(s->normal);
        case LVSIL_SMALL:
          return reinterpret_cast<LRESULT>(s->small);
        case LVSIL_STATE:
          return reinterpret_cast<LRESULT>(s->stateImages);
      }
      return 0;
    case LVM_SETBKCOLOR:
      s->back = static_cast<COLORREF>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETBKCOLOR:
      return Resolve(s->back, COLOR_WINDOW);
    case LVM_SETTEXTCOLOR:
      s->text = static_cast<COLORREF>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return Resolve(s->text, COLOR_WINDOWTEXT);
    case LVM_SETTEXTBKCOLOR:
      s->textBack = static_cast<COLORREF>(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      // CLR_NONE is reported as such, so the caller can tell a transparent text background from a
      // real colour.
      return s->textBack == CLR_NONE ? CLR_NONE : Resolve(s->textBack, COLOR_WINDOW);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->exStyle;
      // A mask of 0 means all styles are replaced; otherwise the bits outside it keep their old
      // value. The old set is returned.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
      s->exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return s->exStyle;
    case LVM_INSERTCOLUMNW: {
      auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!in) return -1;
      Column col;
      if (in->mask & LVCF_WIDTH) col.width = in->cx;
      if (in->mask & LVCF_FMT) col.fmt = in->fmt;
      if ((in->mask & LVCF_TEXT) && in->pszText) col.text = TextOf(in->pszText);
      // As with items, a position beyond the end appends the column, and the caller gets the index
      // used.
      int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->columns.size()));
      s->columns.insert(s->columns.begin() + at, col);
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case LVM_DELETECOLUMN: {
      int i = static_cast<int>(wParam);
      if (i < 0 || i >= static_cast<int>(s->columns.size())) return FALSE;
      s->columns.erase(s->columns.begin() + i);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
      int i = static_cast<int>(wParam);
      auto* io = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!io || i < 0 || i >= static_cast<int>(s->columns.size())) return FALSE;
      Column& col = s->columns[i];
      // Reading and writing share the checks above. In both directions only the fields named in
      // the caller's mask are touched.
      if (msg == LVM_GETCOLUMNW) {
        if (io->mask & LVCF_WIDTH) io->cx = col.width;
        if (io->mask & LVCF_FMT) io->fmt = col.fmt;
        if (io->mask & LVCF_TEXT) CopyOut(col.text, io->pszText, io->cchTextMax);
      } else {
        if (io->mask & LVCF_WIDTH) col.width = io->cx;
        if (io->mask & LVCF_FMT) col.fmt = io->fmt;
        if ((io->mask & LVCF_TEXT) && io->pszText) col.text = TextOf(io->pszText);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
      int i = static_cast<int>(wParam);
      if (i < 0 || i >= static_cast<int>(s->columns.size())) return 0;
      return s->columns[i].width;
    }
    case LVM_SETCOLUMNWIDTH: {
      int i = static_cast<int>(wParam);
      if (i < 0 || i >= static_cast<int>(s->columns.size())) return FALSE;
      // The width is a signed 16-bit value. Negative ones, which include the autosize codes, make
      // the column as wide as the client instead of measuring any text.
      int cx = static_cast<SHORT>(LOWORD(lParam));
      s->columns[i].width = cx < 0 ? Client(hwnd).right : cx;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Has to run before the first window of class WC_LISTVIEWW is created, as creation looks the class
// up by name.
void RegisterListView() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListViewProc;
  wc.lpszClassName = WC_LISTVIEWW;
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
