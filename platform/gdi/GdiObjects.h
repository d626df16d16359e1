// The drawing objects behind HGDIOBJ and HDC handles.
//
// Handles name entries of one process-wide table and are never reused, so a
// deleted brush or DC fails cleanly instead of reaching another object.
// Bitmaps are Cairo RGB24 image surfaces: one 32-bit word per pixel,
// 0x00RRGGBB, which the screen uses too.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ce/gdi.h"
#include "ce/types.h"
#include "gdi/Region.h"

namespace ce::gdi {

// The lock of the drawing objects and the screen. Never held while a window
// procedure runs.
std::recursive_mutex& Lock();

struct GdiObject {
  virtual ~GdiObject() = default;
  virtual DWORD Type() const = 0;
  bool stock = false;
  int selectedIn = 0;  // DCs it is selected into
  bool deletePending = false;
};

struct Brush : GdiObject {
  DWORD Type() const override { return OBJ_BRUSH; }
  UINT style = BS_SOLID;
  COLORREF color = 0;
  cairo_surface_t* pattern = nullptr;  // own copy of a pattern bitmap
  ~Brush() override;
};

struct Pen : GdiObject {
  DWORD Type() const override { return OBJ_PEN; }
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Font : GdiObject {
  DWORD Type() const override { return OBJ_FONT; }
  LOGFONTW log{};
  PangoFontDescription* desc = nullptr;
  int ascent = 0, descent = 0, em = 0, aveCharWidth = 0, maxCharWidth = 0;
  ~Font() override;
};

struct Bitmap : GdiObject {
  DWORD Type() const override { return OBJ_BITMAP; }
  cairo_surface_t* surface = nullptr;  // RGB24
  int width = 0, height = 0;
  int bitsPixel = 32;
  // A DIB section keeps its caller-visible bits in its own layout; the
  // surface is refreshed from them before use and written back after.
  bool dib = false;
  std::vector<BYTE> dibBits;
  bool dibTopDown = false;
  int dibStride = 0;
  void SyncFromDib();
  void SyncToDib();
  ~Bitmap() override;
};

struct RegionObject : GdiObject {
  DWORD Type() const override { return OBJ_REGION; }
  Region region;
};

struct DeviceContext : GdiObject {
  DWORD Type() const override { return memory ? OBJ_MEMDC : OBJ_DC; }
  bool memory = false;
  HWND hwnd = nullptr;  // window DCs
  bool fromPaint = false;
  // The surface drawn on: the screen or the selected bitmap.
  HGDIOBJ bitmap = nullptr;
  // Where logical (0, 0) lies on the surface, and what of the surface this
  // DC may touch (surface coordinates). Memory DCs clip to their bitmap.
  POINT origin{0, 0};
  Region visible;
  bool hasUserClip = false;
  Region userClip;  // logical coordinates
  POINT viewport{0, 0};
  HGDIOBJ font = nullptr, brush = nullptr, pen = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = 0;
  int rop2 = R2_COPYPEN;
  POINT current{0, 0};
  POINT brushOrg{0, 0};
  struct Saved;
  std::vector<std::shared_ptr<Saved>> saved;
};

HGDIOBJ Insert(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle) {
  return std::dynamic_pointer_cast<T>(Lookup(handle));
}
std::shared_ptr<DeviceContext> LookupDC(HDC hdc);

// Window DCs: made by the window system for GetDC and BeginPaint.
HDC CreateWindowDC(HWND hwnd, POINT origin, const Region& visible, bool fromPaint);
void DestroyDC(HDC hdc);

// The surface a DC draws on (the screen or its bitmap), or null.
cairo_surface_t* TargetSurface(DeviceContext& dc);
// A Cairo context on the DC's surface: clipped, translated to logical
// coordinates, no antialiasing. Null when there is nothing to draw on.
cairo_t* BeginDraw(DeviceContext& dc);
void EndDraw(DeviceContext& dc, cairo_t* cr);
// The DC's clip in surface coordinates.
Region EffectiveClip(DeviceContext& dc);

// Colour conversions between COLORREF (0x00BBGGRR) and pixels (0x00RRGGBB).
inline uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF FromPixel(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}
void SetSource(cairo_t* cr, COLORREF c);

// Fills a rectangle (logical coordinates) with a brush.
void FillWithBrush(DeviceContext& dc, cairo_t* cr, const RECT& rect, Brush& brush);

// A new RGB24 bitmap (black), as a handle.
HBITMAP NewBitmap(int width, int height);
std::shared_ptr<Bitmap> NewBitmapObject(int width, int height);

// The font a DC uses (its selected one or the default).
std::shared_ptr<Font> CurrentFont(DeviceContext& dc);
std::shared_ptr<Font> DefaultFont();

}  // namespace ce::gdi
