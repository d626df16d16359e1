// Menus: the items behind HMENU handles, and the popup being tracked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ce/user.h"

namespace ce::user {

struct MenuItem {
  UINT type = MFT_STRING;  // MFT_STRING, MFT_SEPARATOR, MFT_RADIOCHECK
  UINT state = 0;          // MFS_GRAYED, MFS_CHECKED
  UINT id = 0;
  HMENU sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Null for handles that name no menu.
std::shared_ptr<Menu> FindMenu(HMENU menu);

// The popup menu being tracked, for the shell and tests: its open levels
// (the root first) and the highlighted item of the innermost one.
struct TrackedMenu {
  HWND owner = nullptr;
  std::vector<HMENU> levels;
  std::vector<HWND> windows;
  int highlight = -1;
  UINT chosen = 0;
  bool done = false;
};
TrackedMenu* Tracking();
// Chooses an item by command id in the tracked menu, opening the submenus on
// its way (each gets WM_INITMENUPOPUP first); false when there is none.
bool ChooseTrackedItem(UINT id);
void CancelTracking();
// WM_CANCELMODE: a modal window takes over, so the open menu goes at once
// rather than when its loop runs again after that window.
void EndMenuMode();

// TrackPopupMenuEx; a menu opened with a key (a soft key) comes with its
// first item highlighted, so that Enter chooses it and the arrows go on
// from there.
BOOL TrackPopup(HMENU menu, UINT flags, int x, int y, HWND owner, bool byKey);

void RegisterMenuClass();

}  // namespace ce::user
