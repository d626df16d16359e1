// A set of pixels made of rectangles: clip areas, update areas and HRGNs.
// Right and bottom edges are exclusive, as everywhere in the window system.
#pragma once

#include <cairo.h>

#include <vector>

#include "ce/types.h"

namespace ce::gdi {

class Region {
 public:
  Region() : r_(cairo_region_create()) {}
  explicit Region(const RECT& rect);
  Region(int left, int top, int right, int bottom);
  Region(const Region& other) : r_(cairo_region_copy(other.r_)) {}
  Region& operator=(const Region& other);
  ~Region() { cairo_region_destroy(r_); }

  bool Empty() const { return cairo_region_is_empty(r_); }
  RECT Bounds() const;
  std::vector<RECT> Rects() const;
  bool Contains(int x, int y) const { return cairo_region_contains_point(r_, x, y); }
  bool Equals(const Region& other) const { return cairo_region_equal(r_, other.r_); }

  void Clear();
  void Union(const Region& other) { cairo_region_union(r_, other.r_); }
  void Union(const RECT& rect);
  void Intersect(const Region& other) { cairo_region_intersect(r_, other.r_); }
  void Intersect(const RECT& rect);
  void Subtract(const Region& other) { cairo_region_subtract(r_, other.r_); }
  void Subtract(const RECT& rect);
  void Xor(const Region& other) { cairo_region_xor(r_, other.r_); }
  void Offset(int dx, int dy) { cairo_region_translate(r_, dx, dy); }

  // Clips a cairo context to this region (in the context's user space).
  void Clip(cairo_t* cr) const;

  cairo_region_t* raw() const { return r_; }

 private:
  cairo_region_t* r_;
};

}  // namespace ce::gdi
