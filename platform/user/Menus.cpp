// Menus and popup menus.
#include "user/Menus.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "gdi/Screen.h"
#include "user/UiResources.h"
#include "user/Window.h"

#ifndef ERROR_MENU_ITEM_NOT_FOUND
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#endif

namespace ce::user {
namespace {

// The table of live menus, keyed by handle value. Read and change it under UiLock.
std::map<uintptr_t, std::shared_ptr<Menu>>& Menus() {
  static std::map<uintptr_t, std::shared_ptr<Menu>> menus;
  return menus;
}
// A handle is a counter value, not an address: 0x30000, 0x30004 and so on. The counter goes up
// even when menus are destroyed, so a stale handle fails its lookup instead of naming a newer
// menu.
uintptr_t g_nextMenu = 0x30000;
// The popup being tracked, or null. It points at a local of TrackPopup, so it must be cleared
// before that function returns.
TrackedMenu* g_tracking = nullptr;

HMENU NewMenu(bool popup) {
  UiGuard lock(UiLock());
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  uintptr_t h = g_nextMenu;
  g_nextMenu += 4;
  Menus().emplace(h, m);
  return reinterpret_cast<HMENU>(h);
}

// The item an (item, flags) pair names: by position in this menu, or by
// command anywhere below it.
bool Locate(HMENU menu, UINT item, bool byPosition, std::shared_ptr<Menu>* owner, size_t* index) {
  // owner and index are written on success alone; callers must not read them after false.
  auto m = FindMenu(menu);
  if (!m) return false;
  if (byPosition) {
    if (item >= m->items.size()) return false;
    *owner = m;
    *index = item;
    return true;
  }
  // A command in this menu wins over the same command in a submenu, since the submenus are
  // searched in a second pass. Popup items and separators are skipped, so a search for command 0
  // does not stop at them.
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.sub && it.id == item && it.type != MFT_SEPARATOR) {
      *owner = m;
      *index = i;
      return true;
    }
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].sub && Locate(m->items[i].sub, item, false, owner, index)) return true;
  }
  // A popup item can be named by its handle as command.
  for (size_t i = 0; i < m->items.size(); ++i) {
    // Handles start at 0x30000, above the 16-bit ids a template can hold, so a template's command
    // is not mistaken for a handle.
    if (m->items[i].sub && reinterpret_cast<UINT_PTR>(m->items[i].sub) == item) {
      *owner = m;
      *index = i;
      return true;
    }
  }
  return false;
}

// For MF_POPUP, `id` carries a submenu handle instead of a command, and the item's own id keeps
// its default.
MenuItem MakeItem(UINT flags, UINT_PTR id, LPCWSTR text) {
  MenuItem it;
  if (flags & MF_SEPARATOR) it.type = MFT_SEPARATOR;
  // Disabled and grayed fold into one state, so a disabled item is also drawn gray.
  if (flags & MF_GRAYED || flags & MF_DISABLED) it.state |= MFS_GRAYED;
  if (flags & MF_CHECKED) it.state |= MFS_CHECKED;
  if (flags & MF_POPUP) {
    it.sub = reinterpret_cast<HMENU>(id);
    if (auto sub = FindMenu(it.sub)) sub->popup = true;
  } else {
    it.id = static_cast<UINT>(id);
  }
  // With the bitmap and owner-draw flags the text argument is not a string, so it must not be
  // measured or copied as one.
  if (text && !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) {
    it.text.assign(text, crt::Length(text));
  }
  return it;
}

// The caller holds UiLock. The entry leaves the table before its submenus are visited, so a menu
// reached a second time is no longer found and the recursion ends. `m` keeps the items alive
// during the walk.
void DestroyTree(HMENU menu) {
  auto m = FindMenu(menu);
  if (!m) return;
  Menus().erase(reinterpret_cast<uintptr_t>(menu));
  for (const MenuItem& it : m->items) {
    if (it.sub) DestroyTree(it.sub);
  }
}

