// The device's screen as this program sees it.
//
// A program made for the low-resolution screens runs on a high-resolution
// one pixel-doubled, as on the device: on a screen of twice 96 dpi or more,
// a program that does not carry the high-resolution mark (see
// CE_HI_RES_AWARE in ce/resources.h) sees a screen that many times smaller
// at 96 dpi (metrics, the work area, its windows, fonts and the stylus), and
// the display shows its picture scaled up. A program with the mark sees the
// screen as it is.
#pragma once

#include "device/DeviceProfile.h"

namespace ce::sysinfo {

struct ProgramScreen {
  device::ScreenProfile screen;  // in the program's pixels
  int scale = 1;                 // device pixels per pixel of the program
};

ProgramScreen ScreenOfProgram();

// Whether the program carries the high-resolution mark (a nonzero value).
bool IsHiResAware();

}  // namespace ce::sysinfo
