// The message-handler half of every window and dialog object: the message
// being processed and one virtual handler per message the system's windows
// react to.
//
// The cracker (ProcessMessage) clears the handled flag, calls the handler of
// the message, and a handler that processes the message sets the flag. A
// message left unhandled goes on to DefaultProc. Only OnCommand, OnNotify,
// OnEraseBkgnd and OnMessage give the message's result; every other handled
// message answers 0. The 16-bit halves of lParam arrive zero-extended, so a
// point left of the window's origin arrives as a large positive x.
#pragma once

#include "ce/commctrl.h"
#include "ce/windows.h"

class CeMessageHandler {
 public:
  CeMessageHandler() = default;
  CeMessageHandler(const CeMessageHandler&) = delete;
  CeMessageHandler& operator=(const CeMessageHandler&) = delete;
  virtual ~CeMessageHandler() = default;

  // The default processing of the recorded message.
  virtual LRESULT DefaultProc() = 0;
  virtual LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled);

  virtual void OnChar(WPARAM ch, UINT repeat, UINT flags, bool* handled) {}
  virtual void OnClose(bool* handled) {}
  virtual LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) { return 1; }
  virtual LRESULT OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) { return 1; }
  virtual LRESULT OnNotify(int id, NMHDR* header, bool* handled) { return 1; }
  virtual void OnDestroy(bool* handled) {}
  virtual void OnEnable(WPARAM enabled, bool* handled) {}
  virtual LRESULT OnEraseBkgnd(HDC hdc, bool* handled) { return 0; }
  virtual void OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {}
  virtual void OnKeyUp(WPARAM vk, UINT repeat, UINT flags, bool* handled) {}
  virtual void OnLButtonDblClk(WPARAM keys, int x, int y, bool* handled) {}
  virtual void OnLButtonDown(WPARAM keys, int x, int y, bool* handled) {}
  virtual void OnLButtonUp(WPARAM keys, int x, int y, bool* handled) {}
  virtual void OnMouseMove(WPARAM keys, int x, int y, bool* handled) {}
  virtual void OnMove(int x, int y, bool* handled) {}
  virtual void OnPaint(bool* handled) {}
  virtual void OnShowWindow(WPARAM shown, LPARAM status, bool* handled) {}
  virtual void OnSize(WPARAM type, int width, int height, bool* handled) {}
  virtual void OnTimer(UINT_PTR id, bool* handled) {}
  virtual void OnSettingChange(UINT flag, LPARAM lParam, bool* handled) {}
  // Every message without a handler of its own.
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) { return 0; }
  // The object was bound to its window / has been unbound after WM_DESTROY.
  virtual void OnAttach(HWND hwnd) {}
  virtual void OnFinalMessage(HWND hwnd) {}

 protected:
  // Written before each message is dispatched; what DefaultProc passes on.
  void RecordMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    m_msgHwnd = hwnd;
    m_msg = msg;
    m_wParam = wParam;
    m_lParam = lParam;
  }

  WNDPROC m_savedProc = nullptr;  // set when the object subclasses a window
  HWND m_msgHwnd = nullptr;
  UINT m_msg = 0;
  WPARAM m_wParam = 0;
  LPARAM m_lParam = 0;
};
