// A stand-in for the main program, for the tests of the launcher and the
// setup library: a window of the main program's class titled "Mirevo" that
// closes on the card-removal message. What happens to it is kept under
// HKCU\Software\MirevoStandIn:
//   Starts       DWORD, one more each time the program starts
//   AtClose      the sync commands waiting when the window was told to close,
//                one per line
// Started with "other", it is another program's window (class "OtherWnd",
// title "Other") that takes the front and records nothing.
#include <string>

#include "ce/windows.h"

namespace {

constexpr const WCHAR* kRecordKey = u"Software\\MirevoStandIn";
constexpr UINT kCardRemovedMessage = 0x8042;
bool g_main = true;

DWORD ReadCount(HKEY key, const WCHAR* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
      ERROR_SUCCESS) {
    value = 0;
  }
  return value;
}

void Count(const WCHAR* name) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    return;
  }
  const DWORD value = ReadCount(key, name) + 1;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Reads (and so takes) every command waiting in the sync service's queue.
void RecordWaitingCommands() {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = 256;
  options.bReadAccess = TRUE;
  HANDLE queue = CreateMsgQueue(u"Mirevo_SyncProcessIncomingQueue", &options);
  std::u16string commands;
  char buffer[256];
  DWORD read = 0;
  DWORD flags = 0;
  while (queue != nullptr && ReadMsgQueue(queue, buffer, sizeof buffer, &read, 0, &flags)) {
    for (DWORD i = 0; i < read && buffer[i] != 0; ++i) commands.push_back(buffer[i]);
    commands.push_back(u'\n');
  }
  if (queue != nullptr) CloseMsgQueue(queue);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    RegSetValueExW(key, u"AtClose", 0, REG_SZ, reinterpret_cast<const BYTE*>(commands.c_str()),
                   static_cast<DWORD>((commands.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kCardRemovedMessage:
      if (g_main) RecordWaitingCommands();
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  g_main = commandLine == nullptr || _wcsicmp(commandLine, u"other") != 0;
  const WCHAR* className = g_main ? u"CeWnd:GENERIC" : u"OtherWnd";
  if (g_main) Count(u"Starts");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (!RegisterClassW(&wc)) return 2;
  HWND window = CreateWindowExW(0, className, g_main ? u"Mirevo" : u"Other", WS_VISIBLE,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 3;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
