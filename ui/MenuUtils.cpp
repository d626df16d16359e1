/*
 * Edits menus and soft-key bars through platform calls and sets up bars and full-screen dialogs.
 * The functions keep no state: each works on the handle it is given. Failure comes back as FALSE,
 * -1 or null, except that SetMenuBarButtonText throws. FindSubMenuPos relies on FindMenuItemPos to
 * look inside each submenu.
 */
#include "ui/MenuUtils.h"

#include "ce/aygshell.h"
#include "ce/commctrl.h"
#include "ce/crt.h"
#include "core/MVException.h"
#include "ui/CeModule.h"

BOOL ReplaceMenuItem(HMENU menu, const WCHAR* text, UINT position, UINT newId) {
  // After the deletion the following items move up by one, so inserting at the same position puts
  // the new item where the old one was.
  BOOL result = DeleteMenu(menu, position, MF_BYPOSITION);
  if (result) result = InsertMenuW(menu, position, MF_BYPOSITION, newId, text);
  return result;
}

void SetMenuBarButtonText(HWND menuBar, const WCHAR* text, UINT commandId) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_TEXT;
  info.pszText = const_cast<WCHAR*>(text);
  info.cchText = text != nullptr ? static_cast<int>(wcslen(text)) : 0;
  if (SendMessageW(menuBar, TB_SETBUTTONINFO, commandId, reinterpret_cast<LPARAM>(&info)) == 0) {
    throw MVException(MVERR_MENU_TEXT, static_cast<LONG>(GetLastError()));
  }
}

int FindMenuItemPos(HMENU menu, UINT commandId) {
  for (UINT position = 0;; ++position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID;
    // The menu's length is not asked for: the first position past the end makes this call fail and
    // ends the search.
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return -1;
    if (info.wID == commandId) return static_cast<int>(position);
  }
}

int FindSubMenuPos(HMENU menu, UINT commandId) {
  for (UINT position = 0;; ++position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID | MIIM_SUBMENU;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return -1;
    // Only the direct items of each submenu are searched, so a command nested one level deeper is
    // not found.
    if (info.hSubMenu != nullptr && FindMenuItemPos(info.hSubMenu, commandId) >= 0) {
      return static_cast<int>(position);
    }
  }
}

HWND CreateSoftKeyBar(HWND owner, UINT menuId) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof(info);
  info.hwndParent = owner;
  if (menuId >= 1) {
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = menuId;
  } else {
    info.dwFlags = SHCMBF_EMPTYBAR;
    info.nToolBarId = 0;
  }
  info.hInstRes = GetAppInstance();
  if (!SHCreateMenuBar(&info)) return nullptr;
  return info.hwndMB;
}

void OverrideBackKey(HWND menuBar) {
  // The low word says which flags to change and the high word gives their values, so both carry
  // the same two flags.
  SendMessageW(menuBar, SHCMBM_OVERRIDEKEY, VK_TBACK,
               MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

void InitFullScreenDialog(HWND dialog) {
  SHINITDLGINFO info{};
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  SHInitDialog(&info);
}
