// FindWindowW and the hooks to the device's other programs.
#include "user/Remote.h"

#include "crt/Utf16.h"
#include "user/Window.h"

namespace ce::user {
namespace {

std::shared_ptr<RemoteWindows>& Slot() {
  static std::shared_ptr<RemoteWindows> remote;
  return remote;
}

bool Same(const std::u16string& a, LPCWSTR b) {
  return a.size() == crt::Length(b) && std::equal(a.begin(), a.end(), b);
}

}  // namespace

void SetRemoteWindows(std::shared_ptr<RemoteWindows> remote) {
  UiGuard lock(UiLock());
  Slot() = std::move(remote);
}

std::shared_ptr<RemoteWindows> Remote() {
  ConnectToDevice();
  UiGuard lock(UiLock());
  return Slot();
}

bool RemoteSetForeground(HWND hwnd, bool withOwned) {
  auto r = Remote();
  return r && r->SetForeground(hwnd, withOwned);
}

bool RemoteForeground(HWND* hwnd) {
  auto r = Remote();
  return r && r->Foreground(hwnd);
}

namespace {

struct Observers {
  std::vector<std::function<void(HWND)>> topLevel, foreground;
};

Observers& TheObservers() {
  static Observers o;
  return o;
}

}  // namespace

void AddTopLevelObserver(std::function<void(HWND)> observer) {
  UiGuard lock(UiLock());
  TheObservers().topLevel.push_back(std::move(observer));
}

void AddForegroundObserver(std::function<void(HWND)> observer) {
  UiGuard lock(UiLock());
  TheObservers().foreground.push_back(std::move(observer));
}

void NotifyTopLevelChanged(HWND hwnd) {
  std::vector<std::function<void(HWND)>> list;
  {
    UiGuard lock(UiLock());
    list = TheObservers().topLevel;
  }
  for (auto& f : list) f(hwnd);
}

void NotifyForegroundChanged(HWND hwnd) {
  std::vector<std::function<void(HWND)>> list;
  {
    UiGuard lock(UiLock());
    list = TheObservers().foreground;
  }
  for (auto& f : list) f(hwnd);
}

// This program's top-level windows with that class and title, topmost first.
HWND FindLocal(LPCWSTR className, LPCWSTR title) {
  UiGuard lock(UiLock());
  for (HWND h : TopLevels()) {
    Window* w = FindRaw(h);
    if (!w) continue;
    if (className) {
      if (IS_INTRESOURCE(className)) {
        if (w->cls->atom != static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))) continue;
      } else if (!Same(w->cls->name, className)) {
        continue;
      }
    }
    if (title && !Same(w->text, title)) continue;
    return h;
  }
  return nullptr;
}

}  // namespace ce::user

using namespace ce::user;

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  // The device server keeps every program's windows in one z-order; the
  // shell's own windows of this program are not in it.
  if (auto remote = Remote()) {
    if (HWND h = remote->Find(className, windowName)) {
      if (HWND local = FindLocal(className, windowName)) {
        // Prefer a window of this program when it is the same one.
        if (local == h) return local;
      }
      return h;
    }
  }
  return FindLocal(className, windowName);
}
