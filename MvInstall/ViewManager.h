// Creates and shows the installer's one view. Only the install view (id 5)
// is known; the two kept views stay empty in this program.
#pragma once

#include "ce/types.h"

class InstallerWindowBase;

class ViewManager {
 public:
  static constexpr WORD kInstallViewId = 5;

  static ViewManager* GetInstance();
  // Destroys the views' windows and the views, then the manager.
  static void DestroyInstance();

  // Makes the view of that id, gives it the argument and its type, creates
  // its window and shows it; null when the id is unknown or the window
  // could not be made.
  InstallerWindowBase* ShowView(WORD viewId, DWORD arg);
  InstallerWindowBase* GetCurrentView() const { return m_currentView; }
  WORD GetCurrentViewId() const { return m_currentViewId; }

 private:
  ViewManager() = default;
  ~ViewManager();
  ViewManager(const ViewManager&) = delete;
  ViewManager& operator=(const ViewManager&) = delete;

  static void Destroy(InstallerWindowBase*& view);

  InstallerWindowBase* m_currentView = nullptr;
  WORD m_currentViewId = 0;
  WORD m_previousViewId = 0;
  InstallerWindowBase* m_keptViews[2] = {nullptr, nullptr};
};
