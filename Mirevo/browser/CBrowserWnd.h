// The widget browser: window type 1, the header strip over the platform's
// HTML view control, showing a synced widget's local pages or an ad's
// landing page.
#pragma once

#include "Mirevo/browser/BrowserLaunchInfo.h"
#include "ui/CBaseWindow.h"

class CBrowserWnd : public CBaseWindow {
 public:
  CBrowserWnd();
  ~CBrowserWnd() override;

  // The record of the coming show; the window manager owns it.
  void SetLaunchRecord(const BrowserLaunchInfo* record) { m_launchRecord = record; }

 private:
  const BrowserLaunchInfo* m_launchRecord = nullptr;
};
