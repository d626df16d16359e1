/*
 * Makes, shows and owns the installer's view through one manager created on first use. ShowView
 * hands over the argument and type before Init creates the window, and records the view as current
 * only once that has succeeded.
 */
#include "MvInstall/ViewManager.h"

#include "MvInstall/InstallView.h"

namespace {

ViewManager* g_instance = nullptr;

InstallerWindowBase* MakeView(WORD viewId) {
  if (viewId == ViewManager::kInstallViewId) return new InstallView;
  return nullptr;
}

}  // namespace

ViewManager* ViewManager::GetInstance() {
  if (g_instance == nullptr) g_instance = new ViewManager;
  return g_instance;
}

void ViewManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

ViewManager::~ViewManager() {
  for (InstallerWindowBase*& kept : m_keptViews) {
    // A kept slot may hold the current view too. Clearing it leaves that view to the call after
    // the loop, so it is not deleted twice.
    if (kept == m_currentView) kept = nullptr;
    Destroy(kept);
  }
  Destroy(m_currentView);
}

void ViewManager::Destroy(InstallerWindowBase*& view) {
  if (view == nullptr) return;
  if (view->IsWindow()) view->DestroyWindow();
  delete view;
  view = nullptr;
}

InstallerWindowBase* ViewManager::ShowView(WORD viewId, DWORD arg) {
  InstallerWindowBase* view = MakeView(viewId);
  if (view == nullptr) return nullptr;
  view->SetLaunchArg(arg);
  view->SetWindowType(static_cast<SHORT>(viewId));
  if (!view->Init()) {
    delete view;
    return nullptr;
  }
  ShowWindow(view->GetHwnd(), SW_SHOW);
  UpdateWindow(view->GetHwnd());
  m_previousViewId = m_currentViewId;
  m_currentViewId = viewId;
  m_currentView = view;
  return view;
}
