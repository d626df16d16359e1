/*
 * Gives the screens their common look and window handling: full-screen set-up, soft-key bar,
 * header strip, label colours, list area and focus. The functions keep no state of their own;
 * windows and objects they make are handed back to the caller, who keeps the bar handle to pass it
 * in at the next replacement.
 */
#include "Mirevo/screens/ScreenHelpers.h"

#include <algorithm>
#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "ce/aygshell.h"
#include "core/DeviceInfo.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "core/mvpath.h"
#include "ui/CeWnd.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

CeString FormatText(UINT id, const WCHAR* first, const WCHAR* second) {
  const CeString format = LoadText(id);
  std::u16string text;
  // A null text is replaced by an empty one, so the formatter never gets a null pointer.
  FormatString(text, format, first != nullptr ? first : u"", second != nullptr ? second : u"");
  return CeString(text.c_str());
}

RECT ScreenListRect(HWND dialog, int top, int bottom) {
  RECT client{};
  GetClientRect(dialog, &client);
  if (HWND bar = SHFindMenuBar(dialog)) {
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    POINT barTop{barRect.left, barRect.top};
    ScreenToClient(dialog, &barTop);
    // The list reaches the soft keys: a dialog that already ends above
    // them (a Smartphone's) would otherwise keep an empty strip.
    if (barTop.y > top) bottom = barTop.y;
  }
  // The last two fields are a width and a height, not edges: with top 20, bottom 180 and a bar
  // starting at client y 268, bottom becomes 268 and the height 248. A bottom above top gives 0
  // rather than a negative height.
  return RECT{client.left, top, client.right - client.left, std::max(0, bottom - top)};
}

void InitScreen(CeWnd& dialog) {
  InitFullScreenDialog(dialog.GetHwnd());
  dialog.ModifyStyle(0, kScreenStyleBit, 1);
}

HWND ReplaceSoftKeyBar(HWND dialog, HWND current, UINT menuId, bool overrideBack) {
  // The old bar goes first, so the dialog never has two; IsWindow covers a handle whose window is
  // already gone.
  if (current != nullptr && IsWindow(current)) DestroyWindow(current);
  HWND bar = CreateSoftKeyBar(dialog, menuId);
  if (bar != nullptr && overrideBack && IsSmartphone()) OverrideBackKey(bar);
  return bar;
}

HBRUSH ScreenColours(UINT msg, WPARAM wParam) {
  if (msg != WM_CTLCOLORDLG && msg != WM_CTLCOLORSTATIC) return nullptr;
  HDC hdc = reinterpret_cast<HDC>(wParam);
  SetTextColor(hdc, kScreenTextColour);
  SetBkColor(hdc, RGB(0, 0, 0));
  SetBkMode(hdc, OPAQUE);
  // A stock brush, which nobody has to delete.
  return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

void FocusField(HWND dialog, int controlId) {
  if (HWND field = GetDlgItem(dialog, controlId)) {
    // TRUE says that wParam is a window handle and not a direction. Going through the dialog also
    // keeps its default button in step, which SetFocus alone would not.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
  }
}

// The low word holds the modifier keys, which are ignored here.
bool IsBackHotKey(LPARAM lParam) { return HIWORD(lParam) == VK_TBACK; }

void LogUsage(const char* screen, const char* action, const char* item, const char* detail,
              const char* outcome) {
  UserActivityLog(screen, action, item, detail, outcome);
}

NavBar* AttachHeaderStrip(HWND dialog, int placeholderId, const WCHAR* title, int width) {
  auto* strip = new NavBar(IDB_SCREEN_HEADER_ICON, title, false);
  HWND placeholder = GetDlgItem(dialog, placeholderId);
  if (placeholder != nullptr) {
    strip->SubclassWindow(placeholder);
    MoveWindow(placeholder, 0, 0, width, kHeaderHeight, TRUE);
  }
  // Without a placeholder the strip comes back attached to no window, and the caller still has to
  // delete it.
  return strip;
}

CeString DataFolder() {
  try {
    std::u16string folder;
    mvpath().GetDataDir(folder);
    return CeString(folder.c_str());
  } catch (const MVException&) {
    return CeString();
  }
}
