// Stand-in for the splash window and first-run flow until the screens land:
// window type 5, which hands over to the home window three seconds after it
// was created. The screens replace this file with the real window.
#pragma once

#include "ui/CBaseWindow.h"

class CSplashWnd : public CBaseWindow {
 public:
  static constexpr UINT_PTR kTickTimer = 1;
  static constexpr UINT kTickMs = 1000;
  static constexpr UINT kCardRemovedMessage = 0x8042;

  LRESULT OnCreate(CREATESTRUCTW* create, bool* handled) override;
  void OnClose(bool* handled) override;
  void OnTimer(UINT_PTR id, bool* handled) override;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  int m_ticks = 0;
};
