// Small utilities for the soft-key bars and their menus.
#pragma once

#include "ce/windows.h"

// Replaces the item at position by a plain item (newId, text); the
// platform's answer.
BOOL ReplaceMenuItem(HMENU menu, const WCHAR* text, UINT position, UINT newId);
// Sets the label of the soft key with that command; MVException 63 with the
// last error when the bar has no such key.
void SetMenuBarButtonText(HWND menuBar, const WCHAR* text, UINT commandId);
// The position of the item with that command among the menu's own items; -1.
int FindMenuItemPos(HMENU menu, UINT commandId);
// The position of the first item whose submenu holds the command; -1.
int FindSubMenuPos(HMENU menu, UINT commandId);

// A soft-key bar for owner made from the menu resource menuId of the
// application instance (menuId 0: an empty bar); null when it cannot be made.
HWND CreateSoftKeyBar(HWND owner, UINT menuId);
// Makes the smartphone's Back key reach owner as WM_HOTKEY.
void OverrideBackKey(HWND menuBar);
// Full-screen dialog set-up.
void InitFullScreenDialog(HWND dialog);
