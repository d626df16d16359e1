/*
 * Turns a raw window message into typed arguments and one virtual call. The dialog and window
 * classes call it from their dispatch code and read the handled flag afterwards: a set flag means
 * the result stands, a clear one leaves the message to default processing. Messages without a case
 * of their own go whole to OnMessage.
 */
#include "ui/CeMessageHandler.h"

LRESULT CeMessageHandler::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = false;
  // Both halves are split off once, whatever the message means by them. A tap with lParam
  // 0x0028000A gives low 10 and high 40, that is x 10 and y 40; for a held key, 0x40000001 gives
  // repeat 1 and flags 0x4000. An x of -1 arrives as 65535.
  const UINT low = LOWORD(lParam);
  const UINT high = HIWORD(lParam);
  switch (msg) {
    case WM_CHAR:
      OnChar(wParam, low, high, handled);
      return 0;
    case WM_CLOSE:
      OnClose(handled);
      return 0;
    case WM_CREATE:
      OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam), handled);
      return 0;
    case WM_COMMAND:
      return OnCommand(wParam, lParam, handled);
    case WM_NOTIFY:
      return OnNotify(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), handled);
    case WM_DESTROY:
      OnDestroy(handled);
      return 0;
    case WM_ENABLE:
      OnEnable(wParam, handled);
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<HDC>(wParam), handled);
    case WM_KEYDOWN:
      OnKeyDown(wParam, low, high, handled);
      return 0;
    case WM_KEYUP:
      OnKeyUp(wParam, low, high, handled);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(wParam, static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(wParam, static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(wParam, static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_MOVE:
      OnMove(static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_PAINT:
      OnPaint(handled);
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(wParam, lParam, handled);
      return 0;
    case WM_SIZE:
      OnSize(wParam, static_cast<int>(low), static_cast<int>(high), handled);
      return 0;
    case WM_TIMER:
      OnTimer(wParam, handled);
      return 0;
    case WM_SETTINGCHANGE:
      OnSettingChange(LOWORD(wParam), lParam, handled);
      return 0;
    default:
      return OnMessage(msg, wParam, lParam, handled);
  }
}