// Reads one list of template entries into `menu`, up to the entry marked MF_END, and returns the
// position just past it. An entry is a flags word, a command word unless it is a popup, then
// zero-terminated text. Words are copied out with memcpy because they need not be aligned.
const BYTE* ParseItems(const BYTE* p, HMENU menu) {
  for (;;) {
    WORD flags;
    std::memcpy(&flags, p, 2);
    p += 2;
    UINT id = 0;
    if (!(flags & MF_POPUP)) {
      WORD w;
      std::memcpy(&w, p, 2);
      p += 2;
      id = w;
    }
    std::u16string text;
    for (;;) {
      WORD c;
      std::memcpy(&c, p, 2);
      p += 2;
      if (!c) break;
      text.push_back(c);
    }
    // MF_END describes the stored list and MF_POPUP is added back below, so neither belongs to the
    // item's own flags.
    UINT itemFlags = flags & ~(MF_END | MF_POPUP);
    if (flags & MF_POPUP) {
      HMENU sub = NewMenu(true);
      // A popup's entries follow its text directly. The recursive call must return where they end,
      // or the next entry of this list would be read from the wrong place.
      p = ParseItems(p, sub);
      AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if (id == 0 && text.empty() && !(flags & MF_GRAYED)) {
      // An entry with id 0 and no text is how a template stores a separator, so the flag is
      // supplied here.
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, itemFlags, id, text.c_str());
    }
    if (flags & MF_END) break;
  }
  return p;
}

// Popup windows

struct PopupState : ControlState {
  // A handle rather than a pointer: if the menu is destroyed while its window is up, the lookup
  // fails and just the background is painted.
  HMENU menu = nullptr;
  // This window's own highlight, kept while a submenu is open over it so that CloseLevel can
  // restore it.
  int highlight = -1;
};

// Heights scale from 96 dpi: an item is 20 pixels there and 40 at 192 dpi. Measuring, painting,
// hit testing and submenu placement all add up these values, so they must all use this function.
int ItemHeight(const MenuItem& it) {
  int scale = gdi::Geometry().dpi;
  if (it.type == MFT_SEPARATOR) return 6 * scale / 96;
  return 20 * scale / 96;
}

HFONT MenuFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    // Nine points in pixels, rounded to nearest by the added 36, half of 72. At 132 dpi this is
    // (1188 + 36) / 72 = 17, where plain division would give 16. The negative sign asks for
    // character height rather than cell height.
    lf.lfHeight = -(9 * gdi::Geometry().dpi + 36) / 72;
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

SIZE PopupSize(const Menu& m) {
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, MenuFont());
  // The 2 is one pixel above the first item and one below the last. Two items and a separator at
  // 96 dpi give 2 + 20 + 20 + 6 = 48.
  int width = 60, height = 2;
  for (const MenuItem& it : m.items) {
    height += ItemHeight(it);
    if (it.type == MFT_SEPARATOR) continue;
    RECT r{0, 0, 1000, 100};
    DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &r,
              DT_SINGLELINE | DT_CALCRECT);
    // DT_CALCRECT draws nothing and sets r to the text's extent. The extra 40 covers the 16-pixel
    // margins that painting leaves on both sides, with 8 to spare.
    width = std::max<int>(width, r.right + 40);
  }
  DeleteDC(dc);
  return {width, height};
}

