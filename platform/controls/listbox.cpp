// LISTBOX: a single-selection list of texts with item data, and the list a
// drop-down combo box shows while it is open ("ComboLBox").
#include <algorithm>

#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ListBoxModel.h"
#include "controls/ScrollBars.h"

namespace ce::controls {

// ---- The entries -----------------------------------------------------------

namespace {

// Orders texts by code unit with only a to z folded to capitals, so "apple" and "APPLE" count as
// equal and accented letters are not folded. When one text begins the other, the shorter comes
// first.
bool Before(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

int ListModel::Add(std::u16string text) {
  int at = Count();
  // The scan stops at the first entry that sorts after the text, so a new text goes behind its
  // equals. It relies on the entries being in order already.
  if (sorted) {
    at = 0;
    while (at < Count() && !Before(text, entries[at].text)) ++at;
  }
  entries.insert(entries.begin() + at, ListEntry{std::move(text), 0});
  // Keeps the selection on the same entry: with entry 1 selected, adding at 1 moves the selection
  // to 2. No selection is -1, which is below any position and stays.
  if (selection >= at) ++selection;
  return at;
}

// Puts the text where the caller asks even in a sorted list. A negative index appends, and an
// index equal to the count is still allowed.
int ListModel::Insert(int index, std::u16string text) {
  if (index < 0) index = Count();
  if (index > Count()) return -1;
  entries.insert(entries.begin() + index, ListEntry{std::move(text), 0});
  if (selection >= index) ++selection;
  return index;
}

// Returns the number of entries left, or -1 for a bad index. Removing the selected entry clears
// the selection rather than passing it to a neighbour.
int ListModel::Remove(int index) {
  if (!Valid(index)) return -1;
  entries.erase(entries.begin() + index);
  if (selection == index) {
    selection = -1;
  } else if (selection > index) {
    --selection;
  }
  return Count();
}

void ListModel::Clear() {
  entries.clear();
  selection = -1;
}

int ListModel::Find(int after, std::u16string_view text, bool exact) const {
  int n = Count();
  if (n == 0) return -1;
  // The search starts behind `after` and wraps, so that entry itself is tried last: with 3 entries
  // and after = 1 the order is 2, 0, 1. An `after` out of range starts at 0.
  int start = (after < 0 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::u16string& t = entries[i].text;
    if (exact ? SameText(t, text) : StartsWithText(t, text)) return i;
  }
  return -1;
}

int EntryHeight(HFONT font) { return LineHeight(font) + 2; }

// Serves the messages that need only the entries, with the message numbers passed in so that
// controls with different numbers can share it. `handled` tells the caller whether the result
// counts; it is cleared only when no number matched.
LRESULT ListMessage(ListModel& model, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled,
                    const ListMessageNumbers& nums) {
  *handled = true;
  // Narrowing to a signed 32-bit value makes a wParam of 0xFFFFFFFF the index -1.
  int index = static_cast<int>(static_cast<LONG>(wParam));
  if (msg == nums.add) return model.Add(TextOf(reinterpret_cast<LPCWSTR>(lParam)));
  if (msg == nums.insert) return model.Insert(index, TextOf(reinterpret_cast<LPCWSTR>(lParam)));
  if (msg == nums.remove) return model.Remove(index);
  if (msg == nums.reset) {
    model.Clear();
    return 0;
  }
  if (msg == nums.count) return model.Count();
  if (msg == nums.getText) {
    if (!model.Valid(index)) return -1;
    auto* out = reinterpret_cast<LPWSTR>(lParam);
    const std::u16string& t = model.entries[index].text;
    // Without a buffer only the length is returned. With one, the caller must have room for the
    // text and its closing zero, as the message carries no buffer size.
    if (out) {
      std::copy(t.begin(), t.end(), out);
      out[t.size()] = 0;
    }
    return static_cast<LRESULT>(t.size());
  }
  if (msg == nums.getTextLength) {
    return model.Valid(index) ? static_cast<LRESULT>(model.entries[index].text.size()) : -1;
  }
  if (msg == nums.getData) return model.Valid(index) ? model.entries[index].data : -1;
  if (msg == nums.setData) {
    if (!model.Valid(index)) return -1;
    model.entries[index].data = lParam;
    return 0;
  }
  if (msg == nums.findPrefix || msg == nums.findExact) {
    return model.Find(index, TextOf(reinterpret_cast<LPCWSTR>(lParam)), msg == nums.findExact);
  }
  *handled = false;
  return 0;
}

// ---- The list box ----------------------------------------------------------

namespace {

// Matched by position to the fields of ListMessageNumbers, so the order must follow that type.
const ListMessageNumbers kListBoxNumbers{
    LB_ADDSTRING,  LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT,       LB_GETTEXT,
    LB_GETTEXTLEN, LB_GETITEMDATA,  LB_SETITEMDATA,  LB_FINDSTRING,   LB_FINDSTRINGEXACT};

// The state of one window, either a list box showing `own` or a combo box's drop-down showing the
// entries `model` was pointed at. Code that reads entries or the selection must go through
// `model`. As `model` starts out pointing into the same object, a copied state would still refer
// to the original.
struct ListBoxState : user::ControlState {
  ListModel own;
  ListModel* model = &own;  // the combo box's entries for its drop-down list
  HWND combo = nullptr;
  HFONT font = nullptr;
  int top = 0;
  int itemHeight = 0;  // 0: from the font
};

ListBoxState* State(HWND hwnd) { return StateOf<ListBoxState>(hwnd); }

int ItemHeight(const ListBoxState& s) { return s.itemHeight ? s.itemHeight : EntryHeight(s.font); }

// Counts whole rows only: a client height of 50 with rows of 16 gives 3. The minimum of 1 keeps
// paging and scrolling moving in a window lower than one row.
int Visible(HWND hwnd, const ListBoxState& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max(1, static_cast<int>(r.bottom) / ItemHeight(s));
}

void UpdateBar(HWND hwnd, ListBoxState& s) {
  if (!(StyleOf(hwnd) & WS_VSCROLL) && !(StyleOf(hwnd) & LBS_DISABLENOSCROLL)) return;
  int visible = Visible(hwnd, s);
  // The bar counts entries, not pixels. With 10 entries and 4 visible the range is 0 to 9 and the
  // page 4, so the thumb stops at 9 - 4 + 1 = 6, the same limit SetTop computes as 10 - 4.
  SCROLLINFO si{sizeof(SCROLLINFO),
                SIF_RANGE | SIF_PAGE | SIF_POS,
                0,
                std::max(0, s.model->Count() - 1),
                static_cast<UINT>(visible),
                s.top,
                0};
  if (StyleOf(hwnd) & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Clamps the first row, then brings the scroll bar and the picture in line with it. Callers also
// pass the current top after the count, window size or row height changed, just to have it clamped
// again.
void SetTop(HWND hwnd, ListBoxState& s, int top) {
  int maxTop = std::max(0, s.model->Count() - Visible(hwnd, s));
  s.top = std::clamp(top, 0, maxTop);
  UpdateBar(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void ShowItem(HWND hwnd, ListBoxState& s, int index) {
  if (index < 0) return;
  int visible = Visible(hwnd, s);
  if (index < s.top) SetTop(hwnd, s, index);
  // Scrolls just far enough to make the entry the last whole row: with top 2 and 4 visible, entry
  // 7 gives top 4, showing 4 to 7.
  if (index >= s.top + visible) SetTop(hwnd, s, index - visible + 1);
}

// Index -1 clears the selection and other invalid indexes are ignored. Choosing the selected entry
// again does nothing, so it neither scrolls nor notifies.
void Select(HWND hwnd, ListBoxState& s, int index, bool byUser) {
  if (index != -1 && !s.model->Valid(index)) return;
  if (s.model->selection == index) return;
  s.model->selection = index;
  ShowItem(hwnd, s, index);
  InvalidateRect(hwnd, nullptr, TRUE);
  // Sent last, so a parent that asks for the selection while handling it gets the new one. Changes
  // made by message pass byUser as false and stay silent.
  if (byUser && !s.combo && (StyleOf(hwnd) & LBS_NOTIFY)) Notify(hwnd, LBN_SELCHANGE);
}

int ItemAt(HWND hwnd, const ListBoxState& s, int y) {
  int i = s.top + y / ItemHeight(s);
  // The division rounds towards zero, so a point just above the window, such as y = -5 with rows
  // of 16, would otherwise hit the top row.
  return (y >= 0 && s.model->Valid(i)) ? i : -1;
}

void Paint(HWND hwnd, ListBoxState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH back = ParentColors(hwnd, dc, WM_CTLCOLORLISTBOX);
  if (back) FillRect(dc, &r, back);
  HGDIOBJ old = s.font ? SelectObject(dc, s.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  // Read after the parent had its chance to set colours, and kept because a selected row changes
  // the DC's text colour for the rows below it.
  COLORREF text = GetTextColor(dc);
  int h = ItemHeight(s);
  bool focused = GetFocus() == hwnd || (s.combo && GetFocus() == s.combo);
  for (int i = s.top; i < s.model->Count(); ++i) {
    RECT row{0, (i - s.top) * h, r.right, (i - s.top + 1) * h};
    // Tests the row's top edge, so a row cut off by the bottom edge is still drawn.
    if (row.top >= r.bottom) break;
    bool selected = i == s.model->selection;
    if (selected) {
      FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      SetTextColor(dc, text);
    }
    RECT t = row;
    t.left += 2;
    const std::u16string& label = s.model->entries[i].text;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &t,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (selected && focused && !s.combo) DrawFocusRect(dc, &row);
  }
  if (old) SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// Moves the selection by a key; true when the key was one of them.
bool KeyMove(HWND hwnd, ListBoxState& s, WPARAM key) {
  int n = s.model->Count();
  if (n == 0) return false;
  int cur = s.model->selection;
  int page = Visible(hwnd, s);
  int to = cur;
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      to = cur < 0 ? 0 : cur - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      to = cur < 0 ? 0 : cur + 1;
      break;
    case VK_PRIOR:
      to = cur - page;
      break;
    case VK_NEXT:
      to = cur + page;
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = n - 1;
      break;
    default:
      return false;
  }
  // The clamp covers steps past either end: with 10 entries, entry 8 selected and a page of 4,
  // VK_NEXT aims at 12 and selects 9.
  Select(hwnd, s, std::clamp(to, 0, n - 1), true);
  return true;
}

// Messages pass through in stages: mouse input on the scroll bar, then the entry messages in
// ListMessage, then the window's own in the switch. Without a state only the first stage applies
// and the rest goes to DefWindowProcW.
LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The stylus on the control's own scroll bar scrolls it.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && WindowBarInput(hwnd, msg, wParam, lParam)) {
    return 0;
  }
  ListBoxState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool handled = false;
  LRESULT r = ListMessage(*s->model, msg, wParam, lParam, &handled, kListBoxNumbers);
  if (handled) {
    if (msg == LB_ADDSTRING || msg == LB_INSERTSTRING || msg == LB_DELETESTRING ||
        msg == LB_RESETCONTENT) {
      if (msg == LB_RESETCONTENT) s->top = 0;
      // The entry count may have changed, so the top row is clamped again and the bar and rows are
      // refreshed.
      SetTop(hwnd, *s, s->top);
    }
    return r;
  }
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // Sets sorting on the window's own entries only; a combo box's entries keep their own
      // setting.
      s->own.sorted = (cs->style & LBS_SORT) != 0;
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    // Reports the background as erased, since Paint fills it itself and a separate erase would
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      SetTop(hwnd, *s, s->top);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case LB_SETCURSEL: {
      int index = static_cast<int>(static_cast<LONG>(wParam));
      // An index out of range clears the selection as -1 does, and both return LB_ERR.
      if (index != -1 && !s->model->Valid(index)) {
        Select(hwnd, *s, -1, false);
        return LB_ERR;
      }
      Select(hwnd, *s, index, false);
      return index == -1 ? LB_ERR : index;
    }
    case LB_GETCURSEL:
    case LB_GETCARETINDEX:
      // There is no caret apart from the selection, so both messages give the same index, or -1
      // when nothing is selected, which equals LB_ERR.
      return s->model->selection;
    case LB_SETCARETINDEX:
      ShowItem(hwnd, *s, static_cast<int>(wParam));
      return s->model->Valid(static_cast<int>(wParam)) ? LB_OKAY : LB_ERR;
    case LB_GETSEL:
      return s->model->Valid(static_cast<int>(wParam))
                 ? static_cast<int>(wParam) == s->model->selection
                 : LB_ERR;
    case LB_SELECTSTRING: {
      int i = s->model->Find(static_cast<int>(static_cast<LONG>(wParam)),
                             TextOf(reinterpret_cast<LPCWSTR>(lParam)), false);
      // Without a match the selection stays as it was and -1 is returned.
      if (i >= 0) Select(hwnd, *s, i, false);
      return i;
    }
    case LB_GETTOPINDEX:
      return s->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted even in an empty list, where no index is valid.
      if (!s->model->Valid(static_cast<int>(wParam)) && wParam != 0) return LB_ERR;
      SetTop(hwnd, *s, static_cast<int>(wParam));
      return LB_OKAY;
    case LB_GETITEMHEIGHT:
      return ItemHeight(*s);
    case LB_SETITEMHEIGHT:
      // Zero is refused because itemHeight uses it to mean the height taken from the font.
      if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255) return LB_ERR;
      s->itemHeight = LOWORD(lParam);
      SetTop(hwnd, *s, s->top);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      int i = static_cast<int>(wParam);
      auto* out = reinterpret_cast<RECT*>(lParam);
      if (!s->model->Valid(i) || !out) return LB_ERR;
      RECT c;
      GetClientRect(hwnd, &c);
      int h = ItemHeight(*s);
      *out = {0, (i - s->top) * h, c.right, (i - s->top + 1) * h};
      return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
      int y = GET_Y_LPARAM(lParam);
      int i = s->top + std::max(0, y) / ItemHeight(*s);
      bool outside = !s->model->Valid(i);
      // A point below the last entry reports that entry with the high word set to 1. With 3
      // entries, top 0 and rows of 16, y = 100 gives row 6, answered as 2 and outside; an empty
      // list answers 0 and outside.
      if (outside) i = std::max(0, s->model->Count() - 1);
      return MAKELRESULT(i, outside ? 1 : 0);
    }
    case WM_LBUTTONDOWN: {
      // The drop-down list hands its entry over when the stylus lifts.
      if (s->combo) return 0;
      // Taking the focus first lets the parent hear of the focus before the selection change.
      SetFocus(hwnd);
      int i = ItemAt(hwnd, *s, GET_Y_LPARAM(lParam));
      if (i >= 0) Select(hwnd, *s, i, true);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->combo) {
        int i = ItemAt(hwnd, *s, GET_Y_LPARAM(lParam));
        // Only the index is sent; the selection is not changed here but left to the combo box.
        if (i >= 0) SendMessageW(s->combo, kComboPick, static_cast<WPARAM>(i), 0);
      }
      return 0;
    case WM_KEYDOWN:
      KeyMove(hwnd, *s, wParam);
      return 0;
    case WM_CHAR: {
      WCHAR c = static_cast<WCHAR>(wParam);
      if (c < 0x20) return 0;
      // Starting behind the selection makes repeated presses of one letter step through the
      // entries beginning with it, wrapping at the end.
      int i = s->model->Find(s->model->selection, std::u16string_view(&c, 1), false);
      if (i >= 0) Select(hwnd, *s, i, true);
      return 0;
    }
    case WM_VSCROLL: {
      ScrollValues v;
      v.max = std::max(0, s->model->Count() - 1);
      v.page = static_cast<UINT>(Visible(hwnd, *s));
      v.pos = s->top;
      v.Clamp();
      // One line is one entry and a page is the number of whole rows; SetTop clamps whatever
      // position comes back.
      SetTop(hwnd, *s,
             ScrollTarget(v, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)), 1, v.page));
      return 0;
    }
    case WM_SETFOCUS:
      // The focus frame on the selected row depends on the focus, so the rows are redrawn when it
      // comes or goes.
      InvalidateRect(hwnd, nullptr, FALSE);
      if (StyleOf(hwnd) & LBS_NOTIFY) Notify(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      if (StyleOf(hwnd) & LBS_NOTIFY) Notify(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE: {
      // Up and Down stay in a list that shows more than one row while the
      // selection can move that way; a one-row list (a spin box) steps with
      // Left and Right only.
      auto* m = reinterpret_cast<const MSG*>(lParam);
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // lParam may be null when the dialog code is asked for without a message, so it is tested
      // first.
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_UP || m->wParam == VK_DOWN) &&
          Visible(hwnd, *s) > 1) {
        int n = s->model->Count(), cur = s->model->selection;
        // With 5 entries, Down has room from entry 3 (4 < 5) but not from entry 4. With nothing
        // selected, Down has room in a list that is not empty and Up has none.
        bool room = m->wParam == VK_UP ? cur > 0 : cur + 1 < n;
        if (room) code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case kComboAttach: {
      // The drop-down list of a combo box shows the combo box's entries.
      s->combo = reinterpret_cast<HWND>(wParam);
      // The entries are borrowed, so the combo box must keep them alive while this window uses
      // them. The pointer has to be set before SetTop and ShowItem, which read the count through
      // it.
      s->model = reinterpret_cast<ListModel*>(lParam);
      s->font = reinterpret_cast<HFONT>(SendMessageW(s->combo, WM_GETFONT, 0, 0));
      SetTop(hwnd, *s, 0);
      ShowItem(hwnd, *s, s->model->selection);
      return 0;
    }
    case kComboRefresh:
      ShowItem(hwnd, *s, s->model->selection);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Both classes share one window procedure; a window becomes a drop-down list only when it receives
// kComboAttach, not through its class.
void RegisterListBox() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListBoxProc;
  wc.lpszClassName = u"LISTBOX";
  user::RegisterSystemClass(wc);
  wc.lpszClassName = kComboListClass;
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
