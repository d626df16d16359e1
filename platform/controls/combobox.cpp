// COMBOBOX as a drop-down list: a closed box showing the selected entry,
// and a list that opens below it (above when there is no room) on a tap or
// a key. Every style behaves as CBS_DROPDOWNLIST: the device's programs
// need no typing into a combo box.
#include <algorithm>

#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ListBoxModel.h"
#include "controls/ScrollBars.h"
#include "gdi/Screen.h"

namespace ce::controls {
namespace {

// Keeps strings with one selection, shows the selected one and reports the user's choices to the
// parent as CBN_ notifications. ComboProc offers a message to ListMessage first, which serves the
// string messages on the ListModel, and handles the rest itself. Drop creates the list window and
// hands it the address of that model; Close destroys it. Keys and typed letters select through
// Choose, while a tapped entry comes back as kComboPick. The numbers below match the fields of
// ListMessageNumbers by position, so their order must stay.
const ListMessageNumbers kComboNumbers{CB_ADDSTRING,    CB_INSERTSTRING,   CB_DELETESTRING,
                                       CB_RESETCONTENT, CB_GETCOUNT,       CB_GETLBTEXT,
                                       CB_GETLBTEXTLEN, CB_GETITEMDATA,    CB_SETITEMDATA,
                                       CB_FINDSTRING,   CB_FINDSTRINGEXACT};

// An open list is given a pointer to `model`, so it must be destroyed before this state is.
// `selectionWhenDropped` is the entry a cancelled drop returns to.
struct ComboState : user::ControlState {
  ListModel model;
  HFONT font = nullptr;
  int dropExtent = 0;  // the height given at creation: the box and its list
  int itemHeight = 0;  // 0: from the font
  int droppedWidth = 0;
  bool extendedUi = false;
  HWND list = nullptr;
  bool dropped = false;
  int selectionWhenDropped = -1;
};

ComboState* State(HWND hwnd) { return StateOf<ComboState>(hwnd); }

int ItemHeight(const ComboState& s) { return s.itemHeight ? s.itemHeight : EntryHeight(s.font); }
// Two pixels above and two below the entry: an entry of 16 gives a box of 20.
int ClosedHeight(const ComboState& s) { return ItemHeight(s) + 4; }

void FitClosedHeight(HWND hwnd, const ComboState& s) {
  RECT r;
  GetWindowRect(hwnd, &r);
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, ClosedHeight(s),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT DroppedRect(HWND hwnd, const ComboState& s) {
  RECT r;
  GetWindowRect(hwnd, &r);
  r.bottom = r.top + std::max(s.dropExtent, ClosedHeight(s));
  return r;
}

void Refresh(HWND hwnd, ComboState& s) {
  InvalidateRect(hwnd, nullptr, TRUE);
  if (s.list) SendMessageW(s.list, kComboRefresh, 0, 0);
}

void Close(HWND hwnd, ComboState& s, bool accepted) {
  if (!s.dropped) return;
  // Cleared before DestroyWindow, so a message that arrives during the destruction finds the box
  // closed and a nested Close returns at once.
  s.dropped = false;
  HWND list = s.list;
  s.list = nullptr;
  if (IsWindow(list)) DestroyWindow(list);
  if (!accepted) {
    Notify(hwnd, CBN_SELENDCANCEL);
    // Keys move the selection while the list is open, so a cancel has to undo that: opened at 2
    // and moved to 4, Escape restores 2 and sends CBN_SELCHANGE again.
    if (s.model.selection != s.selectionWhenDropped) {
      s.model.selection = s.selectionWhenDropped;
      Notify(hwnd, CBN_SELCHANGE);
    }
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, CBN_CLOSEUP);
}

void Drop(HWND hwnd, ComboState& s) {
  if (s.dropped) return;
  // Sent before the entries are counted, so the program can fill the list in its handler. The
  // handler may also destroy the window, hence the check that follows.
  Notify(hwnd, CBN_DROPDOWN);
  if (!IsWindow(hwnd)) return;
  s.dropped = true;
  s.selectionWhenDropped = s.model.selection;
  RECT box;
  GetWindowRect(hwnd, &box);
  int h = ItemHeight(s);
  // The room below the closed box, in entries: an extent of 100 with entries of 16 gives (100 -
  // 20) / 16 = 5 rows. Three entries then need only 3 rows, nine keep 5 and get a scroll bar, and
  // an empty list still shows one.
  int rows = std::max(1, (std::max(s.dropExtent, ClosedHeight(s)) - ClosedHeight(s)) / h);
  rows = std::clamp(s.model.Count(), 1, rows);
  bool bar = s.model.Count() > rows;
  int height = rows * h + 2;
  int width = std::max<int>(box.right - box.left, s.droppedWidth);
  int y = box.bottom;
  // Opens upwards only if the list would pass the bottom of the screen and fits above. On a screen
  // 320 high, a list of 50 under a box from 280 to 300 would end at 350, so it starts at 230.
  if (y + height > gdi::Geometry().height && box.top - height >= 0) y = box.top - height;
  // The list must not take the focus, or WM_KILLFOCUS would close it as cancelled; hence
  // WS_EX_NOACTIVATE here and SW_SHOWNA below.
  s.list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kComboListClass,
                           u"", WS_POPUP | WS_BORDER | (bar ? WS_VSCROLL : 0), box.left, y, width,
                           height, hwnd, nullptr, nullptr, nullptr);
  if (s.list) {
    SendMessageW(s.list, kComboAttach, reinterpret_cast<WPARAM>(hwnd),
                 reinterpret_cast<LPARAM>(&s.model));
    ShowWindow(s.list, SW_SHOWNA);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A selection the user made.
void Choose(HWND hwnd, ComboState& s, int index) {
  // Needs at least one entry, since std::clamp requires its bounds in order. KeyDown returns early
  // on an empty list, and WM_CHAR passes an index that was found.
  index = std::clamp(index, 0, s.model.Count() - 1);
  if (index == s.model.selection) return;
  s.model.selection = index;
  Refresh(hwnd, s);
  Notify(hwnd, CBN_SELCHANGE);
  // With the list closed the choice is final at once; with it open, CBN_SELENDOK waits for Enter
  // or a tapped entry.
  if (!s.dropped) Notify(hwnd, CBN_SELENDOK);
}

void Paint(HWND hwnd, ComboState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH back = ParentColors(hwnd, dc, WM_CTLCOLOREDIT);
  if (back) FillRect(dc, &r, back);
  int arrow = ScrollBarThickness();
  RECT button{r.right - arrow, r.top, r.right, r.bottom};
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  // The arrow pointing down.
  int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  for (int k = 0; k < 4; ++k) {
    // Right and bottom are exclusive, so the four rows are 7, 5, 3 and 1 pixels wide and one pixel
    // high.
    RECT line{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k};
    FillRect(dc, &line, StockBrush(IsWindowEnabled(hwnd) ? BLACK_BRUSH : GRAY_BRUSH));
  }
  RECT text{r.left + 1, r.top + 1, button.left - 1, r.bottom - 1};
  HGDIOBJ old = s.font ? SelectObject(dc, s.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  if (GetFocus() == hwnd && !s.dropped) {
    FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  if (s.model.Valid(s.model.selection)) {
    const std::u16string& label = s.model.entries[s.model.selection].text;
    RECT t = text;
    t.left += 2;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &t,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (old) SelectObject(dc, old);
  FrameRect(dc, &r, StockBrush(BLACK_BRUSH));
  EndPaint(hwnd, &ps);
}

bool KeyDown(HWND hwnd, ComboState& s, WPARAM key) {
  int n = s.model.Count();
  int cur = s.model.selection;
  // Alt with Up or Down toggles the list. This comes before the test for entries, so an empty list
  // opens too.
  bool down = (GetKeyState(VK_MENU) & 0x8000) != 0 && (key == VK_DOWN || key == VK_UP);
  if (down) {
    if (s.dropped) {
      Close(hwnd, s, true);
    } else {
      Drop(hwnd, s);
    }
    return true;
  }
  if (s.dropped && (key == VK_RETURN || key == VK_ESCAPE)) {
    if (key == VK_RETURN) Notify(hwnd, CBN_SELENDOK);
    Close(hwnd, s, key == VK_RETURN);
    return true;
  }
  if (n == 0) return false;
  // The difference can be zero or negative when the extent leaves no room for a list, hence the
  // minimum of 1.
  int page = std::max(1, (s.dropExtent - ClosedHeight(s)) / ItemHeight(s));
  int to;
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      // With nothing selected, both directions start at the first entry. Choose clamps steps past
      // the ends: among 10 entries, index 8 plus a page of 5 gives 13 and becomes 9.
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
  Choose(hwnd, s, to);
  return true;
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ComboState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool handled = false;
  LRESULT r = ListMessage(s->model, msg, wParam, lParam, &handled, kComboNumbers);
  if (handled) {
    if (msg == CB_ADDSTRING || msg == CB_INSERTSTRING || msg == CB_DELETESTRING ||
        msg == CB_RESETCONTENT) {
      Refresh(hwnd, *s);
    }
    return r;
  }
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      s->model.sorted = (cs->style & CBS_SORT) != 0;
      s->dropExtent = cs->cy;
      // A scroll bar asked for belongs to the list, not to the closed box.
      if (cs->style & WS_VSCROLL) {
        SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) & ~WS_VSCROLL);
      }
      FitClosedHeight(hwnd, *s);
      return 0;
    }
    case WM_DESTROY:
      // The list holds a pointer into this state, so it may not outlive the window. Going around
      // Close keeps a dying window from sending notifications.
      if (IsWindow(s->list)) DestroyWindow(s->list);
      s->list = nullptr;
      s->dropped = false;
      return 0;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      // A height given after creation (MoveWindow, SetWindowPos) is that of
      // the box with its list, as at creation: the box stays one line high.
      if (HIWORD(lParam) != ClosedHeight(*s)) {
        // Stored before the refit. Without a window frame, a height of 120 becomes the extent, the
        // box shrinks to 20, and the WM_SIZE this causes matches the closed height and ends there.
        s->dropExtent = HIWORD(lParam);
        FitClosedHeight(hwnd, *s);
      }
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      FitClosedHeight(hwnd, *s);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_GETTEXT: {
      std::u16string t = s->model.Valid(s->model.selection)
                             ? s->model.entries[s->model.selection].text
                             : std::u16string();
      // The text is the selected entry, cut to fit: "apple" into a buffer of 4 gives "app" and
      // returns 3.
      return CopyOut(t, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH:
      return s->model.Valid(s->model.selection)
                 ? static_cast<LRESULT>(s->model.entries[s->model.selection].text.size())
                 : 0;
    case WM_SETTEXT: {
      // Setting the text selects the entry equal to it, ignoring case; without a match the
      // selection stays.
      int i = s->model.Find(-1, TextOf(reinterpret_cast<LPCWSTR>(lParam)), true);
      if (i < 0) return CB_ERR;
      s->model.selection = i;
      Refresh(hwnd, *s);
      return TRUE;
    }
    case CB_SETCURSEL: {
      // Going through LONG turns 0xFFFFFFFF in a wider WPARAM back into -1. That clears the
      // selection and still returns CB_ERR.
      int index = static_cast<int>(static_cast<LONG>(wParam));
      bool valid = s->model.Valid(index);
      s->model.selection = valid ? index : -1;
      Refresh(hwnd, *s);
      return valid ? index : CB_ERR;
    }
    case CB_GETCURSEL:
      return s->model.selection;
    case CB_SELECTSTRING: {
      int i = s->model.Find(static_cast<int>(static_cast<LONG>(wParam)),
                            TextOf(reinterpret_cast<LPCWSTR>(lParam)), false);
      if (i < 0) return CB_ERR;
      s->model.selection = i;
      Refresh(hwnd, *s);
      return i;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) {
        Drop(hwnd, *s);
      } else {
        Close(hwnd, *s, true);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped;
    case CB_GETDROPPEDCONTROLRECT:
      if (lParam) *reinterpret_cast<RECT*>(lParam) = DroppedRect(hwnd, *s);
      return TRUE;
    case CB_GETITEMHEIGHT:
      return static_cast<int>(static_cast<LONG>(wParam)) == -1 ? ClosedHeight(*s) - 4
                                                               : ItemHeight(*s);
    case CB_SETITEMHEIGHT:
      // Zero is refused because an itemHeight of 0 means the font's own height.
      if (LOWORD(lParam) == 0) return CB_ERR;
      s->itemHeight = LOWORD(lParam);
      FitClosedHeight(hwnd, *s);
      return 0;
    case CB_SETEXTENDEDUI:
      s->extendedUi = wParam != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return s->extendedUi;
    case CB_GETDROPPEDWIDTH: {
      RECT w;
      GetWindowRect(hwnd, &w);
      return std::max<int>(s->droppedWidth, w.right - w.left);
    }
    case CB_SETDROPPEDWIDTH:
      s->droppedWidth = static_cast<int>(wParam);
      return s->droppedWidth;
    case CB_GETTOPINDEX:
      return 0;
    case CB_SETTOPINDEX:
      return s->model.Valid(static_cast<int>(wParam)) ? CB_OKAY : CB_ERR;
    case CB_LIMITTEXT:
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
      return CB_ERR;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (s->dropped) {
        Close(hwnd, *s, true);
      } else {
        Drop(hwnd, *s);
      }
      return 0;
    case kComboPick: {
      int i = static_cast<int>(wParam);
      // The selection changes before the notification, so the handler can read it with
      // CB_GETCURSEL. Tapping the current entry skips CBN_SELCHANGE but still sends CBN_SELENDOK
      // and closes the list.
      if (s->model.Valid(i) && i != s->model.selection) {
        s->model.selection = i;
        Notify(hwnd, CBN_SELCHANGE);
      }
      Notify(hwnd, CBN_SELENDOK);
      Close(hwnd, *s, true);
      return 0;
    }
    case WM_KEYDOWN:
      KeyDown(hwnd, *s, wParam);
      return 0;
    case WM_CHAR: {
      WCHAR c = static_cast<WCHAR>(wParam);
      if (c < 0x20) return 0;
      // The search starts after the selection and wraps, so repeating a letter steps through the
      // entries that begin with it.
      int i = s->model.Find(s->model.selection, std::u16string_view(&c, 1), false);
      if (i >= 0) Choose(hwnd, *s, i);
      return 0;
    }
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Losing the focus counts as a cancel, so the earlier selection is back before the parent
      // gets CBN_KILLFOCUS.
      Close(hwnd, *s, false);
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      // While the list is open, Enter and Escape close it instead of the dialog.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->dropped ? DLGC_WANTALLKEYS : 0);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RegisterComboBox() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ComboProc;
  wc.lpszClassName = u"COMBOBOX";
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
