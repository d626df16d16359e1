// A stand-in for the main program in the installer's tests: a window of the
// main program's class titled "Mirevo" that runs until it is ended. Each
// start is kept under HKCU\Software\MvInstallStandIn:
//   Starts       DWORD, one more each time the program starts
//   CommandLine  the command line of the last start
// Started with "other", it is another program's window (class "OtherWnd",
// title "Other") that takes the front and records nothing.
#include <string>

#include "ce/windows.h"

namespace {

constexpr const WCHAR* kRecordKey = u"Software\\MvInstallStandIn";

void RecordStart(const WCHAR* commandLine) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, 0, 0, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    return;
  }
  DWORD starts = 0;
  DWORD size = sizeof starts;
  DWORD type = 0;
  if (RegQueryValueExW(key, u"Starts", nullptr, &type, reinterpret_cast<BYTE*>(&starts), &size) !=
      ERROR_SUCCESS) {
    starts = 0;
  }
  ++starts;
  const std::u16string line = commandLine != nullptr ? commandLine : u"";
  RegSetValueExW(key, u"CommandLine", 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                 static_cast<DWORD>((line.size() + 1) * sizeof(WCHAR)));
  RegSetValueExW(key, u"Starts", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&starts),
                 sizeof starts);
  RegCloseKey(key);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  const bool main = commandLine == nullptr || _wcsicmp(commandLine, u"other") != 0;
  const WCHAR* className = main ? u"CeWnd:GENERIC" : u"OtherWnd";
  if (main) RecordStart(commandLine);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  if (!RegisterClassW(&wc)) return 2;
  if (CreateWindowExW(0, className, main ? u"Mirevo" : u"Other", WS_VISIBLE, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                      nullptr) == nullptr) {
    return 3;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
