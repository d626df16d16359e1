// The table of drawing objects, stock objects, DCs and their attributes.
#include "gdi/GdiObjects.h"

#include <cstring>
#include <map>

#include "ce/lasterror.h"
#include "gdi/Screen.h"

namespace ce::gdi {

// A snapshot of a DC's attributes, one per SaveDC level. The three handles each carry a selection
// count taken by SaveDC, so an object deleted meanwhile stays in the table.
struct DeviceContext::Saved {
  HGDIOBJ font, brush, pen;
  COLORREF textColor, bkColor;
  int bkMode;
  UINT textAlign;
  POINT current, brushOrg, viewport;
  bool hasUserClip;
  Region userClip;
};

namespace {

// Maps handle values to objects, DCs included. Being a local static, it exists before its first
// use whatever order the program's globals are set up in. Access it with Lock() held.
std::map<uintptr_t, std::shared_ptr<GdiObject>>& Table() {
  static std::map<uintptr_t, std::shared_ptr<GdiObject>> table;
  return table;
}
// Values step by 4 from well above small integers, and are never reused.
uintptr_t g_next = 0x20000;
HGDIOBJ g_stock[18] = {};

// Builds the shared stock objects once, with the black brush slot serving as the "already done"
// mark. That slot is filled midway, so callers must hold Lock() to keep other threads from seeing
// a half-built set.
void MakeStock() {
  if (g_stock[BLACK_BRUSH]) return;
  auto brush = [](COLORREF c, UINT style) {
    auto b = std::make_shared<Brush>();
    b->color = c;
    b->style = style;
    b->stock = true;
    return Insert(b);
  };
  auto pen = [](COLORREF c, int style) {
    auto p = std::make_shared<Pen>();
    p->color = c;
    p->style = style;
    p->stock = true;
    return Insert(p);
  };
  g_stock[WHITE_BRUSH] = brush(0xFFFFFF, BS_SOLID);
  g_stock[LTGRAY_BRUSH] = brush(0xC0C0C0, BS_SOLID);
  g_stock[GRAY_BRUSH] = brush(0x808080, BS_SOLID);
  g_stock[DKGRAY_BRUSH] = brush(0x404040, BS_SOLID);
  g_stock[BLACK_BRUSH] = brush(0, BS_SOLID);
  g_stock[NULL_BRUSH] = brush(0, BS_NULL);
  g_stock[WHITE_PEN] = pen(0xFFFFFF, PS_SOLID);
  g_stock[BLACK_PEN] = pen(0, PS_SOLID);
  g_stock[NULL_PEN] = pen(0, PS_NULL);
  auto font = DefaultFont();
  font->stock = true;
  g_stock[SYSTEM_FONT] = Insert(font);
  g_stock[DEFAULT_GUI_FONT] = g_stock[SYSTEM_FONT];
  auto bitmap = NewBitmapObject(1, 1);
  // Set on the object before or after Insert alike, since the table shares it; the flag makes
  // DeleteObject report success and leave the object in place.
  bitmap->stock = true;
  g_stock[DEFAULT_PALETTE] = nullptr;
  g_stock[16] = Insert(bitmap);  // the 1x1 bitmap of a fresh memory DC
}

HGDIOBJ StockBitmap() {
  MakeStock();
  return g_stock[16];
}

// Only stores the handles. The caller must Retain each of them afterwards, or the Release calls in
// DestroyDC would take away counts that belong to other DCs.
void InitDC(DeviceContext& dc) {
  MakeStock();
  dc.font = g_stock[SYSTEM_FONT];
  dc.brush = g_stock[WHITE_BRUSH];
  dc.pen = g_stock[BLACK_PEN];
}

// Gives back one selection and finishes a postponed delete when the last one goes. A brush
// selected in two DCs and then deleted survives the first Release (2 to 1) and leaves the table on
// the second. Null and unknown handles are ignored.
void Release(HGDIOBJ handle) {
  if (!handle) return;
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  if (it == Table().end()) return;
  GdiObject& o = *it->second;
  if (o.selectedIn > 0) --o.selectedIn;
  if (o.selectedIn == 0 && o.deletePending) Table().erase(it);
}

// Counts one more selection of the object, to be matched by one Release. Counts belong to handles
// held by DCs and saved states, not to the shared pointers.
void Retain(HGDIOBJ handle) {
  if (auto o = Lookup(handle)) ++o->selectedIn;
}

}  // namespace

// Guards the table, the stock objects and the DC state. It must be recursive because locked calls
// nest: DeleteDC holds it while DestroyDC, LookupDC and Lookup take it again.
std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

Brush::~Brush() {
  if (pattern) cairo_surface_destroy(pattern);
}

Bitmap::~Bitmap() {
  if (surface) cairo_surface_destroy(surface);
}

// Hands out the next handle value, 0x20000 first and then 0x20004. The table becomes an owner of
// the object until it is erased.
HGDIOBJ Insert(std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(Lock());
  uintptr_t h = g_next;
  g_next += 4;
  Table().emplace(h, std::move(object));
  return reinterpret_cast<HGDIOBJ>(h);
}

// The shared pointer keeps the object alive for the caller even if its handle is deleted in the
// meantime. Unknown handles and null give an empty pointer.
std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle) {
  std::lock_guard lock(Lock());
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  if (it == Table().end()) return nullptr;
  return it->second;
}

