// Accelerator tables.
#include <cstring>
#include <map>
#include <vector>

#include "ce/lasterror.h"
#include "user/UiResources.h"
#include "user/Window.h"

using namespace ce::user;

namespace {

// Keyed by handle value. Callers must hold UiLock, as the map has no lock of its own.
std::map<uintptr_t, std::vector<ACCEL>>& Tables() {
  static std::map<uintptr_t, std::vector<ACCEL>> tables;
  return tables;
}
uintptr_t g_nextTable = 0x40000;

HACCEL Add(std::vector<ACCEL> entries) {
  UiGuard lock(UiLock());
  // Handles count up by 4 and are not given out again after a table is destroyed.
  uintptr_t h = g_nextTable;
  g_nextTable += 4;
  Tables().emplace(h, std::move(entries));
  return reinterpret_cast<HACCEL>(h);
}

}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Add(std::vector<ACCEL>(entries, entries + count));
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  auto bytes = FindUiResource(instance, RT_ACCELERATOR, name);
  if (bytes.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::vector<ACCEL> entries;
  // Resource entries take 8 bytes: flags, key, command and 2 unused here. An incomplete entry at
  // the end is ignored.
  for (size_t off = 0; off + 8 <= bytes.size(); off += 8) {
    WORD flags, key, cmd;
    std::memcpy(&flags, bytes.data() + off, 2);
    std::memcpy(&key, bytes.data() + off + 2, 2);
    std::memcpy(&cmd, bytes.data() + off + 4, 2);
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, cmd});
    // Bit 0x80 marks the last entry; it was masked off above because it is no part of the key
    // flags.
    if (flags & 0x80) break;
  }
  return Add(std::move(entries));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  UiGuard lock(UiLock());
  // An unknown or null handle erases nothing and gives FALSE.
  return Tables().erase(reinterpret_cast<uintptr_t>(table)) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  // No table (the usual case) translates nothing.
  if (!table || !msg || !hwnd) return 0;
  std::vector<ACCEL> entries;
  {
    UiGuard lock(UiLock());
    auto it = Tables().find(reinterpret_cast<uintptr_t>(table));
    if (it == Tables().end()) return 0;
    // Working on a copy lets the lock go before SendMessageW runs the window's code, which may
    // itself destroy this table.
    entries = it->second;
  }
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR;
  if (!key && !chr) return 0;
  bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000,
       alt = GetKeyState(VK_MENU) & 0x8000;
  for (const ACCEL& a : entries) {
    bool virt = (a.fVirt & FVIRTKEY) != 0;
    // Virtual-key entries match key-down messages and character entries match WM_CHAR.
    if (virt != key || a.key != msg->wParam) continue;
    // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. Character
    // entries skip this test.
    if (virt && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
                 ((a.fVirt & FALT) != 0) != alt)) {
      continue;
    }
    // The 1 in the high word tells the window that the command came from an accelerator. The first
    // match wins, whatever the window answers.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
