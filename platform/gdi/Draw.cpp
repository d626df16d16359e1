// Shapes, regions, pixels and blits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "ce/lasterror.h"
#include "ce/user.h"
#include "gdi/GdiObjects.h"
#include "gdi/Screen.h"

using namespace ce::gdi;

namespace {

// A borrowed window on a surface's pixels; it owns nothing and is good only while the surface
// lives. At does no range check, so callers clip their coordinates first.
struct PixelView {
  uint32_t* data = nullptr;
  int stride = 0;  // in pixels
  int width = 0, height = 0;
  uint32_t& At(int x, int y) { return data[y * stride + x]; }
};

// Flushes before handing out the memory, so pending cairo drawing is in it. The stride is turned
// from bytes into 4-byte pixels to suit At. Whoever writes through the view must call MarkDrawn
// afterwards.
PixelView View(cairo_surface_t* s) {
  cairo_surface_flush(s);
  return {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)),
          cairo_image_surface_get_stride(s) / 4, cairo_image_surface_get_width(s),
          cairo_image_surface_get_height(s)};
}

// Ends a direct write to the DC's pixels. For a memory DC the surface is marked dirty and then
// copied to the DIB bits, so that a program reading its own pointer sees the drawing. For the
// screen the change is noted instead.
void MarkDrawn(DeviceContext& dc) {
  if (dc.memory) {
    if (auto bm = LookupAs<Bitmap>(dc.bitmap)) {
      cairo_surface_mark_dirty(bm->surface);
      bm->SyncToDib();
    }
  } else {
    cairo_surface_mark_dirty(ScreenSurface());
    NoteScreenChanged();
  }
}

// Calls fn(x, y) for every surface pixel of a logical rectangle that the DC's
// clip lets through.
template <class Fn>
void ForClippedPixels(DeviceContext& dc, RECT logical, Fn fn) {
  // Origin plus viewport takes logical to surface coordinates: with origin 100 and viewport 5,
  // logical x 10 is surface x 115. The clip is already in surface coordinates, so the shift must
  // come before the intersection.
  int ox = dc.origin.x + dc.viewport.x, oy = dc.origin.y + dc.viewport.y;
  Region area(logical.left + ox, logical.top + oy, logical.right + ox, logical.bottom + oy);
  area.Intersect(EffectiveClip(dc));
  cairo_surface_t* s = TargetSurface(dc);
  if (!s) return;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // Keeps fn inside the surface, which is what lets the callbacks index pixels without a check of
  // their own.
  area.Intersect(RECT{0, 0, w, h});
  for (const RECT& r : area.Rects()) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) fn(x, y);
    }
  }
}

// Combines one pixel of each input. The inverting codes also set bits above the 24 colour bits, so
// the caller has to mask the result. An unknown code acts as a plain copy.
uint32_t ApplyRop(DWORD rop, uint32_t src, uint32_t dst, uint32_t pat) {
  switch (rop) {
    case SRCCOPY:
      return src;
    case SRCPAINT:
      return src | dst;
    case SRCAND:
      return src & dst;
    case SRCINVERT:
      return src ^ dst;
    case SRCERASE:
      return src & ~dst;
    case NOTSRCCOPY:
      return ~src;
    case NOTSRCERASE:
      return ~(src | dst);
    case MERGEPAINT:
      return ~src | dst;
    case PATCOPY:
      return pat;
    case PATINVERT:
      return pat ^ dst;
    case DSTINVERT:
      return ~dst;
    case BLACKNESS:
      return 0;
    case WHITENESS:
      return 0xFFFFFF;
    default:
      return src;
  }
}

// Names the codes that do without a source, so an unknown code counts as needing one. That agrees
// with ApplyRop, whose default returns src.
bool RopUsesSource(DWORD rop) {
  return !(rop == PATCOPY || rop == PATINVERT || rop == DSTINVERT || rop == BLACKNESS ||
           rop == WHITENESS);
}

