// The Pocket PC shell: full-screen dialogs, the soft-key menu bar, the
// Back key, full-screen windows, the input panel and picture loading.
//
// The functions are also exported by ordinal from the device's
// "aygshell.dll" (LoadLibraryW + GetProcAddress): 21 (nothing to do), 34
// SHCreateMenuBar, 56 SHInitDialog, 64 SHLoadImageResource, 65 SHFullScreen,
// 75 SHLoadImageFile, 97 SHSendBackToFocusWindow, 188 SHFindMenuBar.
//
// The soft-key bar, as this device makes it:
// - A window of the class "menu_worker" along the bottom of the screen,
//   owned by the window it was made for and destroyed with it. The device
//   shows one bar at a time: the bar of the foreground window; the bars of
//   other windows are hidden (also while their window is hidden).
// - Made from a menu resource, each top-level item is a soft key, the first
//   the left one (F1), the second the right one (F2); the input-panel button
//   sits between them. A plain item sends WM_COMMAND(MAKEWPARAM(id, 0), 0)
//   to the bar's window (posted); a popup item opens its popup menu above
//   the key (WM_INITMENUPOPUP first) and the chosen entry is sent the same
//   way. A key of a popup item has the command id 0.
// - Each key carries a non-zero application value (TBIF_LPARAM): the item's
//   command id, or the popup's menu handle. The bar answers TB_GETBUTTONINFO,
//   TB_SETBUTTONINFO, TB_HIDEBUTTON, TB_ENABLEBUTTON, TB_ISBUTTON*,
//   TB_BUTTONCOUNT, TB_COMMANDTOINDEX and TB_GETBUTTON by command id or (with
//   TBIF_BYINDEX) by position, and SHCMBM_GETMENU, SHCMBM_GETSUBMENU,
//   SHCMBM_OVERRIDEKEY and SHCMBM_SETBKCOLOR.
// - On a Smartphone (the device profile's platform type) the Back key
//   (VK_TBACK) reaches a bar whose window overrode it (SHCMBM_OVERRIDEKEY):
//   with SHMBOF_NOTIFY the window gets WM_HOTKEY (posted) with lParam =
//   MAKELPARAM(modifiers, VK_TBACK), MOD_KEYUP added on release; without
//   SHMBOF_NODEFAULT the key also goes on to the focus window. On a Pocket PC
//   the override is kept but the key is the dialog's Escape (IDCANCEL).
// - On a Smartphone a window's bar never covers it: a top-level window (or a
//   full-screen dialog) that reaches into the bar's strip ends above it once
//   it has a bar. On a Pocket PC the bar lies over the window's bottom.
#pragma once

#include "ce/commctrl.h"
#include "ce/types.h"
#include "ce/user.h"

// ---- Soft-key menu bar -------------------------------------------------

struct SHMENUBARINFO {
  DWORD cbSize;  // at least 36, the size of the device's record
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
};
using PSHMENUBARINFO = SHMENUBARINFO*;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

#define SHCMBM_SETSUBMENU (WM_USER + 400)
#define SHCMBM_GETSUBMENU (WM_USER + 401)
#define SHCMBM_GETMENU (WM_USER + 402)
#define SHCMBM_OVERRIDEKEY (WM_USER + 403)
#define SHCMBM_SETBKCOLOR (WM_USER + 406)

#define SHMBOF_NODEFAULT 0x00000001
#define SHMBOF_NOTIFY 0x00000002

// The bar window in hwndMB; FALSE (and no bar) when the menu cannot be
// loaded or the window is not one.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar of a window, or null.
HWND SHFindMenuBar(HWND hwnd);

// Hands a Back key that came as WM_HOTKEY to the focus window as VK_BACK (an
// edit field then deletes a character); nothing for other messages.
void SHSendBackToFocusWindow(UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Dialogs -----------------------------------------------------------

struct SHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
};
using PSHINITDLGINFO = SHINITDLGINFO*;

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020

// A full-screen dialog loses its caption and border and covers the area
// below the taskbar to the bottom of the screen, where its soft-key bar
// lies over it.
BOOL SHInitDialog(PSHINITDLGINFO info);

#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
#define SHDB_SHOWCANCEL 0x0004
BOOL SHDoneButton(HWND hwnd, DWORD state);

// ---- Full screen and the input panel -----------------------------------

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020

// The taskbar and the input-panel button hide while that window is in front.
BOOL SHFullScreen(HWND hwnd, DWORD state);

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG };
BOOL SHSipPreference(HWND hwnd, SIPSTATE state);

#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
#define SIP_STATUS_UNAVAILABLE 0
#define SIP_STATUS_AVAILABLE 1

struct SIPINFO {
  DWORD cbSize;
  DWORD fdwFlags;
  RECT rcVisibleDesktop;
  RECT rcSipRect;
  DWORD dwImDataSize;
  void* pvImData;
};

BOOL SipShowIM(DWORD flags);
DWORD SipStatus();
BOOL SipGetInfo(SIPINFO* info);

// ---- Pictures ----------------------------------------------------------

// A GIF, PNG, JPEG or BMP file (a device path) or picture resource as an
// opaque bitmap the caller deletes; fully transparent pixels become green
// (0x00FF00). Null when it cannot be read.
HBITMAP SHLoadImageFile(LPCWSTR path);
HBITMAP SHLoadImageResource(HINSTANCE instance, UINT id);
