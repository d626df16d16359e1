#include "Mirevo/screens/ScreenHelpers.h"

#include <string>

#include "core/DeviceInfo.h"
#include "core/TextHelpers.h"
#include "core/UserActivityLog.h"
#include "ui/CeWnd.h"
#include "ui/MenuUtils.h"

CeString LoadText(UINT id) {
  return CeString(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(id)));
}

CeString FormatText(UINT id, const WCHAR* first, const WCHAR* second) {
  const CeString format = LoadText(id);
  std::u16string text;
  FormatString(text, format, first != nullptr ? first : u"", second != nullptr ? second : u"");
  return CeString(text.c_str());
}

void InitScreen(CeWnd& dialog) {
  InitFullScreenDialog(dialog.GetHwnd());
  dialog.ModifyStyle(0, kScreenStyleBit, 1);
}

HWND ReplaceSoftKeyBar(HWND dialog, HWND current, UINT menuId, bool overrideBack) {
  if (current != nullptr && IsWindow(current)) DestroyWindow(current);
  HWND bar = CreateSoftKeyBar(dialog, menuId);
  if (bar != nullptr && overrideBack && IsSmartphone()) OverrideBackKey(bar);
  return bar;
}

HBRUSH ScreenColours(UINT msg, WPARAM wParam) {
  if (msg != WM_CTLCOLORDLG && msg != WM_CTLCOLORSTATIC) return nullptr;
  HDC hdc = reinterpret_cast<HDC>(wParam);
  SetTextColor(hdc, kScreenTextColour);
  SetBkColor(hdc, RGB(0, 0, 0));
  SetBkMode(hdc, OPAQUE);
  return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
}

bool IsBackHotKey(LPARAM lParam) { return HIWORD(lParam) == VK_TBACK; }

void LogUsage(const char* screen, const char* action, const char* item, const char* detail,
              const char* outcome) {
  UserActivityLog(screen, action, item, detail, outcome);
}