// Takes y from the window's top and gives the item there, or -1. At 96 dpi an item, a separator
// and an item cover rows 1-20, 21-26 and 27-46, so y = 30 gives 2. A separator's index is returned
// as well; Activate turns it down.
int ItemAt(const Menu& m, int y) {
  int top = 1;
  for (size_t i = 0; i < m.items.size(); ++i) {
    int h = ItemHeight(m.items[i]);
    if (y >= top && y < top + h) return static_cast<int>(i);
    top += h;
  }
  return -1;
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    PopupState* s = nullptr;
    {
      UiGuard lock(UiLock());
      if (Window* w = FindRaw(hwnd)) s = static_cast<PopupState*>(w->control.get());
    }
    // The state is missing until OpenLevel attaches it, so a paint before then fills the
    // background and no more.
    auto m = s ? FindMenu(s->menu) : nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    if (m) {
      SelectObject(dc, MenuFont());
      SetBkMode(dc, TRANSPARENT);
      int top = 1;
      for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        int h = ItemHeight(it);
        RECT r{1, top, client.right - 1, top + h};
        if (it.type == MFT_SEPARATOR) {
          RECT line{4, top + h / 2, client.right - 4, top + h / 2 + 1};
          FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        } else {
          bool hi = static_cast<int>(i) == s->highlight;
          if (hi) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
          // Gray takes precedence over the highlight's text colour, so a grayed item still looks
          // unavailable when keys land on it.
          SetTextColor(dc, GetSysColor((it.state & MFS_GRAYED) ? COLOR_GRAYTEXT
                                       : hi                    ? COLOR_HIGHLIGHTTEXT
                                                               : COLOR_MENUTEXT));
          RECT t = r;
          t.left += 16;
          t.right -= 16;
          DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &t,
                    DT_SINGLELINE | DT_VCENTER);
          if (it.state & MFS_CHECKED) {
            // The check mark is a 6 by 6 square in the left margin, centred on the row: for a
            // height of 20 it runs from 7 to 13 below the row's top.
            RECT mark{r.left + 5, r.top + h / 2 - 3, r.left + 11, r.top + h / 2 + 3};
            FillRect(dc, &mark,
                     reinterpret_cast<HBRUSH>(GetStockObject(hi ? WHITE_BRUSH : BLACK_BRUSH)));
          }
          if (it.sub) {
            RECT arrow = r;
            arrow.right -= 4;
            DrawTextW(dc, u">", 1, &arrow, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
          }
        }
        top += h;
      }
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  // Claims the background as erased, because WM_PAINT fills the whole client area itself; erasing
  // here too would flicker.
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Where popups may show: the screen above the soft-key bar, which stays
// over every window (on a Pocket PC too) and would hide a menu's last items.
RECT MenuArea() {
  const auto& g = gdi::Geometry();
  return {0, 0, g.width, std::max(0, g.height - g.menubarHeight)};
}

// Opens a level at (x, y) as `flags` align it. A submenu names the item it
// comes from (`from`, in screen coordinates): it opens to that item's right,
// or to its left when the right has no room.
void OpenLevel(HMENU menu, int x, int y, UINT flags, const RECT* from = nullptr) {
  // Opening needs a tracking session, since the new level is recorded in it. Without one, or with
  // an unknown menu, nothing happens.
  TrackedMenu* t = g_tracking;
  auto m = FindMenu(menu);
  if (!t || !m) return;
  SIZE size = PopupSize(*m);
  const RECT area = MenuArea();
  // The flags say which point of the popup (x, y) names; without them it is the top left corner.
  if (flags & TPM_RIGHTALIGN)
    x -= size.cx;
  else if (flags & TPM_CENTERALIGN)
    x -= size.cx / 2;
  if (flags & TPM_BOTTOMALIGN)
    y -= size.cy;
  else if (flags & TPM_VCENTERALIGN)
    y -= size.cy / 2;
  // Mirrors the 2-pixel overlap OpenSubmenu uses on the right. With a parent from 100 to 200 on a
  // 240-wide screen, an 80-wide submenu would start at 198 and end at 278, so it moves to 100 + 2
  // - 80 = 22.
  if (from && x + size.cx > area.right) x = from->left + 2 - size.cx;
  // A menu too tall for the area keeps its top in it.
  x = std::clamp<int>(x, area.left, std::max<int>(area.left, area.right - size.cx));
  // clamp needs an upper bound no lower than its lower one. For a popup taller than the area the
  // difference falls above area.top, and max brings it back.
  y = std::clamp<int>(y, area.top, std::max<int>(area.top, area.bottom - size.cy));
  // The popup must not take activation from the owner. WS_EX_NOACTIVATE also makes CanActivate
  // refuse it when a successor to a closing window is sought.
  HWND w = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, u"MenuPopup", u"",
                           WS_POPUP | WS_BORDER, x, y, size.cx, size.cy, nullptr, nullptr, nullptr,
                           nullptr);
  {
    UiGuard lock(UiLock());
    if (Window* win = FindRaw(w)) {
      // The state is attached before the window is shown, so its first paint can find the menu.
      auto s = std::make_unique<PopupState>();
      s->menu = menu;
      win->control = std::move(s);
    }
  }
  ShowWindow(w, SW_SHOWNA);
  // levels and windows grow and shrink together: the same index names a menu and its window, and
  // the last entry is the innermost level.
  t->levels.push_back(menu);
  t->windows.push_back(w);
  t->highlight = -1;
}

