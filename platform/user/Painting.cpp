// The paint cycle: update regions, exposure, window DCs and scrolling.
//
// Windows draw straight onto the screen, clipped to what of them is visible
// (siblings above, ancestors and children cut it), so a window that goes
// away leaves its area to be painted again by what lies beneath.
#include <algorithm>
#include <atomic>
#include <functional>

#include "ce/lasterror.h"
#include "gdi/GdiObjects.h"
#include "gdi/Screen.h"
#include "user/Window.h"

namespace ce::user {

// Tracks what windows still have to paint and hands out DCs clipped to what of them shows.
// Invalidating adds to a window's update region, kept in client coordinates, enters the window in
// its thread's unpainted set and wakes the thread; NextWindowToPaint then picks it for WM_PAINT,
// and BeginPaint turns the region into a DC's clip and empties it. Frames and the desktop get no
// message and are drawn at once when an area is exposed. Window data is used under UiLock, which
// is let go before messages are sent, because the receiving thread may need it.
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

// Clipped to the visible part outside the client area, so the frame can be drawn at any time
// without touching the contents. The DC's origin is the window's corner, not the client's.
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

std::atomic<size_t> g_clipSteps{0};

void CountClipStep() { g_clipSteps.fetch_add(1, std::memory_order_relaxed); }

// What of w shows inside `limit` (screen coordinates). The ancestors' client
// areas are applied first, so a window scrolled out of view costs nothing;
// windows that do not reach into what is left are passed over unapplied.
gdi::Region VisibleWithin(const Window& w, bool clientOnly, bool clipChildren, RECT limit) {
  if (!IsVisibleOnScreen(w)) return {};
  CountClipStep();
  RECT bounds = clientOnly ? ClientScreenRect(w) : ScreenRectOf(w);
  const gdi::ScreenGeometry& g = gdi::Geometry();
  const RECT screen{0, 0, g.width, g.height};
  if (!IntersectRect(&bounds, &bounds, &limit) || !IntersectRect(&bounds, &bounds, &screen)) {
    return {};
  }
  // An ancestor cuts with its client area: a child at 0 to 100 in a client area from 50 to 200
  // keeps 50 to 100.
  for (const Window* cur = &w; cur->parent;) {
    const Window* p = FindRaw(cur->parent);
    if (!p) break;
    const RECT client = ClientScreenRect(*p);
    if (!IntersectRect(&bounds, &bounds, &client)) return {};
    cur = p;
  }
  gdi::Region region(bounds);
  // Cuts out a visible window of the list whose parent's client area starts
  // at `origin`.
  auto cut = [&](const Window* other, POINT origin) {
    if (!other || !(other->style & WS_VISIBLE)) return;
    RECT r = other->rect;
    OffsetRect(&r, origin.x, origin.y);
    RECT overlap;
    if (!IntersectRect(&overlap, &bounds, &r)) return;
    region.Subtract(r);
    // The bounds shrink along with the region, so later windows that reach only into parts already
    // cut off are passed over.
    bounds = region.Bounds();
    CountClipStep();
  };
  // Siblings earlier in the list lie above, at every level up.
  for (const Window* cur = &w; cur && !region.Empty();) {
    const Window* parent = cur->parent ? FindRaw(cur->parent) : nullptr;
    // A window's rectangle is relative to its parent's client area, that of a top-level window to
    // the screen.
    const POINT origin = parent ? ClientOriginOf(*parent) : POINT{0, 0};
    // The list runs from the top down, so the walk ends at the window itself; those after it lie
    // beneath and cut nothing. Going on to the parent then takes out what covers that.
    for (HWND h : SiblingsOf(const_cast<Window&>(*cur))) {
      if (h == cur->handle || region.Empty()) break;
      cut(FindRaw(h), origin);
    }
    cur = parent;
  }
  if (clipChildren) {
    const POINT origin = ClientOriginOf(w);
    for (HWND h : w.children) {
      if (region.Empty()) break;
      cut(FindRaw(h), origin);
    }
  }
  return region;
}

}  // namespace

size_t ClipStepCount() { return g_clipSteps.load(std::memory_order_relaxed); }

gdi::Region VisibleRegion(const Window& w, bool clientOnly, bool clipChildren) {
  const gdi::ScreenGeometry& g = gdi::Geometry();
  return VisibleWithin(w, clientOnly, clipChildren, RECT{0, 0, g.width, g.height});
}

