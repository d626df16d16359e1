// The device's top-level windows across programs, for the UI layer.
//
// The device server keeps one table of every program's top-level windows
// (class, title, owner, visibility) in z-order, the foreground window, and
// carries messages between programs. The UI layer runs windows in-process;
// it tells the broker about its top-level windows and asks it about the
// other programs' ones.
//
// Window handles. HWND values are 32-bit (the product casts them to ULONG
// and back) with the two low bits clear (SetForegroundWindow(h | 1) uses
// bit 0). Every program makes all its window handles, top-level and child,
// with MakeWindowHandle(n) for n = 1, 2, ...: bits 24 to 30 hold the
// program's window slot from the server, so handles are unique on the
// device and the server can tell which program a window belongs to. A
// program without a device (or whose server cannot be reached) still gets
// handles, from a slot derived from its process id.
//
// Messages between programs. SendCrossProcessMessage blocks until the
// owning program's handler returns (or the time-out passes, or that program
// ends); PostCrossProcessMessage returns at once. They are meant for windows
// of *other* programs: the UI layer delivers messages to its own windows
// itself. In the owning program, the UI layer installs one handler with
// SetCrossProcessMessageHandler and calls PumpCrossProcessMessages() from
// every message loop it runs, modal loops included; the handler runs there,
// on that thread. CrossProcessMessageFd() becomes readable when something
// waits to be pumped, so a loop that blocks can poll it with its other
// sources. A program that never pumps leaves senders blocked until their
// time-out, as a hung program does on the device.
//
// SetForegroundTopLevelWindow on another program's window also delivers a
// kForeground message to that program (withOwnedWindows in wParam), which
// activates the window on its side; the broker only records and raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::kernel {

// A handle of this program for window number `number` (1 to 0x3FFFFF).
HWND MakeWindowHandle(DWORD number);
// The window slot bits of this program (handle >> 24).
DWORD WindowHandleSlot();

struct TopLevelWindow {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  DWORD processId = 0;  // filled in by the broker
  DWORD threadId = 0;   // the thread that runs the window
  std::u16string className;
  std::u16string title;
  bool visible = false;
};

// Adds a top-level window of this program, on top of the z-order. The
// handle must come from MakeWindowHandle. False with the last error set
// (ERROR_INVALID_WINDOW_HANDLE, ERROR_ALREADY_EXISTS, or a server error).
bool RegisterTopLevelWindow(const TopLevelWindow& window);
// Changes the title, owner, thread and visibility of one of this program's
// windows; its place in the z-order stays. A window made invisible stops
// being the foreground window.
bool UpdateTopLevelWindow(const TopLevelWindow& window);
bool UnregisterTopLevelWindow(HWND hwnd);
// Moves one of this program's windows to the top of the z-order.
bool RaiseTopLevelWindow(HWND hwnd);

// The first window in z-order (top first) whose class and title are
// exactly the ones given; null matches any. Null when none matches.
HWND FindTopLevelWindow(const WCHAR* className, const WCHAR* title);
// Every program's top-level windows, top of the z-order first.
bool ListTopLevelWindows(std::vector<TopLevelWindow>& out);

// Makes a window (of any program) the foreground window and raises it.
// When the foreground window goes away, its owner becomes the foreground
// window, else the topmost visible one.
bool SetForegroundTopLevelWindow(HWND hwnd, bool withOwnedWindows);
HWND GetForegroundTopLevelWindow();

struct CrossProcessMessage {
  enum class Kind { kSent, kPosted, kForeground };
  Kind kind = Kind::kPosted;
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::string data;  // optional bytes that came with it
};

// Sends and waits for the result (INFINITE waits for ever). False with
// ERROR_INVALID_WINDOW_HANDLE (no such window, or its program ended before
// answering) or ERROR_TIMEOUT. `data` goes with the message; `replyData`
// receives what the handler gave back.
bool SendCrossProcessMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             DWORD milliseconds, LRESULT* result, const std::string& data = {},
                             std::string* replyData = nullptr);
bool PostCrossProcessMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             const std::string& data = {});

// Runs in the owning program for each message; what it returns (and puts
// in *replyData) goes back to a sender. Posted and foreground messages get
// no reply.
using CrossProcessHandler =
    std::function<LRESULT(const CrossProcessMessage& message, std::string* replyData)>;
void SetCrossProcessMessageHandler(CrossProcessHandler handler);

// Readable while messages wait; -1 without a device.
int CrossProcessMessageFd();
// Handles every message that has arrived, without waiting. Returns how many.
// Messages that arrive while no handler is installed are answered with 0.
int PumpCrossProcessMessages();

}  // namespace ce::kernel