// Takes surface coordinates, as ForClippedPixels delivers them. A DC without a valid brush paints
// 0, which is black.
uint32_t BrushPixel(DeviceContext& dc, int x, int y) {
  auto brush = LookupAs<Brush>(dc.brush);
  if (!brush) return 0;
  if (brush->pattern) {
    PixelView p = View(brush->pattern);
    // The second modulo brings negative remainders back into range: for x offset -3 and width 8,
    // -3 % 8 is -3, plus 8 is 5. Without it, pixels left of or above the brush origin would index
    // outside the pattern.
    int px = ((x - dc.origin.x - dc.brushOrg.x) % p.width + p.width) % p.width;
    int py = ((y - dc.origin.y - dc.brushOrg.y) % p.height + p.height) % p.height;
    return p.At(px, py) & 0xFFFFFF;
  }
  return ToPixel(brush->color);
}

// Copies the source rectangle out first, so overlapping blits on one
// surface read what was there before.
bool Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs, DWORD rop,
          const COLORREF* key) {
  std::lock_guard lock(Lock());
  auto dst = LookupDC(hdst);
  if (!dst) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // An empty destination is a success with nothing drawn; the source handle is not even looked at.
  if (w <= 0 || h <= 0) return true;
  std::vector<uint32_t> source;
  int sw = ws, sh = hs;
  // The source DC is looked up only when it is needed, which is why PatBlt can pass a null handle.
  if (RopUsesSource(rop) || key) {
    auto src = LookupDC(hsrc);
    if (!src) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    if (sw <= 0 || sh <= 0) return true;
    cairo_surface_t* ss = TargetSurface(*src);
    if (!ss) return false;
    PixelView sv = View(ss);
    int sox = src->origin.x + src->viewport.x + xs, soy = src->origin.y + src->viewport.y + ys;
    // Source pixels that lie off the source surface keep this 0, so they enter the operation as
    // black.
    source.assign(static_cast<size_t>(sw) * sh, 0);
    for (int j = 0; j < sh; ++j) {
      int sy = soy + j;
      if (sy < 0 || sy >= sv.height) continue;
      for (int i = 0; i < sw; ++i) {
        int sx = sox + i;
        if (sx < 0 || sx >= sv.width) continue;
        // The unused top byte is dropped here, so that the comparison with the key sees colour
        // bits alone.
        source[static_cast<size_t>(j) * sw + i] = sv.At(sx, sy) & 0xFFFFFF;
      }
    }
  }
  cairo_surface_t* ds = TargetSurface(*dst);
  if (!ds) return false;
  PixelView dv = View(ds);
  int ox = dst->origin.x + dst->viewport.x, oy = dst->origin.y + dst->viewport.y;
  uint32_t keyPixel = key ? ToPixel(*key) : 0;
  ForClippedPixels(*dst, RECT{x, y, x + w, y + h}, [&](int px, int py) {
    // Turns a surface pixel back into an offset within the destination rectangle. Clipping may
    // start the loop anywhere, so the offset is derived from the position and not counted.
    int i = px - ox - x, j = py - oy - y;
    uint32_t s = 0;
    if (!source.empty()) {
      // Nearest-pixel scaling: with sw = 10 and w = 4, columns 0 to 3 read source columns 0, 2, 5
      // and 7. As i is below w, the result stays below sw. The product is taken in 64 bits so that
      // large sizes do not overflow.
      int si = sw == w ? i : static_cast<int>(static_cast<long long>(i) * sw / w);
      int sj = sh == h ? j : static_cast<int>(static_cast<long long>(j) * sh / h);
      s = source[static_cast<size_t>(sj) * sw + si];
      // A pixel of the key colour leaves the destination as it is. The test uses the source value,
      // before the raster operation.
      if (key && s == keyPixel) return;
    }
    uint32_t& d = dv.At(px, py);
    // BrushPixel looks the brush up for each pixel, so it is called only for the codes that use a
    // pattern.
    uint32_t pat = (rop == PATCOPY || rop == PATINVERT) ? BrushPixel(*dst, px, py) : 0;
    d = ApplyRop(rop, s, d & 0xFFFFFF, pat) & 0xFFFFFF;
  });
  MarkDrawn(*dst);
  return true;
}

