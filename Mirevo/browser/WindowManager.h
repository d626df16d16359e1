// The switch between the main program's full-screen top-level windows: the
// splash window, the home window and the widget browser. One is on screen
// at a time. The browser and home windows are made once and kept, hidden
// and unloaded, between visits; the splash window is made anew at each
// show and goes when another window is shown.
#pragma once

#include "ce/types.h"

class CBaseWindow;
class CBrowserWnd;
class CStrandWnd;

class WindowManager {
 public:
  // Window types; other numbers make no window.
  static constexpr USHORT kBrowser = 1;
  static constexpr USHORT kHome = 2;
  static constexpr USHORT kSplash = 5;

  // Created on first use.
  static WindowManager* Instance();
  // Deletes the singleton at exit, which destroys the kept windows.
  static void Destroy();

  // Puts the window of that type on screen with its launch argument; the
  // window, or null (nothing changes) when the type makes none. For the
  // browser, the argument is a BrowserLaunchInfo allocated with malloc that
  // the manager owns from then on: it is freed at the next show of the
  // browser, once the browser has read the new one.
  CBaseWindow* Show(USHORT type, DWORD_PTR launchArg);
  // 0 before the first show.
  USHORT GetCurrentType() const { return m_currentType; }
  // The same without making the manager: 0 when there is none. The lock
  // listeners read it on their own thread.
  static USHORT CurrentType();
  CBaseWindow* GetCurrentWindow() const { return m_current; }
  CBrowserWnd* GetBrowser() const { return m_browser; }
  CStrandWnd* GetHome() const { return m_home; }

 private:
  WindowManager() = default;
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  CBaseWindow* Create(USHORT type);

  CBaseWindow* m_current = nullptr;
  volatile USHORT m_currentType = 0;
  CBrowserWnd* m_browser = nullptr;
  CStrandWnd* m_home = nullptr;
  // The launch record the browser shows now.
  void* m_launchRecord = nullptr;
};
