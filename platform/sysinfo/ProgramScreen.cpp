/*
 * Works out the screen a program is shown, shrinking the device's profile by a whole factor unless
 * the program's resource marks it as high-resolution.
 */
#include "sysinfo/ProgramScreen.h"

#include <cstring>

#include "ce/lasterror.h"
#include "ce/resources.h"

namespace ce::sysinfo {
namespace {

constexpr int kBaseDpi = 96;

}  // namespace

bool IsHiResAware() {
  // The lookup may change the last error; restoring it keeps metric queries free of that side
  // effect.
  const DWORD saved = GetLastError();
  HRSRC found = FindResourceW(nullptr, u"HI_RES_AWARE", u"CEUX");
  bool aware = false;
  if (found && SizeofResource(nullptr, found) >= sizeof(WORD)) {
    WORD value = 0;
    std::memcpy(&value, LockResource(LoadResource(nullptr, found)), sizeof value);
    aware = value != 0;
  }
  SetLastError(saved);
  return aware;
}

ProgramScreen ScreenOfProgram() {
  ProgramScreen view;
  view.screen = device::Screen();
  // Whole division: 192 dpi gives 2, so a width of 480 becomes 240, while 131 dpi gives 1 and
  // stays unchanged.
  const int scale = view.screen.dpi / kBaseDpi;
  if (scale < 2 || IsHiResAware()) return view;
  view.scale = scale;
  device::ScreenProfile& s = view.screen;
  s.width /= scale;
  s.height /= scale;
  s.dpi /= scale;
  s.taskbarHeight /= scale;
  s.menuBarHeight /= scale;
  return view;
}

}  // namespace ce::sysinfo