// Sets the innermost level's highlight in two places: the session's copy drives the keys, the
// window's copy drives painting and survives while a submenu is open. -1 clears it.
void SetHighlight(int index) {
  TrackedMenu* t = g_tracking;
  if (!t || t->windows.empty()) return;
  t->highlight = index;
  HWND w = t->windows.back();
  {
    UiGuard lock(UiLock());
    if (Window* win = FindRaw(w)) static_cast<PopupState*>(win->control.get())->highlight = index;
  }
  InvalidateRect(w, nullptr, TRUE);
}

// Closes the innermost level. If item 2 had opened it, the session's highlight goes back to 2,
// read from the window below; with no window left it stays -1.
void CloseLevel() {
  TrackedMenu* t = g_tracking;
  if (!t || t->windows.empty()) return;
  DestroyWindow(t->windows.back());
  t->windows.pop_back();
  t->levels.pop_back();
  // The level below keeps the item whose submenu was open highlighted: keys
  // go on from there.
  t->highlight = -1;
  if (t->windows.empty()) return;
  UiGuard lock(UiLock());
  if (Window* win = FindRaw(t->windows.back())) {
    t->highlight = static_cast<PopupState*>(win->control.get())->highlight;
  }
}

void MoveHighlight(int step);

// Opens the submenu of item `index` of the innermost level; opened with a
// key, its first item is highlighted so keys go on inside it.
void OpenSubmenu(int index, bool byKey) {
  // Needs an active session with at least one open level, as do Activate and MoveHighlight.
  TrackedMenu* t = g_tracking;
  auto m = FindMenu(t->levels.back());
  if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return;
  HMENU sub = m->items[index].sub;
  if (!sub || (m->items[index].state & MFS_GRAYED)) return;
  // The owner hears of the submenu before OpenLevel measures it, so items it adds or changes in
  // reply are counted in the popup's size.
  SendMessageW(t->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), MAKELPARAM(index, FALSE));
  RECT r;
  GetWindowRect(t->windows.back(), &r);
  // The first item starts one pixel down, as in ItemAt and the paint code.
  int top = r.top + 1;
  for (int i = 0; i < index; ++i) top += ItemHeight(m->items[i]);
  OpenLevel(sub, r.right - 2, top, 0, &r);
  // OpenLevel may have opened nothing. Without this check the key would then move the parent's
  // highlight.
  if (byKey && t->levels.back() == sub) MoveHighlight(1);
}

// Ends tracking with the item's command, or opens its submenu and goes on. Separators and grayed
// items leave the menu as it is. The owner is not told here; TrackPopup does that once its loop
// has ended.
void Activate(int index, bool byKey) {
  TrackedMenu* t = g_tracking;
  auto m = FindMenu(t->levels.back());
  if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return;
  const MenuItem& it = m->items[index];
  if (it.type == MFT_SEPARATOR || (it.state & MFS_GRAYED)) return;
  if (it.sub) {
    OpenSubmenu(index, byKey);
    return;
  }
  t->chosen = it.id;
  t->done = true;
}

