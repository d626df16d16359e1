// Small pieces the account, sync and settings screens share: the full-screen
// set-up with its soft-key bar, the light-grey-on-black colours of the
// template dialogs, the product's texts by string id, and the screens' usage
// lines.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"

class CeWnd;
class NavBar;

// The text colour of the template dialogs' labels.
constexpr COLORREF kScreenTextColour = RGB(0xCC, 0xCC, 0xCC);
// The window style bit every screen adds after its full-screen set-up.
constexpr DWORD kScreenStyleBit = 0x00010000;

// A string of the table formatted with one or two texts.
CeString FormatText(UINT id, const WCHAR* first, const WCHAR* second = nullptr);

// The set-up every screen makes when it starts: full screen, then the style
// bit.
void InitScreen(CeWnd& dialog);
// Replaces the dialog's soft-key bar (an earlier one is destroyed first) with
// the menu menuId (0: an empty bar); on a Smartphone the Back key then
// reaches the dialog as WM_HOTKEY when overrideBack is set. Null when no bar
// could be made.
HWND ReplaceSoftKeyBar(HWND dialog, HWND current, UINT menuId, bool overrideBack);

// The height of the screens' header strip.
constexpr int kHeaderHeight = 20;

// A list of a screen from top down to bottom (client coordinates), as the
// list wrappers take it ({x, y, width, height}), ending where the soft-key
// bar starts (a full-screen dialog reaches under its bar); at bottom when
// the dialog has no bar.
RECT ScreenListRect(HWND dialog, int top, int bottom);

// A header strip with the screens' root icon and title, drawn in the place
// of the dialog's placeholder static, which is moved to the top left, width
// pixels wide; the caller owns the strip.
NavBar* AttachHeaderStrip(HWND dialog, int placeholderId, const WCHAR* title, int width);

// The data folder; empty when the product's folders cannot be found.
CeString DataFolder();

// WM_CTLCOLORDLG and WM_CTLCOLORSTATIC: light grey text on an opaque black
// background; the brush to answer, or null for the other messages.
HBRUSH ScreenColours(UINT msg, WPARAM wParam);

// Gives a refused field the focus as a key would move it there: an edit's
// text is selected, so that what is typed next replaces it.
void FocusField(HWND dialog, int controlId);

// Whether a WM_HOTKEY carries the Back key (in the high word of lParam).
bool IsBackHotKey(LPARAM lParam);

// One usage line; null fields are written empty.
void LogUsage(const char* screen, const char* action = "", const char* item = "",
              const char* detail = "", const char* outcome = "");
