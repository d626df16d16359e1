// Requests other programs make of a program's user interface: the device
// tool's "ui" and "screenshot" commands, and tests that span programs.
//
// A request is a message sent across programs to one of the program's
// top-level windows (the foreground one, usually): kUiRequestMessage with
// the command as text in the message's data; the answer comes back as text.
// The program serves it inside whichever message loop it runs, modal loops
// included. Positions are the device screen's pixels, as the screenshot
// shows them, also for a program run pixel-doubled. Commands:
//   screenshot <host path>   saves the program's screen as PNG
//   list                     one line per window: handle, class, "text",
//                            style, rectangle, visible, enabled, focused, depth
//   tap <x> <y>              a tap at screen coordinates
//   key <vk>                 a key pressed and released (decimal or 0x..)
//   softkey <0|1>            the left or right soft key
//   softkeys                 the keys of the soft-key bar on screen: index,
//                            command, "text", popup, hidden, disabled
//   type <text>              characters typed
//   choose <id>              an item of the popup menu that is open
//   answer <id>              a button of the innermost message box
//   ok                       the taskbar's "ok" of a full-screen dialog
//   close                    WM_CLOSE to the foreground window
//   cursor                   "wait" or "none"
//   boxes                    the message boxes up: caption and text
//   items                    the list views on screen: handle, item count
//                            and each item's text, quoted
// Answers start with "ok" or "error".
#pragma once

#include <string>

#include "ce/types.h"
#include "crt/Utf16.h"
#include "kernel/WindowBroker.h"

namespace ce::shell {

constexpr UINT kUiRequestMessage = 0xBF01;

// In the program: answers one request (on a thread that runs its windows).
std::string ServeUiRequest(const std::string& command);

// From another program (the device tool): sends a request to the program
// whose window is in front, or to the one with a top-level window of
// `windowClass`, and gives its answer; false with a reason in `answer` when
// no program could be asked.
inline bool AskUi(const std::string& windowClass, const std::string& request, std::string& answer) {
  HWND target = nullptr;
  if (windowClass.empty()) {
    target = kernel::GetForegroundTopLevelWindow();
  } else {
    std::u16string cls = crt::ToUtf16(windowClass);
    target = kernel::FindTopLevelWindow(cls.c_str(), nullptr);
  }
  if (!target) {
    answer = "no program with a window is running on this device";
    return false;
  }
  LRESULT result = 0;
  if (!kernel::SendCrossProcessMessage(target, kUiRequestMessage, 0, 0, 10000, &result, request,
                                       &answer)) {
    answer = "the program did not answer";
    return false;
  }
  return true;
}

}  // namespace ce::shell
