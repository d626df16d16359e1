// The shell's windows on the screen of every program with a user interface.
#pragma once

#include <string>

#include "ce/user.h"

namespace ce::shell {

// Hooks the shell onto the window system; the taskbar and, on a Pocket PC,
// the input-panel button ("MS_SIPBUTTON", with one child) appear with the
// program's first window.
void InstallChrome();

HWND Taskbar();
HWND InputPanelButton();
std::u16string TitleOf(HWND hwnd);

// The taskbar's "ok" of the foreground full-screen dialog: WM_COMMAND(IDOK,
// 0) to it. False when no such dialog is in front.
bool PressTitleOk();

}  // namespace ce::shell
