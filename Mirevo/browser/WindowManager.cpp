/*
 * Switches between full-screen windows: Show gets the window from Create, loads and shows it, and
 * only then hides or destroys the previous one. The browser and home objects are cached in members
 * and reused, while a splash object is made per call. The manager is a singleton made on first use
 * and also handed to CBaseWindow; Destroy undoes both.
 */
#include "Mirevo/browser/WindowManager.h"

#include <cstdlib>
#include <new>

#include "Mirevo/browser/CBrowserWnd.h"
#include "Mirevo/browser/CStrandWnd.h"
#include "Mirevo/screens/CSplashWnd.h"
#include "core/Scoper.h"

namespace {

WindowManager* g_instance = nullptr;

// A window object deletes itself on its window's final message, so only the
// handle is used once the window is being destroyed; an object whose window
// was never made is deleted here.
void DestroyKept(CBaseWindow* window) {
  if (window == nullptr) return;
  HWND hwnd = window->GetHwnd();
  if (hwnd != nullptr && IsWindow(hwnd)) {
    DestroyWindow(hwnd);
  } else {
    delete window;
  }
}

}  // namespace

WindowManager* WindowManager::Instance() {
  if (g_instance == nullptr) {
    g_instance = new WindowManager();
    CBaseWindow::SetWindowManager(g_instance);
  }
  return g_instance;
}

USHORT WindowManager::CurrentType() {
  WindowManager* manager = g_instance;
  return manager != nullptr ? manager->m_currentType : 0;
}

void WindowManager::Destroy() {
  // g_instance stays set while the destructor runs, so a call to Instance() during window teardown
  // gets this manager and does not make a new one.
  delete g_instance;
  g_instance = nullptr;
  CBaseWindow::SetWindowManager(nullptr);
}

WindowManager::~WindowManager() {
  DestroyKept(m_browser);
  DestroyKept(m_home);
  std::free(m_launchRecord);
}

CBaseWindow* WindowManager::Create(USHORT type) {
  switch (type) {
    case kBrowser:
      // A failed allocation leaves the member null, so the next call tries again.
      if (m_browser == nullptr) m_browser = new (std::nothrow) CBrowserWnd();
      return m_browser;
    case kHome:
      if (m_home == nullptr) m_home = new (std::nothrow) CStrandWnd();
      return m_home;
    case kSplash:
      return new (std::nothrow) CSplashWnd();
    default:
      return nullptr;
  }
}

CBaseWindow* WindowManager::Show(USHORT type, DWORD_PTR launchArg) {
  Scoper scope("WindowManager::Show()");
  scope.SetNumber(type);
  CBaseWindow* window = Create(type);
  if (window == nullptr) return nullptr;
  CBaseWindow* previous = m_current;
  // Set ahead of loading: during Init and LoadWindow the type is already the new one while
  // m_current is still the previous window.
  m_currentType = type;

  // The window asked for is the one on screen: it loads again in place.
  if (window == previous) window->UnloadWindow();

  window->SetLaunchArg(static_cast<DWORD>(launchArg));
  window->SetWindowType(static_cast<SHORT>(type));
  // SetLaunchArg gets the argument cut to 32 bits; the browser gets the whole pointer here.
  if (type == kBrowser) m_browser->SetLaunchRecord(reinterpret_cast<BrowserLaunchInfo*>(launchArg));
  window->Init();
  window->LoadWindow();
  ShowWindow(window->GetHwnd(), SW_SHOW);

  if (previous != nullptr && previous != window) {
    if (previous != m_browser && previous != m_home) {
      DestroyKept(previous);
    } else {
      previous->UnloadWindow();
      ShowWindow(previous->GetHwnd(), SW_HIDE);
    }
  }
  m_current = window;

  if (type == kBrowser) {
    void* shown = reinterpret_cast<void*>(launchArg);
    // The old record is freed only after LoadWindow has run with the new one, and not when the
    // same record is passed again, since it is then still in use.
    if (m_launchRecord != shown) std::free(m_launchRecord);
    m_launchRecord = shown;
  }
  return window;
}