void MoveHighlight(int step) {
  TrackedMenu* t = g_tracking;
  auto m = FindMenu(t->levels.back());
  if (!m || m->items.empty()) return;
  int n = static_cast<int>(m->items.size());
  int i = t->highlight;
  // Steps with wraparound past separators. In a menu of three, going up from 0 gives (0 - 1 + 3) %
  // 3 = 2; with no highlight, down starts at the first item and up at the last. The count stops
  // the search in a menu made of separators alone.
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (m->items[i].type != MFT_SEPARATOR) break;
  }
  SetHighlight(i);
}

// Handles a message while a popup is up; true when it was the menu's.
bool MenuMessage(const MSG& msg) {
  TrackedMenu* t = g_tracking;
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_UP:
        MoveHighlight(-1);
        break;
      case VK_DOWN:
        MoveHighlight(1);
        break;
      case VK_RIGHT: {
        auto m = FindMenu(t->levels.back());
        if (m && t->highlight >= 0 && m->items[t->highlight].sub) OpenSubmenu(t->highlight, true);
        break;
      }
      case VK_LEFT:
        if (t->levels.size() > 1) CloseLevel();
        break;
      case VK_RETURN:
        Activate(t->highlight, true);
        break;
      case VK_ESCAPE:
        if (t->levels.size() > 1) {
          CloseLevel();
        } else {
          t->done = true;
        }
        break;
    }
    // Every key press is consumed, even one the menu has no use for, so the focused window gets no
    // typing while a popup is up.
    return true;
  }
  if (msg.message == WM_KEYUP || msg.message == WM_CHAR) return true;
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP) {
    POINT pt = msg.pt;
    // Searches from the innermost level outward, because a submenu overlaps its parent by two
    // pixels and the upper window should get the tap.
    for (size_t level = t->windows.size(); level-- > 0;) {
      RECT r;
      GetWindowRect(t->windows[level], &r);
      if (!PtInRect(&r, pt)) continue;
      while (t->windows.size() > level + 1) CloseLevel();
      // The deeper levels are closed by now, so the last level is the one that was hit and r is
      // still its rectangle.
      auto m = FindMenu(t->levels.back());
      int index = m ? ItemAt(*m, pt.y - r.top) : -1;
      // Pressing just highlights and lifting activates, so the item under the lift is what counts.
      SetHighlight(index);
      if (msg.message == WM_LBUTTONUP) Activate(index, false);
      return true;
    }
    // A tap outside the menu closes it.
    if (msg.message == WM_LBUTTONDOWN) t->done = true;
    // A lift outside is consumed but closes nothing, so the release of the tap that opened the
    // menu does not dismiss it.
    return true;
  }
  return false;
}

}  // namespace

// Takes UiLock itself, though callers such as InsertMenuW already hold it, so the lock must allow
// nesting on one thread. The returned pointer keeps the Menu alive even if its handle is destroyed
// meanwhile.
std::shared_ptr<Menu> FindMenu(HMENU menu) {
  UiGuard lock(UiLock());
  auto it = Menus().find(reinterpret_cast<uintptr_t>(menu));
  return it == Menus().end() ? nullptr : it->second;
}

TrackedMenu* Tracking() { return g_tracking; }

