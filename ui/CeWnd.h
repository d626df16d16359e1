// The root of every window and dialog object: the window handle it is bound
// to and thin wrappers that pass that handle to the platform's calls.
#pragma once

#include "ce/commctrl.h"
#include "ce/windows.h"

class CeWnd {
 public:
  // SetWindowPos flags ModifyStyle adds to the caller's: no size, no move,
  // no z-order change, no activation.
  static constexpr UINT kModifyStyleFlags = 0x17;

  CeWnd() = default;
  CeWnd(const CeWnd&) = delete;
  CeWnd& operator=(const CeWnd&) = delete;
  // Destroys a window that is still there.
  virtual ~CeWnd();

  HWND GetHwnd() const { return m_hWnd; }

  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  // Clears the held handle when the window went.
  BOOL DestroyWindow();
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
  HDC BeginPaint(PAINTSTRUCT* ps) { return ::BeginPaint(m_hWnd, ps); }
  BOOL EndPaint(PAINTSTRUCT* ps) { return ::EndPaint(m_hWnd, ps); }
  HDC GetDC() { return ::GetDC(m_hWnd); }
  int ReleaseDC(HDC hdc) { return ::ReleaseDC(m_hWnd, hdc); }
  BOOL InvalidateRect(const RECT* rect, BOOL erase) {
    return ::InvalidateRect(m_hWnd, rect, erase);
  }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms) { return ::SetTimer(m_hWnd, id, ms, nullptr); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  LRESULT SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, msg, wParam, lParam);
  }
  static LRESULT SendMessageTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(hwnd, msg, wParam, lParam);
  }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL SetWindowText(const WCHAR* text) { return ::SetWindowTextW(m_hWnd, text); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  UINT GetDlgItemText(int id, WCHAR* buffer, int count) const {
    return ::GetDlgItemTextW(m_hWnd, id, buffer, count);
  }
  BOOL SetDlgItemText(int id, const WCHAR* text) { return ::SetDlgItemTextW(m_hWnd, id, text); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::SendDlgItemMessageW(m_hWnd, id, msg, wParam, lParam);
  }
  int ScrollWindowEx(int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                     RECT* updateRect, UINT flags) {
    return ::ScrollWindowEx(m_hWnd, dx, dy, scroll, clip, update, updateRect, flags);
  }
  LONG_PTR SetWindowLong(int index, LONG_PTR value) {
    return ::SetWindowLongW(m_hWnd, index, value);
  }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  BOOL GetScrollInfo(int bar, SCROLLINFO* info) const { return ::GetScrollInfo(m_hWnd, bar, info); }

  // Takes hwnd when no window is held.
  bool Attach(HWND hwnd);
  HWND Detach();
  // new style = (style & ~remove) | add; false, with no call, when that
  // changes nothing. Non-zero flags also refresh the frame through
  // SetWindowPos with the no-move flags added.
  bool ModifyStyle(DWORD remove, DWORD add, UINT flags);
  // Centres on reference (null: the parent of a child, else the owner), kept
  // inside the parent's client area or the work area.
  BOOL CenterWindow(HWND reference);

 protected:
  HWND m_hWnd = nullptr;

 private:
  // Set while DestroyWindow runs: a window that owns itself may delete this
  // object inside it, and the flag tells DestroyWindow not to touch it then.
  bool* m_deletedDuringDestroy = nullptr;
};
