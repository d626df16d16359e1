// Window classes: the program's own and the layer's system classes.
#include <algorithm>

#include "ce/lasterror.h"
#include "controls/Controls.h"
#include "crt/Utf16.h"
#include "user/Dialogs.h"
#include "user/Menus.h"
#include "user/MessageBox.h"
#include "user/Window.h"

namespace ce::user {
namespace {

// Shared by the functions below, which take UiLock before they touch it. Classes are held by
// shared pointer, so one already looked up survives its removal from the list.
struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
};

ClassTable& Classes() {
  static ClassTable t;
  return t;
}

// Ignores case for the letters a to z alone: "Button" equals "BUTTON", while other letters must
// match exactly.
bool SameName(const std::u16string& a, LPCWSTR b) {
  size_t n = crt::Length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::shared_ptr<WindowClass> ByAtom(ATOM atom) {
  for (auto& c : Classes().classes) {
    if (c->atom == atom) return c;
  }
  return nullptr;
}

// Copies the names and points the stored structure at the copies, so the caller's buffers may go
// away after registration. A numeric menu name is kept as it is. The caller must have checked for
// duplicates.
ATOM Add(const WNDCLASSW& wc, bool system) {
  auto c = std::make_shared<WindowClass>();
  c->name = std::u16string(wc.lpszClassName, crt::Length(wc.lpszClassName));
  c->wc = wc;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
    c->menuName = std::u16string(wc.lpszMenuName, crt::Length(wc.lpszMenuName));
    c->wc.lpszMenuName = c->menuName.c_str();
  }
  c->wc.lpszClassName = c->name.c_str();
  c->system = system;
  c->atom = Classes().nextAtom++;
  Classes().classes.push_back(c);
  return c->atom;
}

std::shared_ptr<WindowClass> Lookup(LPCWSTR name, HINSTANCE instance, bool anyInstance) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    // An atom identifies one class directly, so the instance is not considered.
    return ByAtom(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
  }
  // The program's classes first, then global and system ones.
  for (auto& c : Classes().classes) {
    if (!c->system && !(c->wc.style & CS_GLOBALCLASS) && SameName(c->name, name) &&
        (anyInstance || c->wc.hInstance == instance)) {
      return c;
    }
  }
  for (auto& c : Classes().classes) {
    if ((c->system || (c->wc.style & CS_GLOBALCLASS)) && SameName(c->name, name)) return c;
  }
  return nullptr;
}

}  // namespace

void EnsureSystemClasses() {
  static std::once_flag once;
  // Windows can look up classes from several threads, and call_once makes the others wait until
  // the system classes are in place.
  std::call_once(once, [] {
    RegisterDialogClass();
    RegisterMenuClass();
    RegisterMessageBoxClass();
    controls::RegisterControlClasses();
  });
}

ATOM RegisterSystemClass(const WNDCLASSW& wc) {
  UiGuard lock(UiLock());
  // Any class of that name blocks the registration, whichever instance owns it.
  // EnsureSystemClasses is not called here, since a call from inside its own call_once would wait
  // on itself.
  if (Lookup(wc.lpszClassName, nullptr, true)) return 0;
  return Add(wc, true);
}

std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance) {
  // Must come before the lock: a thread waiting here with UiLock held would block the one
  // registering the system classes, which needs that lock.
  EnsureSystemClasses();
  UiGuard lock(UiLock());
  // The caller's own instance goes first, so that two modules with classes of the same name each
  // get their own.
  auto c = Lookup(name, instance, false);
  // Windows of any module of the program may use its classes.
  if (!c) c = Lookup(name, instance, true);
  return c;
}

}  // namespace ce::user

using namespace ce::user;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  UiGuard lock(UiLock());
  // Add reads the name as a string, so a number in its place must be turned away first.
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (auto& c : Classes().classes) {
    // A name is taken if the same instance registered it, or if the new class is global and
    // another program class has it. Two modules may thus each register a local "View".
    if (SameName(c->name, wc->lpszClassName) &&
        (c->system || c->wc.hInstance == wc->hInstance || (wc->style & CS_GLOBALCLASS))) {
      if (c->system) continue;  // a program class may stand in front of a system one
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  return Add(*wc, false);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  UiGuard lock(UiLock());
  auto c = Lookup(className, instance, false);
  // System classes stay registered for the whole run and are reported as missing.
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  auto& v = Classes().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
  auto c = FindClass(className, instance);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The copied structure still points at the class's own name strings, which last as long as the
  // class does.
  UiGuard lock(UiLock());
  *wc = c->wc;
  return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w || !buffer || count <= 0) return 0;
  // One place is kept for the terminator: "Button" with a count of 4 gives "But" and returns 3.
  int n = std::min<int>(static_cast<int>(w->cls->name.size()), count - 1);
  std::copy(w->cls->name.begin(), w->cls->name.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}
