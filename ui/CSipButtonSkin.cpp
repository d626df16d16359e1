/*
 * Makes the shell's input-panel button and its first child window inert by replacing their window
 * procedures. Apply saves each handle and old procedure in the one instance; SkinProc, being
 * static, finds them through g_instance and paints a stored picture in place of the live control.
 * Restore puts the procedures back and frees the pictures. A non-null m_button marks the button as
 * held, which keeps a second Apply from subclassing it again.
 */
#include "ui/CSipButtonSkin.h"

#include "ce/aygshell.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"

namespace {

CSipButtonSkin* g_instance = nullptr;

}  // namespace

CSipButtonSkin* CSipButtonSkin::GetInstance() {
  if (g_instance == nullptr) g_instance = new CSipButtonSkin();
  return g_instance;
}

void CSipButtonSkin::DestroyInstance() {
  if (g_instance == nullptr) return;
  g_instance->Restore();
  delete g_instance;
  g_instance = nullptr;
}

// An MVException while the setting is read counts as switched off, so Apply then leaves the
// shell's button alone.
bool CSipButtonSkin::SwitchOn() {
  try {
    return CAppSettings::Instance()->GetHideSIP();
  } catch (const MVException&) {
    return false;
  }
}

void CSipButtonSkin::Apply(HWND window) {
  Scoper scope("CSipButtonSkin::Apply()");
  if (!SwitchOn()) return;
  SHFullScreen(window, SHFS_HIDESIPBUTTON);
  // SHFullScreen above runs on each call, but the subclassing must happen once. A second pass
  // would read SkinProc itself as the old procedure, and Restore would then put SkinProc back.
  if (m_button != nullptr) return;
  HWND button = FindWindowW(kSipButtonName, kSipButtonName);
  if (button == nullptr) return;
  ShowWindow(button, SW_HIDE);
  m_button = button;
  m_buttonProc = reinterpret_cast<WNDPROC>(GetWindowLongW(button, GWL_WNDPROC));
  SetWindowLongW(button, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CSipButtonSkin::SkinProc));
  m_child = GetWindow(button, GW_CHILD);
  if (m_child != nullptr) {
    m_childProc = reinterpret_cast<WNDPROC>(GetWindowLongW(m_child, GWL_WNDPROC));
    SetWindowLongW(m_child, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CSipButtonSkin::SkinProc));
  }
}

void CSipButtonSkin::Restore() {
  Scoper scope("CSipButtonSkin::Restore()");
  if (!SwitchOn() || m_button == nullptr) return;
  if (IsWindow(m_button)) {
    SetWindowLongW(m_button, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_buttonProc));
  }
  if (m_child != nullptr && IsWindow(m_child)) {
    SetWindowLongW(m_child, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_childProc));
  }
  ShowWindow(m_button, SW_SHOW);
  Release(m_buttonSnapshot);
  Release(m_childSnapshot);
  m_button = nullptr;
  m_child = nullptr;
  m_buttonProc = nullptr;
  m_childProc = nullptr;
}

void CSipButtonSkin::Capture(HWND hwnd, Snapshot& snapshot) {
  RECT client{};
  GetClientRect(hwnd, &client);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  snapshot.width = client.right;
  snapshot.height = client.bottom;
  HDC windowDc = GetDC(hwnd);
  snapshot.dc = CreateCompatibleDC(windowDc);
  snapshot.bitmap = CreateCompatibleBitmap(windowDc, snapshot.width, snapshot.height);
  snapshot.replaced = SelectObject(snapshot.dc, snapshot.bitmap);
  BitBlt(snapshot.dc, 0, 0, snapshot.width, snapshot.height, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, windowDc);
}

void CSipButtonSkin::Release(Snapshot& snapshot) {
  if (snapshot.dc != nullptr) {
    // A bitmap cannot be deleted while it is selected into a DC, so the earlier one goes back
    // first.
    SelectObject(snapshot.dc, snapshot.replaced);
    DeleteDC(snapshot.dc);
  }
  if (snapshot.bitmap != nullptr) DeleteObject(snapshot.bitmap);
  snapshot = Snapshot{};
}

LRESULT CALLBACK CSipButtonSkin::SkinProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CSipButtonSkin* skin = g_instance;
  if (skin == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT: {
      Snapshot& snapshot = hwnd == skin->m_button ? skin->m_buttonSnapshot : skin->m_childSnapshot;
      // The picture is taken at the window's first paint and reused for later ones.
      if (snapshot.dc == nullptr) Capture(hwnd, snapshot);
      PAINTSTRUCT ps{};
      // BeginPaint validates the update region; without it WM_PAINT would keep arriving.
      HDC hdc = BeginPaint(hwnd, &ps);
      BitBlt(hdc, 0, 0, snapshot.width, snapshot.height, snapshot.dc, 0, 0, SRCCOPY);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    default:
      // Taps on the frozen button do nothing.
      return 0;
  }
}