std::shared_ptr<DeviceContext> LookupDC(HDC hdc) {
  return LookupAs<DeviceContext>(reinterpret_cast<HGDIOBJ>(hdc));
}

// Makes a DC that draws on the screen surface. origin and visible are both in screen coordinates:
// origin shifts the drawing, while visible limits it unshifted.
HDC CreateWindowDC(HWND hwnd, POINT origin, const Region& visible, bool fromPaint) {
  std::lock_guard lock(Lock());
  auto dc = std::make_shared<DeviceContext>();
  InitDC(*dc);
  dc->hwnd = hwnd;
  dc->fromPaint = fromPaint;
  dc->origin = origin;
  dc->visible = visible;
  Retain(dc->font);
  Retain(dc->brush);
  Retain(dc->pen);
  return reinterpret_cast<HDC>(Insert(dc));
}

void DestroyDC(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return;
  // Gives back the selections the DC took at creation or through SelectObject. A null bitmap
  // handle is ignored by Release, so a DC without a bitmap takes the same path.
  Release(dc->font);
  Release(dc->brush);
  Release(dc->pen);
  Release(dc->bitmap);
  Table().erase(reinterpret_cast<uintptr_t>(hdc));
  NoteScreenChanged();
}

// Returns a borrowed surface that the caller must not destroy. For a memory DC the bitmap is
// synced from its DIB bits first, the counterpart of the SyncToDib call in EndDraw. The result is
// null when the selected bitmap no longer resolves.
cairo_surface_t* TargetSurface(DeviceContext& dc) {
  if (dc.memory) {
    auto bm = LookupAs<Bitmap>(dc.bitmap);
    if (!bm) return nullptr;
    bm->SyncFromDib();
    return bm->surface;
  }
  return ScreenSurface();
}

// Gives the clip in surface coordinates. A memory DC is bounded by its bitmap, and without one the
// region stays empty, so nothing can be drawn.
Region EffectiveClip(DeviceContext& dc) {
  Region clip;
  if (dc.memory) {
    auto bm = LookupAs<Bitmap>(dc.bitmap);
    if (bm) clip = Region(0, 0, bm->width, bm->height);
  } else {
    clip = dc.visible;
  }
  if (dc.hasUserClip) {
    // Works on a copy, since Offset changes the region in place and the stored clip must stay
    // unshifted for the next call. With origin x 100 and viewport x 10, a clip from 0 to 20
    // becomes 110 to 130.
    Region user = dc.userClip;
    user.Offset(dc.origin.x + dc.viewport.x, dc.origin.y + dc.viewport.y);
    clip.Intersect(user);
  }
  return clip;
}

// Opens a cairo context for one drawing operation. The result can be null, so check it, and hand
// it to EndDraw when finished.
cairo_t* BeginDraw(DeviceContext& dc) {
  cairo_surface_t* s = TargetSurface(dc);
  if (!s) return nullptr;
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The clip is already in surface coordinates, so it has to be applied before the translation;
  // afterwards it would be shifted a second time.
  EffectiveClip(dc).Clip(cr);
  cairo_translate(cr, dc.origin.x + dc.viewport.x, dc.origin.y + dc.viewport.y);
  return cr;
}

