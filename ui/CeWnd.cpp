/*
 * Keeps a window object and its platform window in step when either one ends, and works out style
 * and position changes. Attach and Detach only move the handle in and out of the object, while
 * DestroyWindow and the destructor end the window itself. Those two share a flag through
 * m_deletedDuringDestroy, because destroying a window runs its handlers, and these may delete the
 * object.
 */
#include "ui/CeWnd.h"

CeWnd::~CeWnd() {
  if (m_deletedDuringDestroy != nullptr) *m_deletedDuringDestroy = true;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

BOOL CeWnd::DestroyWindow() {
  bool deleted = false;
  // A nested call keeps the outer call's flag here, and then either puts it back or passes the
  // deletion on to it.
  bool* const outer = m_deletedDuringDestroy;
  m_deletedDuringDestroy = &deleted;
  const BOOL destroyed = ::DestroyWindow(m_hWnd);
  if (deleted) {
    // The window's final message deleted this object; nothing of it is left
    // to clear.
    if (outer != nullptr) *outer = true;
    return destroyed;
  }
  m_deletedDuringDestroy = outer;
  if (!destroyed) return FALSE;
  m_hWnd = nullptr;
  return TRUE;
}

bool CeWnd::Attach(HWND hwnd) {
  if (m_hWnd != nullptr) return false;
  m_hWnd = hwnd;
  return true;
}

HWND CeWnd::Detach() {
  HWND hwnd = m_hWnd;
  m_hWnd = nullptr;
  return hwnd;
}

bool CeWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetStyle();
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return false;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  if (flags != 0) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | kModifyStyleFlags);
  return true;
}

BOOL CeWnd::CenterWindow(HWND reference) {
  const DWORD style = GetStyle();
  const bool child = (style & WS_CHILD) != 0;
  // GetWindow gives null for a window without an owner; the work area then serves as the centre.
  if (reference == nullptr) reference = child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);

  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;

  RECT area{};
  RECT centre{};
  if (child) {
    HWND parent = ::GetParent(m_hWnd);
    ::GetClientRect(parent, &area);
    ::GetClientRect(reference, &centre);
    ::MapWindowPoints(reference, parent, reinterpret_cast<POINT*>(&centre), 2);
  } else {
    if (reference != nullptr && (::GetWindowLongW(reference, GWL_STYLE) & WS_VISIBLE) == 0) {
      reference = nullptr;
    }
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    if (reference != nullptr) {
      ::GetWindowRect(reference, &centre);
    } else {
      centre = area;
    }
  }

  int left = (centre.left + centre.right) / 2 - width / 2;
  int top = (centre.top + centre.bottom) / 2 - height / 2;
  // With a centre from 200 to 240 and a width of 100, left is 220 - 50 = 170; in an area ending at
  // 240 it becomes 140.
  if (left < area.left) {
    left = area.left;
  } else if (left + width > area.right) {
    left = area.right - width;
  }
  if (top < area.top) {
    top = area.top;
  } else if (top + height > area.bottom) {
    top = area.bottom - height;
  }
  return ::SetWindowPos(m_hWnd, nullptr, left, top, -1, -1,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
