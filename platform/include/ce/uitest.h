// Driving and reading the user interface from tests.
//
// Everything here acts on this program's windows as the device's input
// would: taps and keys go through the message queue to whichever loop runs
// (modal ones included). Calls are made on the thread that owns the windows,
// or from an idle step (WhenIdle) while a loop of that thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ce/user.h"

namespace ce::uitest {

// Time. The virtual clock drives timers (and, with the time API's test
// clock, GetTickCount and Sleep on the UI thread); it moves only when told.
void UseVirtualClock(bool on = true);
void AdvanceClock(uint32_t ms);

// Loops. PumpMessages dispatches everything waiting on this thread (posted
// and sent messages, input, paints, due timers) and returns when nothing is
// left. WhenIdle queues a step that runs the next time a message loop of the
// calling thread would wait; steps run in order, one per wait.
void PumpMessages();
void WhenIdle(std::function<void()> step);
void ClearIdleSteps();
size_t PendingIdleSteps();

// Input, in screen coordinates.
void Tap(int x, int y);
void TapWindow(HWND hwnd, int x, int y);  // client coordinates of hwnd
void PressKey(UINT vk);                   // down then up
void KeyDown(UINT vk);
void KeyUp(UINT vk);
void TypeText(std::u16string_view text);  // WM_CHAR messages
void PressSoftKey(int index);             // 0 left (F1), 1 right (F2)

// Windows
struct WindowInfo {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // screen coordinates
  bool visible = false;
  bool enabled = false;
  bool focused = false;
  int id = 0;
  int depth = 0;  // 0 for top-level windows
};
// Every window of the program, top-level ones in z-order (topmost first),
// each followed by its children.
std::vector<WindowInfo> ListWindows();
std::optional<WindowInfo> Describe(HWND hwnd);
// The first window (any depth) with that class and, when given, text.
HWND FindWindowByClass(std::u16string_view className, const WCHAR* text = nullptr);
std::u16string TextOf(HWND hwnd);
// WM_PAINT messages the window has had.
int PaintCount(HWND hwnd);
// Clipping steps the window system has done on visible regions so far (each
// region worked out, each rectangle cut from one): what painting costs.
size_t ClipSteps();
bool WaitCursorShown();

// Menus
struct MenuEntry {
  UINT id = 0;
  std::u16string text;
  bool grayed = false;
  bool checked = false;
  bool separator = false;
  std::vector<MenuEntry> popup;
};
std::vector<MenuEntry> ReadMenu(HMENU menu);
// The popup menu being tracked (TrackPopupMenu), its root level.
bool MenuOpen();
std::vector<MenuEntry> OpenMenu();
// Chooses an item of the tracked popup by command id; submenus on its way
// open first (with WM_INITMENUPOPUP).
bool ChooseMenuItem(UINT id);
void CancelMenu();

// Message boxes
struct MessageBoxInfo {
  HWND hwnd = nullptr;
  std::u16string caption;
  std::u16string text;
  UINT type = 0;
};
std::vector<MessageBoxInfo> MessageBoxes();  // innermost last
// Presses a button (IDOK, IDYES, ...) of the innermost box.
bool AnswerMessageBox(int id);

// The screen. Pixels are read in the program's coordinates; pictures are of
// the device's screen, larger for a program run pixel-doubled (see
// sysinfo/ProgramScreen.h).
bool SaveScreen(const std::string& hostPath);
COLORREF ScreenPixel(int x, int y);
// Device pixels that differ from a stored PNG of the same size; -1 when the
// file cannot be read or its size differs.
long CompareScreenWithPng(const std::string& hostPath, const RECT* area = nullptr);

}  // namespace ce::uitest