void EndDraw(DeviceContext& dc, cairo_t* cr) {
  // The context goes first, so its drawing is complete before the surface is marked dirty and
  // copied to the DIB or announced as a screen change.
  cairo_destroy(cr);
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

// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red. Cairo wants each channel from
// 0 to 1.
void SetSource(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Fills left to right and top to bottom with the right and bottom edges excluded, so a rectangle
// from 0 to 10 covers ten pixels. Empty or inverted rectangles draw nothing. The save and restore
// keep the brush from remaining as the caller's source.
void FillWithBrush(DeviceContext& dc, cairo_t* cr, const RECT& rect, Brush& brush) {
  if (brush.style == BS_NULL || rect.right <= rect.left || rect.bottom <= rect.top) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (brush.pattern) {
    // Tiles line up with the brush origin (the window's client origin).
    cairo_pattern_t* p = cairo_pattern_create_for_surface(brush.pattern);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps drawing coordinates to tile coordinates, hence the minus signs: with a
    // brush origin of x 3, drawing at x 3 reads tile column 0.
    cairo_matrix_init_translate(&m, -dc.brushOrg.x, -dc.brushOrg.y);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern while it is the source.
    cairo_pattern_destroy(p);
  } else {
    SetSource(cr, brush.color);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Makes a bitmap that starts out black and has no handle yet. The pixels are cleared directly in
// memory, so cairo must be told through mark_dirty.
std::shared_ptr<Bitmap> NewBitmapObject(int width, int height) {
  auto bm = std::make_shared<Bitmap>();
  bm->width = width;
  bm->height = height;
  bm->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  std::memset(cairo_image_surface_get_data(bm->surface), 0,
              cairo_image_surface_get_stride(bm->surface) * height);
  cairo_surface_mark_dirty(bm->surface);
  return bm;
}

HBITMAP NewBitmap(int width, int height) {
  return reinterpret_cast<HBITMAP>(Insert(NewBitmapObject(width, height)));
}

// Falls back to a newly built default font when the DC's handle no longer resolves, so callers
// need no null check. That fallback is not put in the table.
std::shared_ptr<Font> CurrentFont(DeviceContext& dc) {
  auto f = LookupAs<Font>(dc.font);
  return f ? f : DefaultFont();
}

}  // namespace ce::gdi

using namespace ce::gdi;

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard lock(Lock());
  // The source DC is only checked for validity; nothing is copied from it, and null is accepted.
  if (hdc && !LookupDC(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_shared<DeviceContext>();
  InitDC(*dc);
  dc->memory = true;
  // Until a real bitmap is selected, drawing is clipped to this single pixel.
  dc->bitmap = StockBitmap();
  Retain(dc->font);
  Retain(dc->brush);
  Retain(dc->pen);
  Retain(dc->bitmap);
  return reinterpret_cast<HDC>(Insert(dc));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  // Window DCs are refused here; they go through DestroyDC directly.
  if (!dc || !dc->memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DestroyDC(hdc);
  return TRUE;
}

// Pushes a snapshot and returns the new depth, which RestoreDC accepts as a level number. The
// first save returns 1; 0 means the DC was not found.
int SaveDC(HDC hdc) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  auto s = std::make_shared<DeviceContext::Saved>(DeviceContext::Saved{
      dc->font, dc->brush, dc->pen, dc->textColor, dc->bkColor, dc->bkMode, dc->textAlign,
      dc->current, dc->brushOrg, dc->viewport, dc->hasUserClip, dc->userClip});
  Retain(s->font);
  Retain(s->brush);
  Retain(s->pen);
  dc->saved.push_back(s);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Positive numbers name a level counted from 1, negative ones count back from the newest. With
  // three saved levels, -1 gives index 2 and 1 gives index 0. Zero becomes -1 and is rejected.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  // A shared pointer, so the snapshot outlives its removal from the stack below. The chosen level
  // is dropped along with those above it.
  auto s = dc->saved[index];
  for (int i = n - 1; i >= index; --i) {
    Release(dc->saved[i]->font);
    Release(dc->saved[i]->brush);
    Release(dc->saved[i]->pen);
  }
  dc->saved.resize(index);
  Retain(s->font);
  Retain(s->brush);
  Retain(s->pen);
  Release(dc->font);
  Release(dc->brush);
  Release(dc->pen);
  dc->font = s->font;
  dc->brush = s->brush;
  dc->pen = s->pen;
  dc->textColor = s->textColor;
  dc->bkColor = s->bkColor;
  dc->bkMode = s->bkMode;
  dc->textAlign = s->textAlign;
  dc->current = s->current;
  dc->brushOrg = s->brushOrg;
  dc->viewport = s->viewport;
  dc->hasUserClip = s->hasUserClip;
  dc->userClip = s->userClip;
  return TRUE;
}

// The DC is not looked up: the answers describe the screen whatever handle is passed.
int GetDeviceCaps(HDC hdc, int index) {
  const ScreenGeometry& g = Geometry();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return g.dpi;
    case HORZRES:
      return g.width;
    case VERTRES:
      return g.height;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case RASTERCAPS:
      return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmaps over 64K, stretchblt
    default:
      return 0;
  }
}

// Swaps the object into the slot for its type and returns the previous handle, which callers
// normally select back later. Bitmaps go only into memory DCs, as a window DC draws on the screen.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  auto o = Lookup(object);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (o->Type()) {
    case OBJ_FONT:
      slot = &dc->font;
      break;
    case OBJ_BRUSH:
      slot = &dc->brush;
      break;
    case OBJ_PEN:
      slot = &dc->pen;
      break;
    case OBJ_BITMAP:
      if (!dc->memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      slot = &dc->bitmap;
      break;
    // A region has no slot to swap, so the result is a region code and not a handle.
    case OBJ_REGION:
      SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  HGDIOBJ old = *slot;
  // Retain comes before Release for the case where both are the same object: with a count of 1 and
  // a delete pending, releasing first would erase it while it is being selected.
  Retain(object);
  *slot = object;
  Release(old);
  return old;
}

// Returns the handle without adding a selection count, so it does not keep the object from being
// deleted.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_FONT:
      return dc->font;
    case OBJ_BRUSH:
      return dc->brush;
    case OBJ_PEN:
      return dc->pen;
    case OBJ_BITMAP:
      return dc->bitmap;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(Lock());
  auto it = Table().find(reinterpret_cast<uintptr_t>(object));
  // DCs are turned away because erasing one here would skip the release of the objects selected
  // into it.
  if (it == Table().end() || it->second->Type() == OBJ_DC || it->second->Type() == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second->stock) return TRUE;
  // An object still selected into a DC goes when the DC lets go of it.
  if (it->second->selectedIn > 0) {
    it->second->deletePending = true;
    return TRUE;
  }
  Table().erase(it);
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(Lock());
  MakeStock();
  if (index < 0 || index >= 16) return nullptr;
  return g_stock[index];
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return o->Type();
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard lock(Lock());
  auto o = Lookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Shared ending for each object type: a null buffer asks for the size, a buffer that is too
  // small sets an error and returns 0, and otherwise the full structure is copied.
  auto copy = [&](const void* data, int n) {
    if (!buffer) return n;
    if (size < n) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, data, n);
    return n;
  };
  if (auto b = std::dynamic_pointer_cast<Bitmap>(o)) {
    // The size passed decides the form: a DIB gives a DIBSECTION only to a buffer large enough for
    // it, and a plain BITMAP otherwise, also when only the size is asked for.
    if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION)) && buffer) {
      DIBSECTION ds{};
      ds.dsBm = {0,
                 b->width,
                 b->height,
                 b->dibStride,
                 1,
                 static_cast<WORD>(b->bitsPixel),
                 b->dibBits.data()};
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = b->width;
      // In a bitmap header, a negative height means the top row is stored first.
      ds.dsBmih.biHeight = b->dibTopDown ? -b->height : b->height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = static_cast<WORD>(b->bitsPixel);
      return copy(&ds, sizeof ds);
    }
    // Without DIB bits the bitmap reports 32 bits per pixel, the layout of its cairo surface, and
    // no pointer to the pixels. The DIB case replaces these values; its pointer leads into the
    // bitmap's own storage and must not be used after the bitmap is gone.
    BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, nullptr};
    if (b->dib) {
      bm.bmWidthBytes = b->dibStride;
      bm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
      bm.bmBits = b->dibBits.data();
    }
    return copy(&bm, sizeof bm);
  }
  if (auto f = std::dynamic_pointer_cast<Font>(o)) return copy(&f->log, sizeof f->log);
  if (auto b = std::dynamic_pointer_cast<Brush>(o)) {
    // A pattern brush owns a copy of the pixels and no bitmap handle, so the hatch field is
    // reported as 0.
    LOGBRUSH lb{b->pattern ? static_cast<UINT>(BS_PATTERN) : b->style, b->color, 0};
    return copy(&lb, sizeof lb);
  }
  if (auto p = std::dynamic_pointer_cast<Pen>(o)) {
    LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->color};
    return copy(&lp, sizeof lp);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Takes effect at the next BeginDraw, which adds the viewport to the DC's origin; a context
