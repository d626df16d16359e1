#include "Mirevo/screens/CSplashWnd.h"

#include "Mirevo/browser/WindowManager.h"

LRESULT CSplashWnd::OnCreate(CREATESTRUCTW* create, bool* handled) {
  CBaseWindow::OnCreate(create, handled);
  SetTimer(kTickTimer, kTickMs);
  return 1;
}

void CSplashWnd::OnClose(bool* handled) {
  PostQuitMessage(0);
  *handled = true;
}

void CSplashWnd::OnTimer(UINT_PTR id, bool* handled) {
  if (id != kTickTimer) {
    CBaseWindow::OnTimer(id, handled);
    return;
  }
  *handled = true;
  if (++m_ticks < 3) return;
  KillTimer(kTickTimer);
  // The splash window goes with this call, and its object with it: nothing
  // of it may be used afterwards, the default procedure included.
  WindowManager::Instance()->Show(WindowManager::kHome, 0);
}

LRESULT CSplashWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  if (msg == kCardRemovedMessage) {
    OnCardRemoval();
    *handled = true;
  }
  return 1;
}