// The new object holds its own copy, so later changes to r do not reach the handle.
HGDIOBJ MakeRegion(const Region& r) {
  auto o = std::make_shared<RegionObject>();
  o->region = r;
  return Insert(o);
}

// Turns a region into the result code the region and clip calls return: empty, a single rectangle,
// or more than one.
int Complexity(const Region& r) {
  if (r.Empty()) return NULLREGION;
  return r.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
  // Equal source and destination sizes make Blit skip the scaling.
  return Blit(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop, nullptr);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  return Blit(dst, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc, rop, nullptr);
}

BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int xSrc, int ySrc,
                      int wSrc, int hSrc, COLORREF transparent) {
  // The source is a DC or a bitmap.
  HDC srcDC = reinterpret_cast<HDC>(src);
  HDC temp = nullptr;
  // The handle is tried as a DC first. A bitmap is selected into a temporary DC, so that Blit has
  // just one kind of source to deal with.
  if (!LookupDC(srcDC)) {
    if (!LookupAs<Bitmap>(src)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    temp = CreateCompatibleDC(nullptr);
    SelectObject(temp, src);
    srcDC = temp;
  }
  COLORREF key = transparent & 0xFFFFFF;
  BOOL ok = Blit(dst, x, y, width, height, srcDC, xSrc, ySrc, wSrc, hSrc, SRCCOPY, &key);
  // Only a DC made here is deleted; one the caller passed in stays the caller's.
  if (temp) DeleteDC(temp);
  return ok;
}

BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, HBITMAP,
             int, int, DWORD rop) {
  return BitBlt(dst, x, y, width, height, src, xSrc, ySrc, rop & 0x00FFFFFF);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  return Blit(hdc, x, y, width, height, nullptr, 0, 0, 0, 0, rop, nullptr);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return CLR_INVALID;
  cairo_surface_t* s = TargetSurface(*dc);
  if (!s) return CLR_INVALID;
  int sx = x + dc->origin.x + dc->viewport.x, sy = y + dc->origin.y + dc->viewport.y;
  // On the screen a point outside the clip is refused. A memory DC is held only to the bounds of
  // its surface, checked below.
  if (!dc->memory && !EffectiveClip(*dc).Contains(sx, sy)) return CLR_INVALID;
  PixelView v = View(s);
  if (sx < 0 || sy < 0 || sx >= v.width || sy >= v.height) return CLR_INVALID;
  return FromPixel(v.At(sx, sy) & 0xFFFFFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return CLR_INVALID;
  cairo_surface_t* s = TargetSurface(*dc);
  if (!s) return CLR_INVALID;
  PixelView v = View(s);
  // The callback runs only if the pixel survives the clip, so done tells a drawn pixel from a
  // clipped one and decides the return value.
  bool done = false;
  ForClippedPixels(*dc, RECT{x, y, x + 1, y + 1}, [&](int px, int py) {
    v.At(px, py) = ToPixel(color);
    done = true;
  });
  MarkDrawn(*dc);
  return done ? (color & 0xFFFFFF) : CLR_INVALID;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc || !rect) return 0;
  // (HBRUSH)(COLOR_x + 1) names a system colour.
  auto value = reinterpret_cast<uintptr_t>(hbrush);
  // Value 6 names colour 5. Null is left as it is and goes through the ordinary lookup.
  if (value > 0 && value <= 40) hbrush = GetSysColorBrush(static_cast<int>(value - 1));
  auto brush = LookupAs<Brush>(hbrush);
  if (!brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  cairo_t* cr = BeginDraw(*dc);
  // BeginDraw may have no surface to offer; EndDraw is due only after it has returned a context.
  if (!cr) return 0;
  FillWithBrush(*dc, cr, *rect, *brush);
  EndDraw(*dc, cr);
  return 1;
}

int FrameRect(HDC hdc, const RECT* r, HBRUSH brush) {
  if (!r || r->right <= r->left || r->bottom <= r->top) return 0;
  // Right and bottom are exclusive, so the far sides start one pixel before them and the whole
  // frame lies inside the rectangle. No lock is taken here; each FillRect takes its own.
  RECT sides[4] = {{r->left, r->top, r->right, r->top + 1},
                   {r->left, r->bottom - 1, r->right, r->bottom},
                   {r->left, r->top, r->left + 1, r->bottom},
                   {r->right - 1, r->top, r->right, r->bottom}};
  for (const RECT& s : sides) FillRect(hdc, &s, brush);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* r) {
  if (!r) return FALSE;
  // Inverting the same rectangle a second time restores it.
  return PatBlt(hdc, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC hdc, const RECT* r) {
  if (!r) return FALSE;
  // A dotted frame drawn by inversion, so drawing it twice removes it.
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  cairo_surface_t* s = TargetSurface(*dc);
  if (!s) return FALSE;
  PixelView v = View(s);
  int ox = dc->origin.x + dc->viewport.x, oy = dc->origin.y + dc->viewport.y;
  auto dot = [&](int x, int y) {
    // The pattern depends on the logical position alone: a point is drawn when x + y is even. The
    // same rectangle thus hits the same points again, which the removal by a second call relies
    // on.
    if (((x + y) & 1) != 0) return;
    ForClippedPixels(*dc, RECT{x, y, x + 1, y + 1},
                     [&](int px, int py) { v.At(px, py) ^= 0xFFFFFF; });
  };
  (void)ox;
  (void)oy;
  for (int x = r->left; x < r->right; ++x) {
    dot(x, r->top);
    // In a rectangle one pixel high, top 5 and bottom 6, both sides are row 5. Drawing the row
    // twice would invert each dot back and leave nothing visible.
    if (r->bottom - 1 > r->top) dot(x, r->bottom - 1);
  }
  // The corner rows were done by the loop above, so the sides leave them out; a corner inverted
  // twice would vanish. The width check below does the same for a rectangle one pixel wide.
  for (int y = r->top + 1; y < r->bottom - 1; ++y) {
    dot(r->left, y);
    if (r->right - 1 > r->left) dot(r->right - 1, y);
  }
  MarkDrawn(*dc);
  return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  HBRUSH light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
  HBRUSH dark = GetSysColorBrush(COLOR_BTNSHADOW);
  bool raised = (edge & (BDR_RAISEDOUTER | BDR_RAISEDINNER)) != 0;
  // Light falls from the top left: a raised edge is bright there and dark at the bottom right, a
  // sunken one the reverse.
  HBRUSH tl = raised ? light : dark, br = raised ? dark : light;
  // The sides are painted from this copy. Bottom and right come after top and left, so where they
  // meet, as in the top right corner, the br colour wins.
  RECT r = *rect;
  if (flags & BF_TOP) {
    RECT s{r.left, r.top, r.right, r.top + 1};
    FillRect(hdc, &s, tl);
  }
  if (flags & BF_LEFT) {
    RECT s{r.left, r.top, r.left + 1, r.bottom};
    FillRect(hdc, &s, tl);
  }
  if (flags & BF_BOTTOM) {
    RECT s{r.left, r.bottom - 1, r.right, r.bottom};
    FillRect(hdc, &s, br);
  }
  if (flags & BF_RIGHT) {
    RECT s{r.right - 1, r.top, r.right, r.bottom};
    FillRect(hdc, &s, br);
  }
  if (flags & BF_ADJUST) InflateRect(rect, -1, -1);
  return TRUE;
}

namespace {

// Lines keep to pixel centres; the last point is left out as the device
// does, so joined segments do not draw their joints twice.
void StrokeSegments(DeviceContext& dc, const std::vector<POINT>& pts, bool close) {
  auto pen = LookupAs<Pen>(dc.pen);
  // A missing or null pen draws nothing, and a single point makes no segment.
  if (!pen || pen->style == PS_NULL || pts.size() < 2) return;
  cairo_surface_t* s = TargetSurface(dc);
  if (!s) return;
  PixelView v = View(s);
  uint32_t color = ToPixel(pen->color);
  // Each step paints a square of the pen's width around the point: width 3 covers x - 1 to x + 1,
  // width 2 covers x - 1 and x.
  int half = pen->width / 2;
  auto plot = [&](int x, int y) {
    ForClippedPixels(dc, RECT{x - half, y - half, x - half + pen->width, y - half + pen->width},
                     [&](int px, int py) {
                       // R2_NOT and R2_XORPEN flip bits, so the same stroke drawn again takes
                       // itself away. The other modes store the pen colour.
                       if (dc.rop2 == R2_NOT)
                         v.At(px, py) ^= 0xFFFFFF;
                       else if (dc.rop2 == R2_XORPEN)
                         v.At(px, py) ^= color;
                       else
                         v.At(px, py) = color;
                     });
  };
  auto line = [&](POINT a, POINT b) {
    // Bresenham's line with dy kept negative, so that one error term serves all directions. From
    // (0,0) to (4,2) err starts at 2 and the points are (0,0), (1,1), (2,1) and (3,2); the loop
    // stops on reaching (4,2) without plotting it. Equal end points therefore draw nothing.
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy, x = a.x, y = a.y;
    while (!(x == b.x && y == b.y)) {
      plot(x, y);
      int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  };
  for (size_t i = 1; i < pts.size(); ++i) line(pts[i - 1], pts[i]);
  // The closing segment starts at the last point, which the segments before it left out, and stops
  // short of the first, which is already drawn.
  if (close) line(pts.back(), pts.front());
  MarkDrawn(dc);
}

void FillPath(DeviceContext& dc, const std::function<void(cairo_t*)>& path) {
  auto brush = LookupAs<Brush>(dc.brush);
  if (!brush || brush->style == BS_NULL) return;
  cairo_t* cr = BeginDraw(dc);
  if (!cr) return;
  path(cr);
  // The path becomes a clip and a large rectangle is filled through it, because FillWithBrush
  // paints rectangles. This gives solid and pattern brushes one route for any shape.
  cairo_clip(cr);
  // Has to cover whatever the path encloses; parts outside this 16-bit range would stay unpainted.
  RECT all{-32768, -32768, 32767, 32767};
  FillWithBrush(dc, cr, all, *brush);
  EndDraw(dc, cr);
}

}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  // The old position is handed out before it is overwritten. Nothing is drawn; the new one is
  // where the next LineTo starts.
  if (old) *old = dc->current;
  dc->current = {x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  StrokeSegments(*dc, {dc->current, {x, y}}, false);
  // The end point was not plotted, but as the new current position it becomes the first point of
  // the next LineTo.
  dc->current = {x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc || !points || count < 2) return FALSE;
  std::vector<POINT> pts(points, points + count);
  StrokeSegments(*dc, pts, false);
  // A polyline includes its last point.
  std::vector<POINT> last{pts.back(), {pts.back().x + 1, pts.back().y}};
  // This segment runs from the last point to its right-hand neighbour. As the end of a segment is
  // left out, exactly one pen mark is made, on the last point itself.
  StrokeSegments(*dc, last, false);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc || !points || count < 2) return FALSE;
  // The inside is filled first, so the outline drawn after it stays on top. The path is closed
  // here for the fill, and by the close argument for the outline.
  FillPath(*dc, [&](cairo_t* cr) {
    cairo_move_to(cr, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_close_path(cr);
  });
  StrokeSegments(*dc, std::vector<POINT>(points, points + count), true);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  auto pen = LookupAs<Pen>(dc->pen);
  // With a visible pen the fill leaves out the outermost pixel on each side, which the border
  // below covers. A wider pen paints over part of the fill, so the fill has to come first.
  int inset = (pen && pen->style != PS_NULL) ? 1 : 0;
  auto brush = LookupAs<Brush>(dc->brush);
  if (brush) {
    cairo_t* cr = BeginDraw(*dc);
    if (cr) {
      FillWithBrush(*dc, cr, RECT{left + inset, top + inset, right - inset, bottom - inset},
                    *brush);
      EndDraw(*dc, cr);
    }
  }
  if (inset && pen) {
    // A wide pen grows inwards, staying inside the rectangle.
    auto b = std::make_shared<Brush>();
    // FillWithBrush wants a brush, so the pen's colour is put into a temporary one. It has no
    // handle and is freed at the end of the block.
    b->color = pen->color;
    cairo_t* cr = BeginDraw(*dc);
    if (cr) {
      int w = pen->width;
      // The min and max keep each band inside the rectangle when the pen is wider than it is. For
      // top 0, bottom 3 and width 5, both horizontal bands become 0 to 3.
      FillWithBrush(*dc, cr, RECT{left, top, right, std::min(bottom, top + w)}, *b);
      FillWithBrush(*dc, cr, RECT{left, std::max(top, bottom - w), right, bottom}, *b);
      FillWithBrush(*dc, cr, RECT{left, top, std::min(right, left + w), bottom}, *b);
      FillWithBrush(*dc, cr, RECT{std::max(left, right - w), top, right, bottom}, *b);
      EndDraw(*dc, cr);
    }
  }
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int, int) {
  return Rectangle(hdc, left, top, right, bottom);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  auto path = [&](cairo_t* cr) {
    cairo_save(cr);
    cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
    // A unit circle stretched to half the width and height gives the ellipse. Restoring the matrix
    // afterwards does not touch the path, since cairo keeps points already transformed.
    cairo_scale(cr, (right - left) / 2.0, (bottom - top) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
  };
  FillPath(*dc, path);
  auto pen = LookupAs<Pen>(dc->pen);
  if (pen && pen->style != PS_NULL) {
    cairo_t* cr = BeginDraw(*dc);
    if (cr) {
      cairo_save(cr);
      cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
      // The radii are half a pixel shorter than those of the fill: at width 10 the radius is 4.5,
      // so a line one pixel wide around it just reaches the edges of the box.
      cairo_scale(cr, (right - left - 1) / 2.0, (bottom - top - 1) / 2.0);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      // The matrix must be restored before the stroke, or the scale would stretch the line width
      // along with the shape.
      cairo_restore(cr);
      cairo_set_line_width(cr, pen->width);
      SetSource(cr, pen->color);
      cairo_stroke(cr);
      EndDraw(*dc, cr);
    }
  }
  return TRUE;
}

// Regions

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // Corners may come in any order; they are sorted before the region is built.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return reinterpret_cast<HRGN>(MakeRegion(Region(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o) return FALSE;
  std::lock_guard lock(Lock());
  // The region is replaced inside the existing object, so the handle stays valid.
  o->region = Region(left, top, right, bottom);
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  std::lock_guard lock(Lock());
  auto d = LookupAs<RegionObject>(dst);
  auto ra = LookupAs<RegionObject>(a);
  auto rb = LookupAs<RegionObject>(b);
  // The second source may be missing for RGN_COPY only, which does not read it.
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  // The work is done on a copy: dst may be the same region as a or b, and an unknown mode returns
  // with dst unchanged.
  Region result = ra->region;
  switch (mode) {
    case RGN_AND:
      result.Intersect(rb->region);
      break;
    case RGN_OR:
      result.Union(rb->region);
      break;
    case RGN_XOR:
      result.Xor(rb->region);
      break;
    case RGN_DIFF:
      result.Subtract(rb->region);
      break;
    case RGN_COPY:
      break;
    default:
      return ERROR;
  }
  d->region = result;
  return Complexity(result);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = LookupAs<RegionObject>(a);
  auto rb = LookupAs<RegionObject>(b);
  return ra && rb && ra->region.Equals(rb->region);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o) return ERROR;
  std::lock_guard lock(Lock());
  o->region.Offset(dx, dy);
  return Complexity(o->region);
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o || !rect) return ERROR;
  *rect = o->region.Bounds();
  return Complexity(o->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto o = LookupAs<RegionObject>(rgn);
  return o && o->region.Contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o || !rect) return FALSE;
  // Intersect changes the region it is called on, so the test is made on a copy.
  Region r = o->region;
  r.Intersect(*rect);
  return !r.Empty();
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATAHEADER* data) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o) return 0;
  auto rects = o->region.Rects();
  // The header followed by the rectangles: two of them need the header size plus 2 * sizeof(RECT).
  // A call with null data returns this number, so the caller can allocate first and call again.
  DWORD needed = sizeof(RGNDATAHEADER) + static_cast<DWORD>(rects.size() * sizeof(RECT));
  if (!data) return needed;
  // A buffer that is too small gets nothing written; 0 tells the caller.
  if (size < needed) return 0;
  data->dwSize = sizeof(RGNDATAHEADER);
  data->iType = 1;
  data->nCount = static_cast<DWORD>(rects.size());
  data->nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  data->rcBound = o->region.Bounds();
  // data + 1 is the first byte after the header.
  std::memcpy(data + 1, rects.data(), rects.size() * sizeof(RECT));
  return needed;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH hbrush) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  auto o = LookupAs<RegionObject>(rgn);
  auto brush = LookupAs<Brush>(hbrush);
  if (!dc || !o || !brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  cairo_t* cr = BeginDraw(*dc);
  if (!cr) return FALSE;
  // The rectangles go to FillWithBrush unshifted, in the same logical coordinates FillRect passes.
  for (const RECT& r : o->region.Rects()) FillWithBrush(*dc, cr, r, *brush);
  EndDraw(*dc, cr);
  return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int, int) {
  auto o = LookupAs<RegionObject>(rgn);
  if (!o) return FALSE;
  RECT box = o->region.Bounds();
  return FrameRect(hdc, &box, brush);
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  if (!rgn) {
    // Only the flag is cleared. userClip keeps its old contents, so hasUserClip has to be tested
    // before userClip is used.
    dc->hasUserClip = false;
    // The result describes the clip as it now takes effect for the DC, not just the region that
    // was selected.
    return Complexity(EffectiveClip(*dc));
  }
  auto o = LookupAs<RegionObject>(rgn);
  if (!o) return ERROR;
  dc->hasUserClip = true;
  dc->userClip = o->region;  // copied: the caller may delete its region
  return Complexity(EffectiveClip(*dc));
}

