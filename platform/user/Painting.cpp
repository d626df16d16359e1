// The paint cycle: update regions, exposure, window DCs and scrolling.
//
// Windows draw straight onto the screen, clipped to what of them is visible
// (siblings above, ancestors and children cut it), so a window that goes
// away leaves its area to be painted again by what lies beneath.
#include <algorithm>
#include <functional>

#include "ce/lasterror.h"
#include "gdi/GdiObjects.h"
#include "gdi/Screen.h"
#include "user/Window.h"

namespace ce::user {

std::vector<NonClientPainter>& NonClientPainters() {
  static std::vector<NonClientPainter> painters;
  return painters;
}

namespace {

RECT ClientScreenRect(const Window& w) {
  RECT c = ClientRectOf(w);
  POINT o = ClientOriginOf(w);
  OffsetRect(&c, o.x, o.y);
  return c;
}

void ForEachVisible(const std::vector<HWND>& list, const std::function<void(Window&)>& fn) {
  for (HWND h : list) {
    Window* w = FindRaw(h);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    fn(*w);
    ForEachVisible(w->children, fn);
  }
}

void DrawFrame(Window& w) {
  gdi::Region vis = VisibleRegion(w, false, true);
  gdi::Region client(ClientScreenRect(w));
  vis.Subtract(client);
  if (vis.Empty()) return;
  RECT s = ScreenRectOf(w);
  HDC dc = gdi::CreateWindowDC(w.handle, POINT{s.left, s.top}, vis, false);
  RECT r{0, 0, s.right - s.left, s.bottom - s.top};
  bool border = (w.style & WS_BORDER) || (w.exStyle & WS_EX_CLIENTEDGE) ||
                ((w.style & WS_CHILD) && (w.style & WS_DLGFRAME));
  if (border) {
    FrameRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (w.exStyle & WS_EX_CLIENTEDGE) {
      InflateRect(&r, -1, -1);
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    }
  }
  // The rest of the frame (window scroll bars) is drawn by whoever owns it.
  for (auto& painter : NonClientPainters()) painter(w.handle, dc);
  gdi::DestroyDC(dc);
}

}  // namespace

gdi::Region VisibleRegion(const Window& w, bool clientOnly, bool clipChildren) {
  if (!IsVisibleOnScreen(w)) return {};
  gdi::Region region(clientOnly ? ClientScreenRect(w) : ScreenRectOf(w));
  const gdi::ScreenGeometry& g = gdi::Geometry();
  region.Intersect(RECT{0, 0, g.width, g.height});
  const Window* cur = &w;
  while (cur) {
    auto& siblings = SiblingsOf(const_cast<Window&>(*cur));
    for (HWND h : siblings) {
      if (h == cur->handle) break;
      Window* s = FindRaw(h);
      if (s && (s->style & WS_VISIBLE)) region.Subtract(ScreenRectOf(*s));
    }
    if (!cur->parent) break;
    Window* p = FindRaw(cur->parent);
    if (!p) break;
    region.Intersect(ClientScreenRect(*p));
    cur = p;
  }
  if (clipChildren) {
    for (HWND h : w.children) {
      Window* c = FindRaw(h);
      if (c && (c->style & WS_VISIBLE)) region.Subtract(ScreenRectOf(*c));
    }
  }
  return region;
}

void AddUpdate(Window& w, const gdi::Region& clientArea, bool erase, bool children) {
  gdi::Region area = clientArea;
  area.Intersect(ClientRectOf(w));
  if (!area.Empty()) {
    w.update.Union(area);
    if (erase) w.eraseOnPaint = true;
    if (w.thread) Wake(*w.thread);
  }
  if (!children) return;
  for (HWND h : w.children) {
    Window* c = FindRaw(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    POINT co = ClientOriginOf(*c), po = ClientOriginOf(w);
    gdi::Region childArea = clientArea;
    childArea.Offset(po.x - co.x, po.y - co.y);
    AddUpdate(*c, childArea, erase, true);
  }
}

void InvalidateScreenArea(const gdi::Region& area) {
  if (area.Empty()) return;
  gdi::Region uncovered = area;
  ForEachVisible(TopLevels(), [&](Window& w) {
    gdi::Region vis = VisibleRegion(w, true, true);
    vis.Intersect(area);
    if (!vis.Empty()) {
      POINT o = ClientOriginOf(w);
      vis.Offset(-o.x, -o.y);
      w.update.Union(vis);
      w.eraseOnPaint = true;
      if (w.thread) Wake(*w.thread);
    }
    gdi::Region whole = VisibleRegion(w, false, true);
    gdi::Region client(ClientScreenRect(w));
    whole.Subtract(client);
    whole.Intersect(area);
    if (!whole.Empty()) DrawFrame(w);
    if (!w.parent) uncovered.Subtract(ScreenRectOf(w));
  });
  PaintDesktop(uncovered);
}

void PaintDesktop(const gdi::Region& area) {
  if (area.Empty()) return;
  std::lock_guard lock(gdi::Lock());
  cairo_t* cr = cairo_create(gdi::ScreenSurface());
  area.Clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_mark_dirty(gdi::ScreenSurface());
  gdi::NoteScreenChanged();
}

HWND NextWindowToPaint(ThreadState& t) {
  HWND found = nullptr;
  std::function<bool(const std::vector<HWND>&)> walk = [&](const std::vector<HWND>& list) {
    for (HWND h : list) {
      Window* w = FindRaw(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (w->thread == &t && !w->update.Empty()) {
        found = h;
        return true;
      }
      if (walk(w->children)) return true;
    }
    return false;
  };
  walk(TopLevels());
  if (found) return found;
  // Hidden windows keep their update region until shown; nothing to paint.
  return nullptr;
}

}  // namespace ce::user

using namespace ce::user;
using ce::gdi::Region;

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  HDC dc = nullptr;
  bool erase = false;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w || !ps) return nullptr;
    Region update = w->update;
    *ps = {};
    ps->rcPaint = update.Bounds();
    POINT o = ClientOriginOf(*w);
    Region vis = VisibleRegion(*w, true, true);
    Region screenUpdate = update;
    screenUpdate.Offset(o.x, o.y);
    vis.Intersect(screenUpdate);
    dc = ce::gdi::CreateWindowDC(hwnd, o, vis, true);
    erase = w->eraseOnPaint;
    w->update.Clear();
    w->eraseOnPaint = false;
    ps->hdc = dc;
  }
  if (erase) {
    ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ce::gdi::DestroyDC(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  UiGuard lock(UiLock());
  if (!hwnd) {
    const auto& g = ce::gdi::Geometry();
    return ce::gdi::CreateWindowDC(nullptr, POINT{0, 0}, Region(0, 0, g.width, g.height), false);
  }
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  return ce::gdi::CreateWindowDC(hwnd, ClientOriginOf(*w), VisibleRegion(*w, true, true), false);
}

HDC GetWindowDC(HWND hwnd) {
  UiGuard lock(UiLock());
  if (!hwnd) return GetDC(nullptr);
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  RECT s = ScreenRectOf(*w);
  return ce::gdi::CreateWindowDC(hwnd, POINT{s.left, s.top}, VisibleRegion(*w, false, true), false);
}

int ReleaseDC(HWND, HDC hdc) {
  auto dc = ce::gdi::LookupDC(hdc);
  if (!dc || dc->memory) return 0;
  ce::gdi::DestroyDC(hdc);
  return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  UiGuard lock(UiLock());
  if (!hwnd) {
    const auto& g = ce::gdi::Geometry();
    InvalidateScreenArea(Region(0, 0, g.width, g.height));
    return TRUE;
  }
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  AddUpdate(*w, rect ? Region(*rect) : Region(ClientRectOf(*w)), erase != FALSE, false);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  auto o = ce::gdi::LookupAs<ce::gdi::RegionObject>(rgn);
  if (!o) return FALSE;
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  AddUpdate(*w, o->region, erase != FALSE, false);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  if (rect) {
    w->update.Subtract(*rect);
  } else {
    w->update.Clear();
  }
  if (w->update.Empty()) w->eraseOnPaint = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool needs;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    needs = !w->update.Empty() && IsVisibleOnScreen(*w);
    if (needs) ++w->paintCount;
  }
  if (needs) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (flags & RDW_INVALIDATE) {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    Region area = rect ? Region(*rect) : Region(ClientRectOf(*w));
    if (rgn) {
      if (auto o = ce::gdi::LookupAs<ce::gdi::RegionObject>(rgn)) area = o->region;
    }
    AddUpdate(*w, area, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0);
  }
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    UpdateWindow(hwnd);
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> children;
      {
        UiGuard lock(UiLock());
        if (Window* w = FindRaw(hwnd)) children = w->children;
      }
      for (HWND c : children) RedrawWindow(c, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->update.Bounds();
  return !w->update.Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  auto o = ce::gdi::LookupAs<ce::gdi::RegionObject>(rgn);
  if (!w || !o) return ERROR;
  o->region = w->update;
  if (w->update.Empty()) return NULLREGION;
  return w->update.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   LPRECT updateRect, UINT flags) {
  std::vector<HWND> movedChildren;
  Region invalid;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return ERROR;
    RECT client = ClientRectOf(*w);
    Region area(scroll ? *scroll : client);
    area.Intersect(client);
    if (clip) area.Intersect(*clip);
    POINT o = ClientOriginOf(*w);
    // Move what is on screen, within what of the window is visible.
    Region vis = VisibleRegion(*w, true, true);
    vis.Offset(-o.x, -o.y);
    Region source = area;
    source.Intersect(vis);
    Region dest = source;
    dest.Offset(dx, dy);
    dest.Intersect(area);
    dest.Intersect(vis);
    {
      std::lock_guard glock(ce::gdi::Lock());
      cairo_surface_t* s = ce::gdi::ScreenSurface();
      cairo_surface_flush(s);
      cairo_surface_t* copy = cairo_surface_create_similar_image(s, CAIRO_FORMAT_RGB24,
                                                                 cairo_image_surface_get_width(s),
                                                                 cairo_image_surface_get_height(s));
      cairo_t* c1 = cairo_create(copy);
      cairo_set_source_surface(c1, s, 0, 0);
      cairo_paint(c1);
      cairo_destroy(c1);
      cairo_t* cr = cairo_create(s);
      Region destScreen = dest;
      destScreen.Offset(o.x, o.y);
      destScreen.Clip(cr);
      cairo_set_source_surface(cr, copy, dx, dy);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(copy);
      cairo_surface_mark_dirty(s);
      ce::gdi::NoteScreenChanged();
    }
    invalid = area;
    invalid.Subtract(dest);
    // A pending update moves with the contents.
    Region pending = w->update;
    pending.Intersect(area);
    w->update.Subtract(area);
    pending.Offset(dx, dy);
    pending.Intersect(area);
    w->update.Union(pending);
    if (flags & SW_INVALIDATE) AddUpdate(*w, invalid, (flags & SW_ERASE) != 0, false);
    if (flags & SW_SCROLLCHILDREN) {
      for (HWND h : w->children) {
        Window* c = FindRaw(h);
        if (!c) continue;
        RECT ar = area.Bounds();
        RECT inter;
        if (!scroll || IntersectRect(&inter, &c->rect, &ar)) {
          OffsetRect(&c->rect, dx, dy);
          movedChildren.push_back(h);
        }
      }
    }
    if (update) {
      if (auto ro = ce::gdi::LookupAs<ce::gdi::RegionObject>(update)) ro->region = invalid;
    }
    if (updateRect) *updateRect = invalid.Bounds();
  }
  for (HWND c : movedChildren) {
    RECT r;
    {
      UiGuard lock(UiLock());
      Window* cw = FindRaw(c);
      if (!cw) continue;
      r = cw->rect;
    }
    SendMessageW(c, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  }
  if (invalid.Empty()) return NULLREGION;
  return invalid.Rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
