// Focus, activation and the foreground window.
#include <algorithm>

#include "ce/lasterror.h"
#include "user/Remote.h"
#include "user/Window.h"

namespace ce::user {
namespace {

HWND g_foreground = nullptr;

bool CanActivate(const Window& w) {
  return !w.parent && (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) &&
         !(w.exStyle & WS_EX_NOACTIVATE);
}

// The window to activate after `gone` stops being active: its owner when it
// can be, else the topmost window of the thread that can.
HWND Successor(HWND gone, ThreadState* t) {
  Window* w = FindRaw(gone);
  if (w && w->owner) {
    Window* o = FindRaw(w->owner);
    if (o && CanActivate(*o)) {
      // An owner with a visible owned window of its own hands over to it.
      for (HWND h : TopLevels()) {
        Window* p = FindRaw(h);
        if (p && h != gone && p->owner == o->handle && CanActivate(*p)) return h;
      }
      return o->handle;
    }
  }
  for (HWND h : TopLevels()) {
    Window* c = FindRaw(h);
    if (c && h != gone && c->thread == t && CanActivate(*c) && !(c->exStyle & WS_EX_TOPMOST) &&
        !(c->exStyle & WS_EX_TOOLWINDOW)) {
      return h;
    }
  }
  return nullptr;
}

void SetForegroundLocal(HWND hwnd) {
  if (g_foreground == hwnd) return;
  g_foreground = hwnd;
  if (auto remote = Remote()) remote->ForegroundTaken(hwnd);
  NotifyForegroundChanged(hwnd);
}

}  // namespace

void ActivateWindow(HWND hwnd, bool setFocus) {
  HWND old = nullptr, top = nullptr;
  {
    UiGuard lock(UiLock());
    top = TopLevelOf(hwnd);
    Window* w = FindRaw(top);
    if (!w) return;
    ThreadState* t = w->thread;
    old = t->active;
    if (old == top) {
      SetForegroundLocal(top);
      return;
    }
    t->active = top;
    if (Window* o = FindRaw(w->owner)) o->lastActivePopup = top;
    SetForegroundLocal(top);
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(top));
  }
  SendMessageW(top, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  (void)setFocus;
}

void OnWindowHidden(HWND hwnd) {
  HWND next = nullptr;
  bool wasActive = false;
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) return;
    ThreadState* t = w->thread;
    if (t->focus && (t->focus == hwnd || IsChild(hwnd, t->focus))) t->focus = nullptr;
    if (t->active == hwnd) {
      wasActive = true;
      t->active = nullptr;
      next = Successor(hwnd, t);
    }
    if (g_foreground == hwnd && !next) SetForegroundLocal(nullptr);
  }
  if (wasActive) {
    SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
    if (next) ActivateWindow(next, true);
  }
}

void OnWindowGone(HWND hwnd) {
  // Under UiLock, as the window leaves the table; hiding it first already
  // handed activation on.
  for (ThreadState* t : AllThreads()) {
    if (t->focus == hwnd) t->focus = nullptr;
    if (t->capture == hwnd) t->capture = nullptr;
    if (t->active == hwnd) t->active = nullptr;
  }
  if (g_foreground == hwnd) SetForegroundLocal(nullptr);
}

HWND LocalForeground() {
  UiGuard lock(UiLock());
  return g_foreground;
}

}  // namespace ce::user

using namespace ce::user;

HWND SetFocus(HWND hwnd) {
  ThreadState& t = CurrentThread();
  HWND old;
  if (!hwnd) {
    {
      UiGuard lock(UiLock());
      old = t.focus;
      t.focus = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  HWND top;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return nullptr;
    if (w->thread != &t) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // A disabled window, or one inside a disabled window (the owner of a
    // modal dialog), takes no focus: it would pull its window in front of
    // the dialog.
    for (Window* up = w; up; up = up->parent ? FindRaw(up->parent) : nullptr) {
      if (up->style & WS_DISABLED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
    top = TopLevelOf(hwnd);
  }
  bool needActivate;
  {
    UiGuard lock(UiLock());
    needActivate = t.active != top;
  }
  if (needActivate) ActivateWindow(top, false);
  {
    UiGuard lock(UiLock());
    old = t.focus;
    if (old == hwnd) return old;
    t.focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    UiGuard lock(UiLock());
    if (t.focus != hwnd) return old;  // the kill-focus handler moved it
  }
  SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  UiGuard lock(UiLock());
  ThreadState& t = CurrentThread();
  if (t.focus && !FindRaw(t.focus)) t.focus = nullptr;
  return t.focus;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  ActivateWindow(hwnd, true);
  return old;
}

HWND GetActiveWindow() {
  UiGuard lock(UiLock());
  ThreadState& t = CurrentThread();
  if (t.active && !FindRaw(t.active)) t.active = nullptr;
  return t.active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // The low bit asks for the window's owned windows too: the one last
  // active over it comes to the front.
  auto value = reinterpret_cast<uintptr_t>(hwnd);
  bool withOwned = (value & 1) != 0;
  hwnd = reinterpret_cast<HWND>(value & ~static_cast<uintptr_t>(1));
  if (!IsWindow(hwnd)) return RemoteSetForeground(hwnd, withOwned);
  HWND target = TopLevelOf(hwnd);
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(target);
    if (withOwned && w && w->lastActivePopup && FindRaw(w->lastActivePopup)) {
      Window* p = FindRaw(w->lastActivePopup);
      if (p->style & WS_VISIBLE) target = w->lastActivePopup;
    }
  }
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(target);
    if (!w || !(w->style & WS_VISIBLE)) {
      // A hidden window comes forward without showing.
      return TRUE;
    }
  }
  SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ActivateWindow(target, true);
  // The device's foreground may have moved to another program meanwhile.
  if (auto remote = Remote()) remote->ForegroundTaken(target);
  return TRUE;
}

HWND GetForegroundWindow() {
  HWND remote = nullptr;
  if (RemoteForeground(&remote)) return remote;
  return LocalForeground();
}

HWND SetCapture(HWND hwnd) {
  UiGuard lock(UiLock());
  ThreadState& t = CurrentThread();
  HWND old = t.capture;
  t.capture = FindRaw(hwnd) ? hwnd : nullptr;
  return old;
}

HWND GetCapture() {
  UiGuard lock(UiLock());
  return CurrentThread().capture;
}

BOOL ReleaseCapture() {
  UiGuard lock(UiLock());
  CurrentThread().capture = nullptr;
  return TRUE;
}
