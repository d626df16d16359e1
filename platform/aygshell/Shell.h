// The shell's own state behind the AYGSHELL calls: the soft-key bars, what
// each window asked to hide while it is in front, and the input panel.
#pragma once

#include <string>
#include <vector>

#include "ce/aygshell.h"

namespace ce::aygshell {

// Hooks the shell onto the window system (once): the observers that keep
// the bars, the taskbar and the input-panel button in step with the
// foreground window, and the key router for the soft keys and Back.
void Install();

// Brings what the shell shows in line with the foreground window now (on a
// thread with windows), or soon (posted, from anywhere).
void SyncNow();
void RequestSync();

// Whether a dialog hid its Done button (SHDoneButton): the taskbar then
// offers it no "ok".
bool DoneButtonHidden(HWND dialog);

// Whether the device profile makes this a Smartphone.
bool IsSmartphone();

// The bar of a window, or null; the SHCMBF_* flags a bar was made with.
HWND BarOf(HWND owner);
DWORD BarFlags(HWND bar);
// On a Smartphone the bar does not lie over its window: a top-level window
// reaching into the bar's strip is made to end above it. Nothing elsewhere.
void KeepAboveBar(HWND owner);
// Registers the soft-key bar's window class (once).
void RegisterMenuBarClass();

// The AYGSHELL library for LoadLibraryW and GetProcAddress (once).
void RegisterLibrary();

}  // namespace ce::aygshell
