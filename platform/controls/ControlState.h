// Helpers the built-in controls share: their own state, font and colours.
#pragma once

#include <memory>
#include <string>

#include "ce/commctrl.h"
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

// Fills the header of a WM_NOTIFY record and sends it to the parent.
inline LRESULT NotifyParent(HWND hwnd, UINT code, NMHDR* header) {
  HWND parent = GetParent(hwnd);
  header->hwndFrom = hwnd;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  header->code = code;
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// The height of a line of text in a font (the DC default when null).
inline int LineHeight(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (font) SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  DeleteDC(dc);
  return tm.tmHeight + tm.tmExternalLeading;
}

inline HBRUSH StockBrush(int index) { return static_cast<HBRUSH>(GetStockObject(index)); }

// Copies a text into a caller's buffer of `size` units; the count copied.
inline int CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

inline std::u16string TextOf(LPCWSTR text) {
  if (!text) return {};
  std::u16string s;
  while (*text) s.push_back(*text++);
  return s;
}

// Comparisons that ignore letter case, for the string searches of list and
// combo boxes.
inline bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}
inline bool StartsWithText(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace ce::controls
