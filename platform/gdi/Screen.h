// The device's screen as this program sees it: one RGB24 surface of the
// device's size, which windows paint into directly (no compositing).
//
// Its size, dpi and the heights of the shell's bars come from the device
// profile's [screen] section, as this program sees the screen: a program run
// pixel-doubled (sysinfo/ProgramScreen.h) draws into a screen of its own
// size, which pictures of the device's screen show scaled up.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "ce/types.h"

namespace ce::gdi {

struct ScreenGeometry {
  int width = 240;
  int height = 320;
  int dpi = 96;
  int taskbarHeight = 26;
  int menubarHeight = 26;
  int scale = 1;  // device pixels per pixel of this program
  // The area of a top-level window made with CW_USEDEFAULT: below the
  // taskbar, to the bottom of the screen (the soft-key bar lies over it).
  RECT WorkArea() const { return {0, taskbarHeight, width, height}; }
};

const ScreenGeometry& Geometry();

// The screen surface, made on first use and black.
cairo_surface_t* ScreenSurface();

// Counts changes to the screen, for the display to know when to refresh.
uint64_t ScreenGeneration();
void NoteScreenChanged();

// Saves the screen as a PNG file (host path), at the device's size.
bool SaveScreenPng(const std::string& path);

// Reads one pixel as COLORREF (0x00BBGGRR); CLR_INVALID outside.
DWORD ScreenPixel(int x, int y);

// Forgets the screen and geometry, for tests that switch device profiles.
void ResetScreen();

}  // namespace ce::gdi
