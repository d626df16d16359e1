// The device's system colours and their brushes.
#include "ce/lasterror.h"
#include "ce/user.h"
#include "gdi/GdiObjects.h"

using namespace ce::gdi;

namespace {

constexpr int kColors = 29;

COLORREF Color(int index) {
  static const COLORREF colors[kColors] = {
      RGB(192, 192, 192),  // scroll bar
      RGB(0, 0, 0),        // background
      RGB(0, 0, 128),      // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(255, 255, 255),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(192, 192, 192),  // active border
      RGB(192, 192, 192),  // inactive border
      RGB(128, 128, 128),  // app workspace
      RGB(0, 0, 128),      // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(192, 192, 192),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(192, 192, 192),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(0, 0, 0),        // 3D dark shadow
      RGB(223, 223, 223),  // 3D light
      RGB(0, 0, 0),        // info text
      RGB(255, 255, 225),  // info background
      RGB(255, 255, 255),  // static
      RGB(0, 0, 0),        // static text
      RGB(0, 0, 128),      // gradient active caption
      RGB(128, 128, 128),  // gradient inactive caption
  };
  return colors[index];
}

}  // namespace

DWORD GetSysColor(int index) {
  index &= ~0x40000000;  // the CE flag for "system colour" indexes
  if (index < 0 || index >= kColors) return 0;
  return Color(index);
}

HBRUSH GetSysColorBrush(int index) {
  index &= ~0x40000000;
  if (index < 0 || index >= kColors) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  static HBRUSH brushes[kColors] = {};
  std::lock_guard lock(Lock());
  if (!brushes[index]) {
    auto b = std::make_shared<Brush>();
    b->color = Color(index);
    b->stock = true;
    brushes[index] = reinterpret_cast<HBRUSH>(Insert(b));
  }
  return brushes[index];
}
