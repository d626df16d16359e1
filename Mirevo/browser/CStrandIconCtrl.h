// The home window's category grid: 50 x 50 icons with captions, one per
// home-page row. The home window fills it.
#pragma once

#include "ui/QLVIconViewCtrl.h"

class CFontCache;

class CStrandIconCtrl : public QLVIconViewCtrl {
 public:
  CStrandIconCtrl();

 private:
  CFontCache* m_fontCache = nullptr;
  HWND m_owner = nullptr;
};