// Picks a command as if the user had walked to it, opening the submenus on the way. Returns true
// when tracking ended with it.
bool ChooseTrackedItem(UINT id) {
  TrackedMenu* t = g_tracking;
  if (!t) return false;
  // Find the path from the innermost open level down to the item.
  std::function<bool(HMENU, std::vector<int>&)> path = [&](HMENU menu, std::vector<int>& out) {
    auto m = FindMenu(menu);
    if (!m) return false;
    // Collects item positions down to the command: {1, 3} means item 1's submenu, then item 3 in
    // it. A submenu that leads nowhere is popped off again.
    for (size_t i = 0; i < m->items.size(); ++i) {
      const MenuItem& it = m->items[i];
      if (!it.sub && it.type != MFT_SEPARATOR && it.id == id) {
        out.push_back(static_cast<int>(i));
        return true;
      }
      if (it.sub) {
        out.push_back(static_cast<int>(i));
        if (path(it.sub, out)) return true;
        out.pop_back();
      }
    }
    return false;
  };
  while (!t->levels.empty()) {
    std::vector<int> steps;
    if (path(t->levels.back(), steps)) {
      for (size_t k = 0; k < steps.size(); ++k) {
        // The level is looked up anew at every step, because activating a popup item pushes its
        // submenu as the new innermost level.
        auto m = FindMenu(t->levels.back());
        if (!m) return false;
        const MenuItem& it = m->items[steps[k]];
        if (it.state & MFS_GRAYED) return false;
        SetHighlight(steps[k]);
        Activate(steps[k], false);
      }
      // TrackPopup may be waiting in GetMessageW; an empty message wakes it so that it tests
      // `done` again.
      PostMessageW(t->owner, WM_NULL, 0, 0);
      return t->done;
    }
    // A command not found below this level is sought one level further out. The outermost level
    // stays open when the search fails.
    if (t->levels.size() == 1) break;
    CloseLevel();
  }
  return false;
}

// Just marks the session as finished with no command; TrackPopup closes the windows when its loop
// wakes.
void CancelTracking() {
  if (g_tracking) {
    g_tracking->done = true;
    g_tracking->chosen = 0;
    PostMessageW(g_tracking->owner, WM_NULL, 0, 0);
  }
}

// Unlike CancelTracking, this takes the windows down at once instead of leaving that to
// TrackPopup.
void EndMenuMode() {
  TrackedMenu* t = g_tracking;
  if (!t) return;
  t->done = true;
  t->chosen = 0;
  while (!t->windows.empty()) CloseLevel();
  // Cleared after the windows are closed, because CloseLevel finds them through this pointer.
  g_tracking = nullptr;
  PostMessageW(t->owner, WM_NULL, 0, 0);
}

// OpenLevel creates its windows by this class name, so this must run before a menu is shown.
void RegisterMenuClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PopupProc;
  wc.lpszClassName = u"MenuPopup";
  RegisterSystemClass(wc);
}

}  // namespace ce::user

using namespace ce::user;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