// already open keeps its translation.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->viewport;
  dc->viewport = {x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->viewport;
  return TRUE;
}

// Defines a setter and getter pair for one DC field. The setter returns the previous value, so
// callers can put it back, and both return the invalid value for an unknown DC. Values are stored
// unchecked.
#define CE_DC_ATTRIBUTE(Set, Get, Type, field, invalid) \
  Type Set(HDC hdc, Type value) {                       \
    std::lock_guard lock(Lock());                       \
    auto dc = LookupDC(hdc);                            \
    if (!dc) return invalid;                            \
    Type old = dc->field;                               \
    dc->field = value;                                  \
    return old;                                         \
  }                                                     \
  Type Get(HDC hdc) {                                   \
    std::lock_guard lock(Lock());                       \
    auto dc = LookupDC(hdc);                            \
    return dc ? dc->field : invalid;                    \
  }

CE_DC_ATTRIBUTE(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
CE_DC_ATTRIBUTE(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
CE_DC_ATTRIBUTE(SetBkMode, GetBkMode, int, bkMode, 0)
CE_DC_ATTRIBUTE(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFF)

int SetROP2(HDC hdc, int mode) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return 0;
  int old = dc->rop2;
  dc->rop2 = mode;
  return old;
}

// Every 24-bit colour is available, so only the flag byte at the top is cleared: 0x02123456
// becomes 0x123456.
COLORREF GetNearestColor(HDC, COLORREF color) { return color & 0xFFFFFF; }

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  // Drops the top byte, which can hold palette flags, so the stored value is a plain colour.
  b->color = color & 0xFFFFFF;
  return reinterpret_cast<HBRUSH>(Insert(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bm = LookupAs<Bitmap>(bitmap);
  if (!bm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  // The brush keeps its own copy: callers delete the bitmap right away.
  bm->SyncFromDib();
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  // The copy has the bitmap's exact size, since FillWithBrush repeats the whole surface as one
  // tile.
  b->pattern = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bm->width, bm->height);
  cairo_t* cr = cairo_create(b->pattern);
  cairo_set_source_surface(cr, bm->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return reinterpret_cast<HBRUSH>(Insert(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // The shared stock brush is returned in this case; DeleteObject accepts its handle without
  // removing it.
  if (lb->lbStyle == BS_NULL) return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  // For this style the hatch field carries a bitmap handle.
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  return CreateSolidBrush(lb->lbColor);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Width 0 asks for the thinnest line, so zero and negative widths become one pixel.
  p->width = width < 1 ? 1 : width;
  p->color = color & 0xFFFFFF;
  return reinterpret_cast<HPEN>(Insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  // The pen width is in the x member alone; y is ignored.
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

// Moves the point where pattern tiles start. FillWithBrush reads it at each fill, so the change
// applies to the brush already selected.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  std::lock_guard lock(Lock());
  auto dc = LookupDC(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->brushOrg;
  dc->brushOrg = {x, y};
  return TRUE;
}