int GetClipRgn(HDC hdc, HRGN rgn) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  auto o = LookupAs<RegionObject>(rgn);
  // Three results to tell apart: -1 for a bad handle, 0 when no clip was selected, with rgn left
  // alone, and 1 when the clip was copied into rgn.
  if (!dc || !o) return -1;
  if (!dc->hasUserClip) return 0;
  o->region = dc->userClip;
  return 1;
}

int GetClipBox(HDC hdc, LPRECT rect) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc || !rect) return ERROR;
  Region clip = EffectiveClip(*dc);
  // Undoes the shift made in ForClippedPixels: with origin 100 and viewport 5, a clip edge at
  // surface x 115 is reported as 10.
  clip.Offset(-(dc->origin.x + dc->viewport.x), -(dc->origin.y + dc->viewport.y));
  *rect = clip.Bounds();
  return Complexity(clip);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  if (!dc->hasUserClip) {
    // Without a user clip the narrowing starts from the clip in effect, moved back to logical
    // coordinates because userClip is kept in those, like the rectangle intersected below. It is
    // computed before hasUserClip is set, while userClip may still hold an old region.
    Region all = EffectiveClip(*dc);
    all.Offset(-(dc->origin.x + dc->viewport.x), -(dc->origin.y + dc->viewport.y));
    dc->userClip = all;
    dc->hasUserClip = true;
  }
  dc->userClip.Intersect(RECT{left, top, right, bottom});
  return Complexity(EffectiveClip(*dc));
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return ERROR;
  if (!dc->hasUserClip) {
    // Subtracting needs a region to take from: an empty start would leave nothing to draw on. As
    // in IntersectClipRect, the effective clip in logical coordinates serves as that start.
    Region all = EffectiveClip(*dc);
    all.Offset(-(dc->origin.x + dc->viewport.x), -(dc->origin.y + dc->viewport.y));
    dc->userClip = all;
    dc->hasUserClip = true;
  }
  dc->userClip.Subtract(RECT{left, top, right, bottom});
  return Complexity(EffectiveClip(*dc));
}
