// Reading the shell from tests: the soft-key bar on screen and its keys,
// the input panel and a dialog's Done button. (Keys are pressed with
// ce::uitest::PressSoftKey; popups are chosen with ChooseMenuItem.)
#pragma once

#include <string>
#include <vector>

#include "ce/aygshell.h"

namespace ce::uitest {

struct SoftKey {
  UINT command = 0;  // 0 for a key that opens a popup
  std::u16string text;
  bool hidden = false;
  bool enabled = true;
  HMENU popup = nullptr;
  DWORD_PTR value = 0;  // the application value (TBIF_LPARAM)
};

// The bar on screen: the foreground window's, when it has one.
HWND ShownMenuBar();
// The keys of a bar (the one on screen by default), left to right.
std::vector<SoftKey> SoftKeys(HWND bar = nullptr);

bool InputPanelUp();
// Whether the taskbar may offer the dialog its "ok" (not hidden with
// SHDoneButton).
bool DoneButtonShown(HWND dialog);

}  // namespace ce::uitest
