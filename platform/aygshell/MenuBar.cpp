// The soft-key menu bar: SHCreateMenuBar, its window, its keys and the
// tool-bar messages it answers (see ce/aygshell.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "aygshell/Shell.h"
#include "ce/aygshelltest.h"
#include "ce/lasterror.h"
#include "controls/ControlState.h"
#include "gdi/Screen.h"
#include "user/Menus.h"
#include "user/Window.h"

#ifndef ERROR_INVALID_INDEX
// Implements the soft-key bar as a popup window along the bottom of the screen, with its state
// attached to the user layer's window object. SHCreateMenuBar turns the items of a menu resource
// into keys, attaches the state and adds the window to a shared list, which is touched under
// UiLock. RouteKey directs soft keys and an overridden Back to the bar of the foreground window.
// MenuBarProc turns keys and taps into commands or popups, and answers tool-bar messages from the
// same key records. Showing and hiding bars is left to SyncNow.
#define ERROR_INVALID_INDEX 1413L
#endif

namespace ce::aygshell {
namespace {

using user::UiGuard;
using user::UiLock;

// SyncNow and SHCreateMenuBar spell this name out again, so a change has to be made in all three
// places.
constexpr const WCHAR* kMenuBarClass = u"menu_worker";

// As SHCreateMenuBar fills it, a popup key has command 0 and its popup handle in value, while a
// plain key has the menu item's id in both. Messages can change command and value later, so popup
// alone tells the two kinds apart.
struct Key {
  int command = 0;
  std::u16string text;
  // A submenu of the bar's menu, destroyed together with it and not on its own.
  HMENU popup = nullptr;
  BYTE state = TBSTATE_ENABLED;
  DWORD_PTR value = 0;
};

struct MenuBarState : user::ControlState {
  HWND owner = nullptr;  // the window its commands go to
  HMENU menu = nullptr;  // the loaded menu, owned by the bar
  std::vector<Key> keys;
  DWORD flags = 0;
  std::map<UINT, DWORD> overrides;  // key -> SHMBOF_* flags
  COLORREF background = RGB(24, 40, 72);
  // The key a tap went down on, or -1. It is separate from TBSTATE_PRESSED, which TB_PRESSBUTTON
  // sets and Paint does not look at.
  int pressed = -1;
};

// Kept in order of creation, so the newest bar is last.
std::vector<HWND>& Bars() {
  static std::vector<HWND> bars;
  return bars;
}

// Null for a window that is gone, for one that is not a menu bar, and for a bar still inside
// CreateWindowExW, whose state is attached only afterwards.
MenuBarState* StateOf(HWND bar) {
  user::Window* w = user::FindRaw(bar);
  return w ? dynamic_cast<MenuBarState*>(w->control.get()) : nullptr;
}

// Turns pixels at 96 dpi into device pixels: 26 becomes 52 at 192 dpi.
int Scale(int v) { return v * gdi::Geometry().dpi / 96; }

HFONT KeyFont() {
  // Made once and shared by all bars, so Paint must not delete it.
  static HFONT font = [] {
    LOGFONTW lf{};
    // Nine points rounded to the nearest pixel, 36 being half of 72: at 96 dpi, 900 / 72 gives 12.
    // The minus sign asks for character height, not cell height.
    lf.lfHeight = -(9 * gdi::Geometry().dpi + 36) / 72;
    lf.lfWeight = FW_BOLD;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// The two soft keys either side of the input-panel button; a Smartphone
// has none, and its keys share the bar.
RECT KeyRect(HWND bar, int index) {
  RECT r;
  GetClientRect(bar, &r);
  int sip = IsSmartphone() ? 0 : Scale(26);
  // At 96 dpi a bar 240 wide leaves 214 beside the gap, so the keys cover 0 to 107 and 133 to 240.
  // An odd pixel stays in the middle.
  int half = (r.right - sip) / 2;
  return index == 0 ? RECT{0, 0, half, r.bottom} : RECT{r.right - half, 0, r.right, r.bottom};
}

// Tests both key areas whether or not the bar has a key there; Press drops an index with no key
// behind it. A tap in the gap between them gives -1.
int KeyAt(HWND bar, POINT pt) {
  for (int i = 0; i < 2; ++i) {
    RECT r = KeyRect(bar, i);
    if (PtInRect(&r, pt)) return i;
  }
  return -1;
}

// A key by command id, or by position with TBIF_BYINDEX; -1 when none.
int Locate(const MenuBarState& s, WPARAM which, bool byIndex) {
  if (byIndex) return which < s.keys.size() ? static_cast<int>(which) : -1;
  for (size_t i = 0; i < s.keys.size(); ++i) {
    // Popup keys are passed over, as they start out sharing command 0; they are reached by
    // position. If two keys have the same command, the first one wins.
    if (!s.keys[i].popup && s.keys[i].command == static_cast<int>(which))
      return static_cast<int>(i);
  }
  return -1;
}

// A key's command, or its popup; a popup opened with the soft key (not a
// tap) shows its first item highlighted.
void Press(HWND bar, int index, bool byKey) {
  MenuBarState* s = StateOf(bar);
  if (!s || index < 0 || index >= static_cast<int>(s->keys.size())) return;
  // Key and owner are copied here, and nothing below reads the bar's state again, whatever happens
  // to the bar while a popup is up.
  const Key key = s->keys[index];
  HWND owner = s->owner;
  if ((key.state & TBSTATE_HIDDEN) || !(key.state & TBSTATE_ENABLED)) return;
  if (key.popup) {
    RECT r = KeyRect(bar, index);
    // The popup's bottom edge rests on the top of the bar, and its outer side lines up with the
    // key: left for key 0, right for the other.
    POINT at{index == 0 ? r.left : r.right, 0};
    ClientToScreen(bar, &at);
    user::TrackPopup(key.popup, (index == 0 ? TPM_LEFTALIGN : TPM_RIGHTALIGN) | TPM_BOTTOMALIGN,
                     at.x, at.y, owner, byKey);
    return;
  }
  PostMessageW(owner, WM_COMMAND, MAKEWPARAM(key.command, 0), 0);
}

// The two flags work independently. With no override only the focus window gets the key; with
// SHMBOF_NOTIFY alone both it and the owner do; with SHMBOF_NODEFAULT added only the owner does.
void BackKey(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam) {
  MenuBarState* s = StateOf(bar);
  if (!s) return;
  DWORD flags = s->overrides.count(VK_TBACK) ? s->overrides[VK_TBACK] : 0;
  HWND owner = s->owner;
  if (flags & SHMBOF_NOTIFY) {
    // SHSendBackToFocusWindow reads this bit from the low word to tell a release from a press.
    WORD modifiers = msg == WM_KEYUP ? MOD_KEYUP : 0;
    PostMessageW(owner, WM_HOTKEY, VK_TBACK, MAKELPARAM(modifiers, VK_TBACK));
  }
  if (!(flags & SHMBOF_NODEFAULT)) {
    if (HWND focus = GetFocus()) PostMessageW(focus, msg, wParam, lParam);
  }
}

void Paint(HWND bar, MenuBarState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  RECT r;
  GetClientRect(bar, &r);
  HBRUSH back = CreateSolidBrush(s.background);
  FillRect(dc, &r, back);
  DeleteObject(back);
  RECT line{r.left, r.top, r.right, r.top + 1};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
  SelectObject(dc, KeyFont());
  SetBkMode(dc, TRANSPARENT);
  // Two keys at most have a place on the screen. Those of a longer menu stay in the list and still
  // answer the tool-bar messages.
  for (int i = 0; i < 2 && i < static_cast<int>(s.keys.size()); ++i) {
    const Key& key = s.keys[i];
    if (key.state & TBSTATE_HIDDEN) continue;
    RECT k = KeyRect(bar, i);
    if (s.pressed == i) {
      RECT lit = k;
      InflateRect(&lit, -1, -2);
      FillRect(dc, &lit, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetTextColor(dc, (key.state & TBSTATE_ENABLED) ? RGB(255, 255, 255) : RGB(128, 128, 128));
    DrawTextW(dc, key.text.c_str(), static_cast<int>(key.text.size()), &k,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
  }
  EndPaint(bar, &ps);
}

// The failure values differ because TB_GETBUTTONINFOW returns the key's index, where 0 is a valid
// answer, so it fails with -1. TB_SETBUTTONINFOW returns TRUE or FALSE.
LRESULT ButtonInfo(HWND bar, MenuBarState& s, UINT msg, WPARAM wParam, TBBUTTONINFOW* info) {
  if (!info || info->cbSize < 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return msg == TB_GETBUTTONINFOW ? -1 : FALSE;
  }
  int i = Locate(s, wParam, (info->dwMask & TBIF_BYINDEX) != 0);
  if (i < 0) {
    SetLastError(ERROR_INVALID_INDEX);
    return msg == TB_GETBUTTONINFOW ? -1 : FALSE;
  }
  Key& key = s.keys[i];
  DWORD mask = info->dwMask;
  if (msg == TB_GETBUTTONINFOW) {
    if (mask & TBIF_COMMAND) info->idCommand = key.command;
    if (mask & TBIF_IMAGE) info->iImage = I_IMAGENONE;
    if (mask & TBIF_STATE) info->fsState = key.state;
    if (mask & TBIF_STYLE) info->fsStyle = key.popup ? TBSTYLE_DROPDOWN : TBSTYLE_BUTTON;
    if (mask & TBIF_LPARAM) info->lParam = key.value;
    if (mask & TBIF_SIZE) {
      RECT r = KeyRect(bar, i);
      info->cx = static_cast<WORD>(r.right - r.left);
    }
    if ((mask & TBIF_TEXT) && info->pszText)
      controls::CopyOut(key.text, info->pszText, info->cchText);
    return i;
  }
  // Command, state, value and text can be set; image, style and size bits in the mask are passed
  // over without an error.
  if (mask & TBIF_COMMAND) key.command = info->idCommand;
  if (mask & TBIF_STATE) key.state = info->fsState;
  if (mask & TBIF_LPARAM) key.value = info->lParam;
  if (mask & TBIF_TEXT) key.text = controls::TextOf(info->pszText);
  InvalidateRect(bar, nullptr, FALSE);
  return TRUE;
}

// Changes one state bit of a key by command id.
LRESULT SetStateBit(HWND bar, MenuBarState& s, WPARAM command, BYTE bit, bool on) {
  // Goes by command only, so a popup key gives FALSE here. Its state can be changed through
  // TB_SETBUTTONINFOW with TBIF_BYINDEX.
  int i = Locate(s, command, false);
  if (i < 0) return FALSE;
  BYTE& state = s.keys[i].state;
  state = on ? (state | bit) : (state & ~bit);
  InvalidateRect(bar, nullptr, FALSE);
  return TRUE;
}

LRESULT CALLBACK MenuBarProc(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam) {
  MenuBarState* s;
  {
    // The lock covers the lookup alone; the handlers below run without it and take it themselves
    // where they touch the shared list.
    UiGuard lock(UiLock());
    s = StateOf(bar);
  }
  // Messages sent during CreateWindowExW arrive before the state is attached and get the default
  // handling.
  if (!s) return DefWindowProcW(bar, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT:
      Paint(bar, *s);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so there is nothing to erase first.
      return 1;
    case WM_LBUTTONDOWN:
      s->pressed = KeyAt(bar, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      InvalidateRect(bar, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      int was = s->pressed;
      s->pressed = -1;
      InvalidateRect(bar, nullptr, FALSE);
      // A tap counts only when it is released over the key it began on, so sliding off cancels it.
      // The pressed mark is cleared before this, so the key is redrawn unlit either way.
      if (was >= 0 && was == KeyAt(bar, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
        Press(bar, was, false);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_TSOFT1 || wParam == VK_TSOFT2) {
        Press(bar, wParam == VK_TSOFT1 ? 0 : 1, true);
      } else if (wParam == VK_TBACK) {
        BackKey(bar, msg, wParam, lParam);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_TBACK) BackKey(bar, msg, wParam, lParam);
      return 0;
    case WM_DESTROY: {
      UiGuard lock(UiLock());
      auto& bars = Bars();
      bars.erase(std::remove(bars.begin(), bars.end(), bar), bars.end());
      // This also destroys the submenus that the popup keys point to.
      if (s->menu) DestroyMenu(s->menu);
      s->menu = nullptr;
      lock.unlock();
      // Posted and not done at once, since this window is still in the middle of being destroyed.
      RequestSync();
      return 0;
    }
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW:
      return ButtonInfo(bar, *s, msg, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(s->keys.size());
    case TB_COMMANDTOINDEX:
      return Locate(*s, wParam, false);
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (!out || wParam >= s->keys.size()) return FALSE;
      const Key& key = s->keys[wParam];
      *out = TBBUTTON{};
      out->iBitmap = I_IMAGENONE;
      out->idCommand = key.command;
      out->fsState = key.state;
      out->fsStyle = key.popup ? TBSTYLE_DROPDOWN : TBSTYLE_BUTTON;
      out->dwData = key.value;
      return TRUE;
    }
    case TB_HIDEBUTTON:
      return SetStateBit(bar, *s, wParam, TBSTATE_HIDDEN, LOWORD(lParam) != 0);
    case TB_ENABLEBUTTON:
      return SetStateBit(bar, *s, wParam, TBSTATE_ENABLED, LOWORD(lParam) != 0);
    case TB_CHECKBUTTON:
      return SetStateBit(bar, *s, wParam, TBSTATE_CHECKED, LOWORD(lParam) != 0);
    case TB_PRESSBUTTON:
      return SetStateBit(bar, *s, wParam, TBSTATE_PRESSED, LOWORD(lParam) != 0);
    case TB_ISBUTTONHIDDEN:
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED: {
      int i = Locate(*s, wParam, false);
      if (i < 0) return FALSE;
      BYTE bit = msg == TB_ISBUTTONHIDDEN    ? TBSTATE_HIDDEN
                 : msg == TB_ISBUTTONENABLED ? TBSTATE_ENABLED
                 : msg == TB_ISBUTTONCHECKED ? TBSTATE_CHECKED
                                             : TBSTATE_PRESSED;
      return (s->keys[i].state & bit) != 0;
    }
    case SHCMBM_GETMENU:
      return reinterpret_cast<LRESULT>(s->menu);
    case SHCMBM_GETSUBMENU: {
      for (const Key& key : s->keys) {
        if (key.popup && key.command == static_cast<int>(lParam)) {
          return reinterpret_cast<LRESULT>(key.popup);
        }
      }
      return 0;
    }
    case SHCMBM_OVERRIDEKEY: {
      DWORD mask = LOWORD(lParam), value = HIWORD(lParam);
      DWORD& flags = s->overrides[static_cast<UINT>(wParam)];
      // Only the bits named in mask change: flags 1 with mask 3 and value 2 become 2. A value of 0
      // under the same mask takes an override back.
      flags = (flags & ~mask) | (value & mask);
      return TRUE;
    }
    case SHCMBM_SETBKCOLOR:
      s->background = static_cast<COLORREF>(lParam);
      InvalidateRect(bar, nullptr, FALSE);
      return TRUE;
  }
  return DefWindowProcW(bar, msg, wParam, lParam);
}

// The soft keys and Back of the bar of the window in front.
HWND RouteKey(const MSG& m) {
  // Returns the bar that is to get the key, or null to let the message go its usual way.
  if (m.message != WM_KEYDOWN && m.message != WM_KEYUP) return nullptr;
  HWND bar = BarOf(user::LocalForeground());
  user::Window* w = user::FindRaw(bar);
  // A bar that is not on the screen takes no keys, even if its owner is in front.
  if (!w || !(w->style & WS_VISIBLE)) return nullptr;
  if (m.wParam == VK_TSOFT1 || m.wParam == VK_TSOFT2) return bar;
  if (m.wParam == VK_TBACK && IsSmartphone()) {
    if (MenuBarState* s = StateOf(bar)) {
      auto it = s->overrides.find(VK_TBACK);
      // An override that was set back to 0 counts as none.
      if (it != s->overrides.end() && it->second) return bar;
    }
  }
  return nullptr;
}

}  // namespace

// Searches from the newest, so a window's latest bar wins if it made several. SyncNow calls this
// with UiLock already held, so the lock must let its own thread take it again; the same goes for
// BarFlags.
HWND BarOf(HWND owner) {
  if (!owner) return nullptr;
  UiGuard lock(UiLock());
  auto& bars = Bars();
  for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
    MenuBarState* s = StateOf(*it);
    if (s && s->owner == owner) return *it;
  }
  return nullptr;
}

DWORD BarFlags(HWND bar) {
  UiGuard lock(UiLock());
  MenuBarState* s = StateOf(bar);
  return s ? s->flags : 0;
}

void KeepAboveBar(HWND owner) {
  if (!IsSmartphone() || !IsWindow(owner)) return;
  if (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) return;
  HWND bar = BarOf(owner);
  if (!bar || (BarFlags(bar) & SHCMBF_HIDDEN)) return;
  const auto& g = ce::gdi::Geometry();
  const int barTop = g.height - g.menubarHeight;
  RECT r{};
  GetWindowRect(owner, &r);
  // Left alone if it ends above the strip, or starts inside it and would have no height left. With
  // a 320 high screen and a 26 high bar, barTop is 294, and a window from 20 to 320 becomes 274
  // high.
  if (r.bottom <= barTop || r.top >= barTop) return;
  SetWindowPos(owner, nullptr, 0, 0, r.right - r.left, barTop - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RegisterMenuBarClass() {
  static std::once_flag once;
  // Install and SHCreateMenuBar both come here; the once flag keeps the key router from being
  // added twice.
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MenuBarProc;
    wc.lpszClassName = kMenuBarClass;
    user::RegisterSystemClass(wc);
    UiGuard lock(UiLock());
    user::KeyRouters().push_back(RouteKey);
  });
}

}  // namespace ce::aygshell

using namespace ce::aygshell;
using ce::user::UiGuard;
using ce::user::UiLock;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || info->cbSize < 36) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared before the checks that follow, so a caller sees no old handle when one of them fails.
  info->hwndMB = nullptr;
  HWND owner = info->hwndParent;
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Install();
  RegisterMenuBarClass();
  HMENU menu = nullptr;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    // nToolBarId names a menu resource here. If it cannot be loaded, no bar is made.
    menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId));
    if (!menu) return FALSE;
  }
  auto state = std::make_unique<MenuBarState>();
  state->owner = owner;
  state->menu = menu;
  state->flags = info->dwFlags;
  if (info->dwFlags & SHCMBF_COLORBK) state->background = info->clrBk;
  for (int i = 0, n = GetMenuItemCount(menu); menu && i < n; ++i) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_TYPE | MIIM_STATE;
    WCHAR text[128] = {};
    mi.dwTypeData = text;
    mi.cch = 128;
    // Separators and unreadable items make no key, so a key's index can be lower than the item's
    // position in the menu.
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi)) continue;
    if (mi.fType & MFT_SEPARATOR) continue;
    Key key;
    key.text = text;
    key.popup = mi.hSubMenu;
    key.command = key.popup ? 0 : static_cast<int>(mi.wID);
    key.value = key.popup ? reinterpret_cast<DWORD_PTR>(key.popup) : mi.wID;
    if (mi.fState & MFS_GRAYED) key.state &= ~TBSTATE_ENABLED;
    state->keys.push_back(key);
  }
  const auto& g = ce::gdi::Geometry();
  HWND bar = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, u"menu_worker", u"", WS_POPUP, 0,
                             g.height - g.menubarHeight, g.width, g.menubarHeight, owner, nullptr,
                             nullptr, nullptr);
  // Until the state is attached to a window nothing else frees the menu. After that, WM_DESTROY
  // does.
  if (!bar) {
    if (menu) DestroyMenu(menu);
    return FALSE;
  }
  {
    UiGuard lock(UiLock());
    if (ce::user::Window* w = ce::user::FindRaw(bar)) w->control = std::move(state);
    Bars().push_back(bar);
  }
  info->hwndMB = bar;
  KeepAboveBar(owner);
  // The bar is created without WS_VISIBLE. This shows it now if its owner is the visible window in
  // front and SHCMBF_HIDDEN is not set.
  SyncNow();
  return TRUE;
}

HWND SHFindMenuBar(HWND hwnd) { return BarOf(hwnd); }

namespace ce::uitest {

HWND ShownMenuBar() {
  UiGuard lock(UiLock());
  for (HWND bar : Bars()) {
    user::Window* w = user::FindRaw(bar);
    if (w && (w->style & WS_VISIBLE)) return bar;
  }
  return nullptr;
}

// Null stands for the bar now shown. The result is a copy, so it does not follow later changes to
// the keys.
std::vector<SoftKey> SoftKeys(HWND bar) {
  if (!bar) bar = ShownMenuBar();
  UiGuard lock(UiLock());
  MenuBarState* s = StateOf(bar);
  std::vector<SoftKey> out;
  if (!s) return out;
  for (const Key& key : s->keys) {
    SoftKey k;
    k.command = static_cast<UINT>(key.command);
    k.text = key.text;
    k.hidden = (key.state & TBSTATE_HIDDEN) != 0;
    k.enabled = (key.state & TBSTATE_ENABLED) != 0;
    k.popup = key.popup;
    k.value = key.value;
    out.push_back(k);
  }
  return out;
}

}  // namespace ce::uitest
