// The window system's link to the windows of the device's other programs.
//
// Top-level windows, the foreground window and messages between programs go
// through the device server. Without it (tests of one process, or no
// device) every call answers for this process alone.
#pragma once

#include <memory>

#include "ce/user.h"

namespace ce::user {

class RemoteWindows {
 public:
  virtual ~RemoteWindows() = default;
  // A window of another program: bring it (and, with `withOwned`, the window
  // last active over it) to the front.
  virtual bool SetForeground(HWND hwnd, bool withOwned) = 0;
  // The device's foreground window; false when unknown.
  virtual bool Foreground(HWND* hwnd) = 0;
  // This program's window `hwnd` became the foreground window.
  virtual void ForegroundTaken(HWND hwnd) = 0;
  // The first top-level window of any program, topmost first, with that
  // class and (when given) title; hidden windows count.
  virtual HWND Find(LPCWSTR className, LPCWSTR title) = 0;
  // Integer messages to another program's window. Send blocks until that
  // program's window procedure has answered.
  virtual bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // One of this program's top-level windows changed (or went), or came to
  // the top of the z-order.
  virtual void TopLevelChanged(HWND hwnd) = 0;
  virtual void Raised(HWND hwnd) = 0;
};

void SetRemoteWindows(std::shared_ptr<RemoteWindows> remote);
std::shared_ptr<RemoteWindows> Remote();

bool RemoteSetForeground(HWND hwnd, bool withOwned);
bool RemoteForeground(HWND* hwnd);

// Messages from another program, delivered by the cross-process side from
// any thread: a send runs on the window's thread inside its message loop
// and returns the procedure's result.
bool DeliverFromRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool send,
                       LRESULT* result);

}  // namespace ce::user
