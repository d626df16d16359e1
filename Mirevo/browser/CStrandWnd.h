// The home window: window type 2, the header strip over the category grid
// (category mode) or one category's widget list (widget mode).
#pragma once

#include "ui/CBaseWindow.h"

class CStrandWnd : public CBaseWindow {
 public:
  CStrandWnd();
  ~CStrandWnd() override;
};