HMENU LoadMenuIndirectW(const void* tmpl) {
  if (!tmpl) return nullptr;
  const BYTE* p = static_cast<const BYTE*>(tmpl);
  WORD version, offset;
  std::memcpy(&version, p, 2);
  std::memcpy(&offset, p + 2, 2);
  HMENU menu = NewMenu(false);
  // The header is two words, and `offset` counts any further header bytes after them: with 0 the
  // entries start at byte 4.
  ParseItems(p + 4 + offset, menu);
  return menu;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  auto bytes = FindUiResource(instance, RT_MENU, name);
  if (bytes.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return LoadMenuIndirectW(bytes.data());
}

BOOL DestroyMenu(HMENU menu) {
  UiGuard lock(UiLock());
  if (!FindMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  DestroyTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  UiGuard lock(UiLock());
  auto m = FindMenu(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MenuItem item = MakeItem(flags, id, text);
  if (flags & MF_BYPOSITION) {
    // A position past the end means the end, which is what AppendMenuW relies on with 0xFFFFFFFF.
    size_t at = std::min<size_t>(position, m->items.size());
    m->items.insert(m->items.begin() + at, item);
    return TRUE;
  }
  std::shared_ptr<Menu> owner;
  size_t index;
  // By command, an item that is not found puts the new one at the end of this menu instead of
  // failing.
  if (position == 0xFFFFFFFF || !Locate(menu, position, false, &owner, &index)) {
    m->items.push_back(item);
    return TRUE;
  }
  // The named item may sit in a submenu; the new one then goes into that submenu, just before it.
  owner->items.insert(owner->items.begin() + index, item);
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(menu, 0xFFFFFFFF, flags | MF_BYPOSITION, id, text);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // The item is built afresh, so its old check state and data are lost. A submenu it held is
  // detached but not destroyed.
  owner->items[index] = MakeItem(flags, id, text);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  // Read before the erase, which destroys the item. Destroying the submenu too is the difference
  // from RemoveMenu, which leaves its handle valid for reuse.
  HMENU sub = owner->items[index].sub;
  owner->items.erase(owner->items.begin() + index);
  if (sub) DestroyTree(sub);
  return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  owner->items.erase(owner->items.begin() + index);
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
  UiGuard lock(UiLock());
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!FindMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, item, byPosition != 0, &owner, &index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  const MenuItem& it = owner->items[index];
  if (info->fMask & MIIM_ID) info->wID = it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
  if (info->fMask & MIIM_STATE) info->fState = it.state;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  if (info->fMask & MIIM_TYPE) {
    info->fType = it.type;
    // cch goes in as the buffer's size with the terminator and comes out as the length copied:
    // "Open" with cch 3 gives "Op" and 2. Without a buffer it becomes the full length, so the
    // caller can allocate one more than that.
    if (info->dwTypeData && info->cch > 0) {
      size_t n = std::min<size_t>(it.text.size(), info->cch - 1);
      std::copy(it.text.begin(), it.text.begin() + n, info->dwTypeData);
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    } else {
      info->cch = static_cast<UINT>(it.text.size());
    }
  }
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!info || !Locate(menu, item, byPosition != 0, &owner, &index)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  MenuItem& it = owner->items[index];
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_STATE) it.state = info->fState;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if (info->fMask & MIIM_TYPE) {
    it.type = info->fType;
    // MFT_STRING is zero, so this holds when no other type bit is set. With a bit such as the
    // radio mark, the old text stays.
    if (info->dwTypeData && info->fType == MFT_STRING) {
      it.text.assign(info->dwTypeData, ce::crt::Length(info->dwTypeData));
    }
  }
  return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
  if (!info) return FALSE;
  UINT flags = byPosition ? MF_BYPOSITION : MF_BYCOMMAND;
  // A blank item goes in first by InsertMenuW's placement rules; the code below finds it again and
  // fills in the fields the mask names.
  if (!InsertMenuW(menu, item, flags | MF_STRING, 0, u"")) return FALSE;
  UiGuard lock(UiLock());
  auto m = FindMenu(menu);
  std::shared_ptr<Menu> owner;
  size_t index;
  if (byPosition) {
    owner = m;
    // Repeats InsertMenuW's clamp against the new size: position 10 in a menu of three was
    // inserted at 3, and min(10, 4 - 1) is 3.
    index = std::min<size_t>(item, m->items.size() - 1);
  } else if (!Locate(menu, item, false, &owner, &index)) {
    owner = m;
    index = m->items.size() - 1;
  } else if (index > 0) {
    --index;  // the new item stands before the one named
  }
  MenuItem& it = owner->items[index];
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_STATE) it.state = info->fState;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if (info->fMask & MIIM_TYPE) {
    it.type = info->fType;
    if (info->dwTypeData && info->fType == MFT_STRING) {
      it.text.assign(info->dwTypeData, ce::crt::Length(info->dwTypeData));
    }
  }
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  auto m = FindMenu(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  UiGuard lock(UiLock());
  return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  auto m = FindMenu(menu);
  UiGuard lock(UiLock());
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return 0xFFFFFFFF;
  // A popup item has no command to report, so it gives the same value as a bad position.
  if (m->items[position].sub) return 0xFFFFFFFF;
  return m->items[position].id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  auto m = FindMenu(menu);
  UiGuard lock(UiLock());
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[position].sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return 0xFFFFFFFF;
  const MenuItem& it = owner->items[index];
  UINT state = it.state | (it.type == MFT_SEPARATOR ? MF_SEPARATOR : 0);
  if (it.sub) {
    auto sub = FindMenu(it.sub);
    // A popup's item count goes in the bits above the low byte: three items with no other state
    // give 0x300 | MF_POPUP = 0x310.
    state |= MF_POPUP | ((sub ? static_cast<UINT>(sub->items.size()) : 0) << 8);
  }
  return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int count, UINT flags) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, item, (flags & MF_BYPOSITION) != 0, &owner, &index)) return 0;
  const std::u16string& text = owner->items[index].text;
  if (!buffer || count <= 0) return static_cast<int>(text.size());
  // count includes the terminator, so at most count - 1 characters are copied.
  int n = std::min<int>(static_cast<int>(text.size()), count - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  // The result has three meanings: -1 for no such item, otherwise the earlier state as MF_GRAYED
  // or MF_ENABLED. It is not a success flag.
  if (!Locate(menu, item, (enable & MF_BYPOSITION) != 0, &owner, &index)) return -1;
  MenuItem& it = owner->items[index];
  UINT previous = it.state & MFS_GRAYED;
  if (enable & (MF_GRAYED | MF_DISABLED)) {
    it.state |= MFS_GRAYED;
  } else {
    it.state &= ~MFS_GRAYED;
  }
  return static_cast<BOOL>(previous ? MF_GRAYED : MF_ENABLED);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  UiGuard lock(UiLock());
  std::shared_ptr<Menu> owner;
  size_t index;
  if (!Locate(menu, item, (check & MF_BYPOSITION) != 0, &owner, &index)) return 0xFFFFFFFF;
  MenuItem& it = owner->items[index];
  DWORD previous = (it.state & MFS_CHECKED) ? MF_CHECKED : MF_UNCHECKED;
  if (check & MF_CHECKED) {
    it.state |= MFS_CHECKED;
  } else {
    it.state &= ~MFS_CHECKED;
  }
  return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  UiGuard lock(UiLock());
  auto m = FindMenu(menu);
  if (!m) return FALSE;
  bool found = false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    MenuItem& it = m->items[i];
    UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
    // The range includes both ends and covers this menu alone, not its submenus. With 10 to 12 and
    // check 11, items 10 and 12 are cleared and 11 is set. A `check` outside the range clears the
    // whole group and returns FALSE.
    if (key < first || key > last) continue;
    if (key == check) {
      it.state |= MFS_CHECKED;
      it.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      it.state &= ~MFS_CHECKED;
    }
  }
  return found;
}