// Works on a hidden window too: the region is kept until it shows. The area is cut to the client
// area, and an earlier request to erase is not taken back by a later call without one.
void AddUpdate(Window& w, const gdi::Region& clientArea, bool erase, bool children) {
  gdi::Region area = clientArea;
  area.Intersect(ClientRectOf(w));
  if (!area.Empty()) {
    w.update.Union(area);
    if (erase) w.eraseOnPaint = true;
    if (w.thread) {
      w.thread->unpainted.insert(w.handle);
      Wake(*w.thread);
    }
  }
  if (!children) return;
  for (HWND h : w.children) {
    Window* c = FindRaw(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    POINT co = ClientOriginOf(*c), po = ClientOriginOf(w);
    gdi::Region childArea = clientArea;
    // From the parent's client coordinates to the child's: with origins at (100, 50) and (110, 70)
    // the offset is (-10, -20), and the parent's point (15, 25) becomes (5, 5).
    childArea.Offset(po.x - co.x, po.y - co.y);
    AddUpdate(*c, childArea, erase, true);
  }
}

// For an area in screen coordinates whose pixels are out of date. Client parts are only marked, to
// be painted by their own threads later; frames are drawn here.
void InvalidateScreenArea(const gdi::Region& area) {
  if (area.Empty()) return;
  const RECT reach = area.Bounds();
  gdi::Region uncovered = area;
  // A window away from the area is passed over with all it holds: its
  // children show only inside it.
  std::function<void(const std::vector<HWND>&)> walk = [&](const std::vector<HWND>& list) {
    for (HWND h : list) {
      Window* w = FindRaw(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      const RECT rect = ScreenRectOf(*w);
      RECT overlap;
      if (!IntersectRect(&overlap, &rect, &reach)) continue;
      gdi::Region vis = VisibleWithin(*w, true, true, reach);
      vis.Intersect(area);
      if (!vis.Empty()) {
        POINT o = ClientOriginOf(*w);
        vis.Offset(-o.x, -o.y);
        w->update.Union(vis);
        w->eraseOnPaint = true;
        if (w->thread) {
          w->thread->unpainted.insert(w->handle);
          Wake(*w->thread);
        }
      }
      gdi::Region frame = VisibleWithin(*w, false, true, reach);
      frame.Subtract(ClientScreenRect(*w));
      frame.Intersect(area);
      if (!frame.Empty()) DrawFrame(*w);
      // Child windows show inside their top-level window, so taking out the top-level rectangles
      // is enough to find what is left to the desktop.
      if (!w->parent) uncovered.Subtract(rect);
      walk(w->children);
    }
  };
  walk(TopLevels());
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
  // Asked on every message a thread looks for: the tree is walked only when
  // one of its windows holds something to paint and shows.
  bool showing = false;
  for (auto it = t.unpainted.begin(); it != t.unpainted.end();) {
    const Window* w = FindRaw(*it);
    // BeginPaint and ValidateRect empty a region without touching the set, so painted windows are
    // dropped here, along with those that are gone.
    if (!w || w->thread != &t || w->update.Empty()) {
      it = t.unpainted.erase(it);
      continue;
    }
    // A hidden window keeps its entry, so that it is found as soon as it shows.
    showing = showing || IsVisibleOnScreen(*w);
    ++it;
  }
  if (!showing) return nullptr;
  HWND found = nullptr;
  std::function<bool(const std::vector<HWND>&)> walk = [&](const std::vector<HWND>& list) {
    for (HWND h : list) {
      Window* w = FindRaw(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (w->thread == &t && !w->update.Empty()) {
        found = h;
        return true;
      }
      // A parent comes before its children, and the windows of other threads are walked through,
      // since they may hold children of this one.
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
    // Emptied before the painting starts, so an invalidation made while painting is kept for the
    // next WM_PAINT and not lost.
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
  // While something is still to be painted, the wish to erase stays with it.
  if (w->update.Empty()) w->eraseOnPaint = false;
  return TRUE;
}

// Paints now instead of waiting for the queue: WM_PAINT is sent, past any posted messages, and
// only if something is pending and the window shows. The count goes up here as in
// DispatchMessageW, the other way a WM_PAINT arrives.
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
        // Copied, because painting a child runs its procedure, which may create or destroy windows
        // and so change the list.
        if (Window* w = FindRaw(hwnd)) children = w->children;
      }
      // Nothing is invalidated again on the way down: AddUpdate has already spread the area to the
      // children.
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

// Moves the visible pixels and reports, in client coordinates, what must be painted because no
// pixels could be moved there. A client area 100 high scrolled by dy = -10 fills rows 0 to 90 and
// leaves 90 to 100 invalid.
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
    // Pixels under another window are not this window's, so what lies hidden is not used as a
    // source and its target becomes invalid.
    source.Intersect(vis);
    Region dest = source;
    dest.Offset(dx, dy);
    dest.Intersect(area);
    dest.Intersect(vis);
    {
      std::lock_guard glock(ce::gdi::Lock());
      cairo_surface_t* s = ce::gdi::ScreenSurface();
      cairo_surface_flush(s);
      // Source and target can overlap, so the pixels are read from a copy. Drawing it at (dx, dy)
      // gives the pixel at (x, y) the one from (x - dx, y - dy).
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
    // Taken out and put back moved, since it marks contents that now lie elsewhere: rows 50 to 60
    // pending become 40 to 50 with dy = -10.
    w->update.Subtract(area);
    pending.Offset(dx, dy);
    pending.Intersect(area);
    w->update.Union(pending);
    // Without SW_INVALIDATE the window is not marked, and the caller has to paint what update and
    // updateRect report.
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
  // Sent after the lock is released; an earlier WM_MOVE may have destroyed a later child, so each
  // is looked up again.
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
