// Helpers the built-in controls share: their own state, font and colours.
#pragma once

#include <memory>

#include "user/Window.h"

namespace ce::controls {

// The control's state, made on first use; null for a window that is gone.
template <class T>
T* StateOf(HWND hwnd) {
  user::UiGuard lock(user::UiLock());
  user::Window* w = user::FindRaw(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return static_cast<T*>(w->control.get());
}

inline DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Asks the parent for the colours to paint with (WM_CTLCOLOR*); the parent's
// brush, or the default one.
inline HBRUSH ParentColors(HWND hwnd, HDC dc, UINT msg) {
  HWND parent = GetParent(hwnd);
  LRESULT r = parent ? SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(hwnd))
                     : 0;
  if (!r)
    r = DefWindowProcW(hwnd, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
  return reinterpret_cast<HBRUSH>(r);
}

inline void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent) {
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                 reinterpret_cast<LPARAM>(hwnd));
  }
}

}  // namespace ce::controls
