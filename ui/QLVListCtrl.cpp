/*
 * Hosts a report-mode list view that stores no rows: the list is told only a count, and the
 * derived class supplies the row height and the painting. The owner must already route its
 * messages to HandleParentMessage when it calls Create, because the list asks for its row height
 * while it is being made. Taps and selections travel back to the owner as posted row indexes. The
 * selection is read from the list's selection mark, so SelectItem keeps the mark and the item
 * state in step for OnKeyDown.
 */
#include "ui/QLVListCtrl.h"

namespace {

constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | LVS_NOCOLUMNHEADER | LVS_OWNERDATA |
                             LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_REPORT;
constexpr DWORD kListExtendedStyle = LVS_EX_FULLROWSELECT | LVS_EX_NOHSCROLL;

}  // namespace

QLVListCtrl::~QLVListCtrl() {
  if (m_list != nullptr && IsWindow(m_list)) DestroyWindow(m_list);
}

bool QLVListCtrl::Create(HWND parent, HINSTANCE instance, const RECT& rect) {
  InitCommonControls();
  m_parent = parent;
  m_instance = instance;
  // The rectangle's right and bottom are used as width and height, not as edges.
  m_rect = rect;
  m_list = CreateWindowExW(
      0, WC_LISTVIEWW, u"QLVListCtrl", kListStyle, rect.left, rect.top, rect.right, rect.bottom,
      parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kChildId)), instance, nullptr);
  // The present extended styles are read first and merged, so those already set survive.
  const LRESULT style = SendMessageW(m_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               static_cast<LPARAM>(style | kListExtendedStyle));
  // Report mode shows rows through a column, so one as wide as the list is needed even with the
  // header hidden.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = rect.right;
  SendMessageW(m_list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  return true;
}

void QLVListCtrl::Move(const RECT& rect) {
  m_rect = rect;
  MoveWindow(m_list, rect.left, rect.top, rect.right, rect.bottom, TRUE);
}

LRESULT QLVListCtrl::HandleParentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure->CtlType == ODT_LISTVIEW) {
        // The height is kept because ScrollByKey scrolls in pixels and needs it later.
        m_itemHeight = MeasureItem(static_cast<SHORT>(measure->itemID));
        measure->itemHeight = static_cast<UINT>(m_itemHeight);
      }
      return 1;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (draw->CtlType == ODT_LISTVIEW) DrawItem(draw);
      return 1;
    }
    case WM_DESTROY:
      if (m_list != nullptr) DestroyWindow(m_list);
      // Clearing the handle keeps the destructor from destroying the window a second time.
      m_list = nullptr;
      return 0;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->idFrom == kChildId) OnNotify(header);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void QLVListCtrl::OnNotify(NMHDR* header) {
  if (header->code == LVN_ITEMCHANGED) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // A row that loses the selection also reports a state change; only the row that gains it is
    // passed on.
    if (change->iItem >= 0 && (change->uChanged & LVIF_STATE) != 0 &&
        (change->uNewState & LVIS_SELECTED) != 0) {
      PostMessageW(m_parent, WM_LIST_CTRL_SEL_CHANGED, 0, change->iItem);
    }
  } else if (header->code == NM_CLICK) {
    auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
    if (click->iItem >= 0 && !OnItemClick(static_cast<SHORT>(click->iItem), header)) {
      PostMessageW(m_parent, WM_LIST_CTRL_NODE_SEL, 0, click->iItem);
    }
  }
}

void QLVListCtrl::SetItemCount(SHORT count) {
  m_itemCount = count;
  SendMessageW(m_list, LVM_SETITEMCOUNT, count, 0);
}

SHORT QLVListCtrl::GetSelection() const {
  return static_cast<SHORT>(SendMessageW(m_list, LVM_GETSELECTIONMARK, 0, 0));
}

void QLVListCtrl::SelectItem(int index) {
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  state.state = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessageW(m_list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&state));
  // GetSelection reads this mark, not the item state, so without this step the next arrow key
  // would start from the old row.
  SendMessageW(m_list, LVM_SETSELECTIONMARK, 0, index);
  SendMessageW(m_list, LVM_REDRAWITEMS, index, index);
}

void QLVListCtrl::EnsureVisible(int index) {
  SendMessageW(m_list, LVM_ENSUREVISIBLE, index, FALSE);
}

void QLVListCtrl::SetFocus() { ::SetFocus(m_list); }

void QLVListCtrl::RedrawItems(int index) {
  if (index < 0) {
    const LRESULT count = SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0);
    // An empty list is skipped, as the range would end at -1.
    if (count > 0) SendMessageW(m_list, LVM_REDRAWITEMS, 0, count - 1);
  } else {
    SendMessageW(m_list, LVM_REDRAWITEMS, index, index);
  }
}

void QLVListCtrl::ScrollByKey(UINT vk) {
  if (vk == VK_UP) {
    SendMessageW(m_list, LVM_SCROLL, 0, -m_itemHeight);
  } else if (vk == VK_DOWN) {
    SendMessageW(m_list, LVM_SCROLL, 0, m_itemHeight);
  }
}

// With 5 rows and lastRowExtra, down from row 4 gives 5, which is below 6 and is selected; without
// it the limit is 5 and nothing moves. With firstRowExtra, up from row 1 stays there and only
// scrolls row 0 into view.
bool QLVListCtrl::OnKeyDown(UINT vk, bool firstRowExtra, bool lastRowExtra) {
  SHORT selection = GetSelection();
  const SHORT count = static_cast<SHORT>(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
  bool moved = false;
  if (vk == VK_UP || vk == VK_LEFT) {
    if (selection > (firstRowExtra ? 1 : 0) && count > 0) {
      --selection;
      moved = true;
    }
  } else if (vk == VK_DOWN || vk == VK_RIGHT) {
    if (count >= 1 && selection + 1 < count + (lastRowExtra ? 1 : 0)) {
      ++selection;
      moved = true;
    }
  }
  if (moved) {
    SelectItem(selection);
    EnsureVisible(selection);
  } else {
    // The extra rows are not selected by key, but come into view.
    if (selection == count - 1 && lastRowExtra) EnsureVisible(count);
    if (selection == 1 && firstRowExtra) EnsureVisible(0);
  }
  return moved;
}
