/*
 * Holds the program's one screen image and its geometry, both made on first use and kept until
 * ResetScreen drops them. Functions that touch them take the drawing lock; it is recursive, so
 * SaveScreenPng can call ScreenSurface, and that Geometry, while holding it. The change counter is
 * atomic and needs no lock.
 */
#include "gdi/Screen.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "ce/gdi.h"
#include "device/DeviceProfile.h"
#include "gdi/GdiObjects.h"
#include "sysinfo/ProgramScreen.h"

namespace ce::gdi {
namespace {

std::optional<ScreenGeometry> g_geometry;
cairo_surface_t* g_screen = nullptr;
std::atomic<uint64_t> g_generation{1};

ScreenGeometry ReadGeometry() {
  const sysinfo::ProgramScreen view = sysinfo::ScreenOfProgram();
  const device::ScreenProfile& screen = view.screen;
  ScreenGeometry g;
  g.scale = view.scale;
  // Out-of-range profile values are pulled to the nearest limit: width 0 becomes 16. The bars are
  // limited by the clamped height, so the work area never gets a negative height.
  g.width = std::clamp(screen.width, 16, 4096);
  g.height = std::clamp(screen.height, 16, 4096);
  g.dpi = std::clamp(screen.dpi, 48, 480);
  g.taskbarHeight = std::clamp(screen.taskbarHeight, 0, g.height);
  g.menubarHeight = std::clamp(screen.menuBarHeight, 0, g.height);
  return g;
}

}  // namespace

// The reference points into g_geometry and must not be used after ResetScreen.
const ScreenGeometry& Geometry() {
  std::lock_guard lock(Lock());
  if (!g_geometry) g_geometry = ReadGeometry();
  return *g_geometry;
}

cairo_surface_t* ScreenSurface() {
  std::lock_guard lock(Lock());
  if (!g_screen) {
    const ScreenGeometry& g = Geometry();
    g_screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
    cairo_t* cr = cairo_create(g_screen);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return g_screen;
}

uint64_t ScreenGeneration() { return g_generation.load(); }
void NoteScreenChanged() { g_generation.fetch_add(1); }

bool SaveScreenPng(const std::string& path) {
  std::lock_guard lock(Lock());
  cairo_surface_t* s = ScreenSurface();
  cairo_surface_flush(s);
  const int scale = Geometry().scale;
  if (scale == 1) return cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  // Each pixel of the program becomes a square of device pixels.
  cairo_surface_t* shown =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s) * scale,
                                 cairo_image_surface_get_height(s) * scale);
  cairo_t* cr = cairo_create(shown);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, s, 0, 0);
  // Nearest keeps pixels sharp: at scale 2, a 240x320 screen is saved as 480x640 with each pixel a
  // plain 2x2 block.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool saved = cairo_surface_write_to_png(shown, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(shown);
  return saved;
}

DWORD ScreenPixel(int x, int y) {
  std::lock_guard lock(Lock());
  cairo_surface_t* s = ScreenSurface();
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) ||
      y >= cairo_image_surface_get_height(s)) {
    return CLR_INVALID;
  }
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  // The top byte of an RGB24 word is unused, so it is masked off: 0xFF112233 becomes COLORREF
  // 0x332211.
  return FromPixel(reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF);
}

void ResetScreen() {
  std::lock_guard lock(Lock());
  g_geometry.reset();
  // Surface pointers obtained earlier are invalid from here on.
  if (g_screen) cairo_surface_destroy(g_screen);
  g_screen = nullptr;
  NoteScreenChanged();
}

}  // namespace ce::gdi