namespace ce::user {

BOOL TrackPopup(HMENU menu, UINT flags, int x, int y, HWND owner, bool byKey) {
  if (!FindMenu(menu) || !IsWindow(owner)) {
    SetLastError(!FindMenu(menu) ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // There is a single g_tracking, so a second popup is refused while one is up, for instance from
  // a handler run by the loop below.
  if (g_tracking) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  TrackedMenu tracked;
  tracked.owner = owner;
  // Set before the owner is sent anything, so its handlers can already cancel the session.
  g_tracking = &tracked;
  SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
  }
  OpenLevel(menu, x, y, flags);
  if (byKey) MoveHighlight(1);
  MSG msg;
  bool quit = false;
  while (!tracked.done) {
    // Zero means WM_QUIT, which this loop has now taken off the queue. It is posted again below
    // with its exit code so that the program's own loop also ends.
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      quit = true;
      break;
    }
    // Messages the menu does not take are dispatched as usual, so windows keep painting while it
    // is up.
    if (MenuMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  while (!tracked.windows.empty()) CloseLevel();
  // Cleared after the levels are closed, which needs it, and before WM_EXITMENULOOP, so the owner
  // may open another popup from that handler.
  g_tracking = nullptr;
  SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  UINT chosen = tracked.chosen;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted rather than sent, so the command is handled after this call has returned and the menu
  // is gone.
  if (chosen && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen ? TRUE : FALSE;
}

}  // namespace ce::user

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  return ce::user::TrackPopup(menu, flags, x, y, owner, false);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// Paints nothing; the result just says whether the window exists.
BOOL DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }
