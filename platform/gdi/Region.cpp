/*
 * Wraps a Cairo region that each Region owns alone, so copies are deep. Rectangles change from
 * edges to origin and size on the way in and back on the way out.
 */
#include "gdi/Region.h"

#include <algorithm>

namespace ce::gdi {
namespace {

// An inverted rectangle becomes empty: left 10 and right 4 give width 0, not -6.
cairo_rectangle_int_t ToCairo(const RECT& r) {
  return {r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top)};
}

}  // namespace

Region::Region(const RECT& rect) {
  auto c = ToCairo(rect);
  r_ = cairo_region_create_rectangle(&c);
}

Region::Region(int left, int top, int right, int bottom) : Region(RECT{left, top, right, bottom}) {}

Region& Region::operator=(const Region& other) {
  // Without this test, self-assignment would destroy the region before copying it.
  if (this != &other) {
    cairo_region_destroy(r_);
    r_ = cairo_region_copy(other.r_);
  }
  return *this;
}

RECT Region::Bounds() const {
  if (Empty()) return {0, 0, 0, 0};
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r_, &e);
  return {e.x, e.y, e.x + e.width, e.y + e.height};
}

std::vector<RECT> Region::Rects() const {
  std::vector<RECT> out;
  int n = cairo_region_num_rectangles(r_);
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t e;
    cairo_region_get_rectangle(r_, i, &e);
    out.push_back({e.x, e.y, e.x + e.width, e.y + e.height});
  }
  return out;
}

void Region::Clear() {
  cairo_region_destroy(r_);
  r_ = cairo_region_create();
}

void Region::Union(const RECT& rect) {
  auto c = ToCairo(rect);
  cairo_region_union_rectangle(r_, &c);
}

void Region::Intersect(const RECT& rect) {
  auto c = ToCairo(rect);
  cairo_region_intersect_rectangle(r_, &c);
}

void Region::Subtract(const RECT& rect) {
  auto c = ToCairo(rect);
  cairo_region_subtract_rectangle(r_, &c);
}

void Region::Clip(cairo_t* cr) const {
  // Drops any path left in the context, which would otherwise join the clip. An empty region
  // leaves an empty path, and so clips everything away.
  cairo_new_path(cr);
  for (const RECT& r : Rects()) {
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  cairo_clip(cr);
}

}  // namespace ce::gdi
