// Windows: creation, destruction, slots, text, the window tree and placement.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "ce/lasterror.h"
#include "ce/sysinfo.h"
#include "crt/Utf16.h"
#include "gdi/Screen.h"
#include "kernel/WindowBroker.h"
#include "shell/Shell.h"
#include "user/Dialogs.h"
#include "user/Remote.h"
#include "user/Window.h"

#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

namespace ce::user {
namespace {

// Looked up for every window a clip or a paint walks past.
std::unordered_map<uintptr_t, std::shared_ptr<Window>>& Table() {
  // The table holds the owning reference to each window. A raw pointer taken from it stays good
  // while the caller holds UiLock and the entry is not erased.
  static std::unordered_map<uintptr_t, std::shared_ptr<Window>> table;
  return table;
}

// Window handles are unique on the device (the program's slot in the high
// bits, a counter below, the two low bits clear) and never reused.
HWND NewHandle() {
  // A plain counter is enough, since CreateWindowExW calls this with UiLock held. It starts at 1,
  // so the first handle is not made from a zero count.
  static DWORD next = 1;
  return kernel::MakeWindowHandle(next++);
}

bool IsTopmost(const Window& w) { return (w.exStyle & WS_EX_TOPMOST) != 0; }

// Insertion point of a top-level window at the top of its band.
void InsertTopLevel(HWND hwnd, bool topmost) {
  auto& list = TopLevels();
  // Taking the handle out first lets one routine serve both new windows and raised ones, without a
  // duplicate entry.
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
  auto it = list.begin();
  if (!topmost) {
    // With topmost windows T1 and T2 above A, a normal window N skips both and the list becomes
    // T1, T2, N, A. A topmost window goes in at the very front.
    while (it != list.end()) {
      Window* o = FindRaw(*it);
      if (!o || !IsTopmost(*o)) break;
      ++it;
    }
  }
  list.insert(it, hwnd);
}

// Reads w.parent to find the list, so it must run while the field still names the parent the
// window is linked under.
void Unlink(Window& w) {
  auto& list = SiblingsOf(w);
  list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
}

// Measures the frame on each side of the client area. WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2
// = 3 pixels all round, and WS_VSCROLL then adds the bar's width on the right. Every client size
// and origin here derives from this, so a change moves drawing, hit testing and AdjustWindowRectEx
// together.
RECT NcInsets(const Window& w) {
  RECT in{0, 0, 0, 0};
  int border = 0;
  if (w.style & WS_BORDER) border = 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) border += 2;
  // A dialog frame counts on child windows without WS_BORDER. A child with both bits gets the
  // single border pixel from above.
  if ((w.style & WS_CHILD) && (w.style & WS_DLGFRAME) && !(w.style & WS_BORDER)) border += 1;
  in = {border, border, border, border};
  if (w.style & (WS_VSCROLL | WS_HSCROLL)) {
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    if (w.style & WS_VSCROLL) in.right += bar;
    if (w.style & WS_HSCROLL) in.bottom += bar;
  }
  return in;
}

// Copies the geometry under the lock and sends after releasing it, because the procedures may move
// or destroy the window. WM_MOVE carries the client origin in the parent's client coordinates: a
// window at left 10 with a 1-pixel border reports 11.
void SendSizeAndMove(HWND hwnd, bool moved, bool sized) {
  RECT c{};
  POINT origin{};
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) return;
    c = ClientRectOf(*w);
    RECT in = NcInsets(*w);
    origin = {w->rect.left + in.left, w->rect.top + in.top};
  }
  if (sized) SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
}

void NotifyTopLevel(HWND hwnd) { NotifyTopLevelChanged(hwnd); }

// Destroys a window and its descendants: WM_DESTROY goes to the parent before its children,
// WM_NCDESTROY after them. The table entry goes last, so the handle still resolves while these
// messages are handled.
void DestroyTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) return;
    // Set before any message goes out, so a DestroyWindow call from inside the WM_DESTROY handler
    // returns at once instead of starting a second teardown.
    w->destroying = true;
    KillTimersOf(hwnd);
    ThreadState* t = w->thread;
    if (t && t->capture == hwnd) t->capture = nullptr;
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  {
    UiGuard lock(UiLock());
    // Copied after WM_DESTROY, since the handler may add or destroy children. A copy is needed
    // because each recursive call unlinks its window from the live list.
    if (Window* w = FindRaw(hwnd)) children = w->children;
  }
  for (HWND child : children) {
    bool go = false;
    {
      UiGuard lock(UiLock());
      Window* c = FindRaw(child);
      // Looked up again for each child: the procedure of a sibling destroyed earlier may have
      // destroyed this one too.
      go = c && !c->destroying;
    }
    if (go) DestroyTree(child);
  }
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  UiGuard lock(UiLock());
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == Table().end()) return;
  // Keeps the Window alive past the erase below. Declared after the lock, it is released before
  // the lock is, and OnWindowGone runs when the handle no longer resolves.
  auto keep = it->second;
  Unlink(*keep);
  Table().erase(it);
  OnWindowGone(hwnd);
}

}  // namespace

// Takes the lock itself and returns shared ownership, so the result may be used after the lock is
// gone. It may still have left the table by then.
std::shared_ptr<Window> Find(HWND hwnd) {
  UiGuard lock(UiLock());
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Table().end() ? nullptr : it->second;
}

// Takes no lock and gives no ownership: the caller must hold UiLock for as long as it uses the
// pointer, and look the handle up again after sending a message.
Window* FindRaw(HWND hwnd) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  return it == Table().end() ? nullptr : it->second.get();
}

bool AnyWindowOf(const ThreadState* t) {
  return std::any_of(Table().begin(), Table().end(),
                     [t](const auto& entry) { return entry.second->thread == t; });
}

Window* FindOrFail(HWND hwnd) {
  Window* w = FindRaw(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::vector<HWND>& TopLevels() {
  static std::vector<HWND> list;
  return list;
}

// Returns the live list, not a copy: edits change the z-order directly. A window whose parent no
// longer exists is treated as top-level.
std::vector<HWND>& SiblingsOf(Window& w) {
  if (w.parent) {
    if (Window* p = FindRaw(w.parent)) return p->children;
  }
  return TopLevels();
}

// Works with ClientOriginOf, which calls back here for the parent, so the recursion climbs the
// whole chain and the loop body runs at most once. A child at (10, 20) in a parent at (100, 50)
// with a 1-pixel border lands at (111, 71).
RECT ScreenRectOf(const Window& w) {
  RECT r = w.rect;
  HWND p = w.parent;
  while (p) {
    Window* pw = FindRaw(p);
    if (!pw) break;
    POINT o = ClientOriginOf(*pw);
    OffsetRect(&r, o.x, o.y);
    break;
  }
  return r;
}

// A window smaller than its frame gets an empty client area: width 4 with 3 pixels on each side
// would be -2 and becomes 0.
RECT ClientRectOf(const Window& w) {
  RECT in = NcInsets(w);
  int width = w.rect.right - w.rect.left - in.left - in.right;
  int height = w.rect.bottom - w.rect.top - in.top - in.bottom;
  return {0, 0, std::max(0, width), std::max(0, height)};
}

POINT ClientOriginOf(const Window& w) {
  RECT s = ScreenRectOf(w);
  RECT in = NcInsets(w);
  return {s.left + in.left, s.top + in.top};
}

// A broken chain counts as hidden: when a parent's handle no longer resolves, the loop ends and
// the answer is false.
bool IsVisibleOnScreen(const Window& w) {
  const Window* cur = &w;
  while (cur) {
    if (!(cur->style & WS_VISIBLE)) return false;
    if (!cur->parent) return true;
    cur = FindRaw(cur->parent);
  }
  return false;
}

// Follows parents, not owners, so an owned popup is its own top level. An unknown handle gives
// null.
HWND TopLevelOf(HWND hwnd) {
  Window* w = FindRaw(hwnd);
  while (w && w->parent) {
    Window* p = FindRaw(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->handle : nullptr;
}

// Raises a top-level window to the top of its band, with the windows it owns
// above it.
void RaiseTopLevel(HWND hwnd) {
  Window* w = FindRaw(hwnd);
  if (!w || w->parent) return;
  InsertTopLevel(hwnd, IsTopmost(*w));
  if (auto remote = Remote()) remote->Raised(hwnd);
  // Gathered before raising anything, because each raise reorders the list being walked.
  std::vector<HWND> owned;
  for (HWND h : TopLevels()) {
    Window* o = FindRaw(h);
    if (o && o->owner == hwnd && (o->style & WS_VISIBLE)) owned.push_back(h);
  }
  // The list is topmost first, so raising from its end keeps the owned windows in order. With A
  // above B, B is raised, then A, giving A, B, owner.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) RaiseTopLevel(*it);
}

}  // namespace ce::user

using namespace ce::user;
namespace gdi = ce::gdi;
namespace crt = ce::crt;

// Puts the window in the table and the tree under the lock, then releases it to send WM_CREATE,
// the size and position, and finally to show the window. The handle already works inside the
// WM_CREATE handler, which may destroy the window, so its existence is checked again after the
// messages.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  auto cls = FindClass(className, instance);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  ConnectToDevice();
  ce::shell::Start();
  auto w = std::make_shared<Window>();
  HWND hwnd = nullptr;
  {
    UiGuard lock(UiLock());
    if (parent && !FindRaw(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->cls = cls;
    w->proc = cls->wc.lpfnWndProc;
    // The window starts hidden even when WS_VISIBLE was asked for. ShowWindow at the end then sees
    // a real change and does the raising, painting and activation.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->thread = &CurrentThread();
    // The first window created takes the pending dialog state, and clearing it keeps controls
    // created later from taking it as well.
    if (PendingDialog()) {
      w->dialog = PendingDialog();
      PendingDialog().reset();
    }
    if (windowName) w->text.assign(windowName, crt::Length(windowName));
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child window the menu argument carries the control id, which GetDlgItem searches by.
      w->id = reinterpret_cast<UINT_PTR>(menu);
      if (x == CW_USEDEFAULT) x = 0;
      if (y == CW_USEDEFAULT) y = 0;
      if (width == CW_USEDEFAULT) width = 0;
      if (height == CW_USEDEFAULT) height = 0;
    } else {
      // Ownership is between top-level windows, so a child given as parent is replaced by the
      // top-level window it sits in.
      w->owner = parent ? TopLevelOf(parent) : nullptr;
      w->menu = menu;
      RECT wa = gdi::Geometry().WorkArea();
      // A default x makes y default too, whatever y was passed, and a default width does the same
      // for height. With x = CW_USEDEFAULT and y = 5, the window goes to the work area's top-left
      // corner.
      bool defaultPos = x == CW_USEDEFAULT;
      bool defaultSize = width == CW_USEDEFAULT;
      if (defaultPos) x = wa.left;
      if (defaultPos || y == CW_USEDEFAULT) y = wa.top;
      if (defaultSize) width = wa.right - wa.left;
      if (defaultSize || height == CW_USEDEFAULT) height = wa.bottom - wa.top;
    }
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    // Makes a zeroed slot for each whole 4 bytes: cbWndExtra of 10 gives offsets 0 and 4.
    // GetWindowLongW and SetWindowLongW reject offsets that have no slot here.
    for (int off = 0; off + 4 <= cls->wc.cbWndExtra; off += 4) w->extra[off] = 0;
    hwnd = NewHandle();
    w->handle = hwnd;
    Table().emplace(reinterpret_cast<uintptr_t>(hwnd), w);
    if (w->parent) {
      FindRaw(parent)->children.push_back(hwnd);
    } else {
      InsertTopLevel(hwnd, (exStyle & WS_EX_TOPMOST) != 0);
    }
    // Must be set before WM_CREATE is sent: CallProc gives a window without this mark to
    // DefWindowProc, and the class's own procedure would miss the message.
    w->created = true;
  }
  // The structure puts height before width and y before x. Position and size are the resolved
  // values, with no CW_USEDEFAULT left, while style is the one passed in, including WS_VISIBLE.
  CREATESTRUCTW cs{
      param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
      windowName, className, exStyle};
  LRESULT created = SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  // A result of -1 refuses creation. The error is set after DestroyWindow, whose messages could
  // otherwise replace it.
  if (created == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  SendSizeAndMove(hwnd, true, true);
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  if (!(style & WS_CHILD)) NotifyTopLevel(hwnd);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destroys owned windows first, then hides this one, then takes its tree apart. Each step runs
// window procedures, so the lock is released between steps and handles are looked up again. A
// window already being destroyed counts as success.
BOOL DestroyWindow(HWND hwnd) {
  bool topLevel = false;
  std::vector<HWND> owned;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (w->destroying) return TRUE;
    // Remembered now, because the window is gone by the time the observers are told.
    topLevel = !w->parent;
    for (HWND h : TopLevels()) {
      Window* o = FindRaw(h);
      if (o && o->owner == hwnd) owned.push_back(h);
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w || w->destroying) return TRUE;
  }
  // Leaving the screen first: what it covered is painted again.
  ShowWindow(hwnd, SW_HIDE);
  DestroyTree(hwnd);
  if (topLevel) NotifyTopLevel(hwnd);
  return TRUE;
}

// A window still being destroyed counts as existing until DestroyTree erases its entry, after
// WM_NCDESTROY.
BOOL IsWindow(HWND hwnd) {
  UiGuard lock(UiLock());
  return FindRaw(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  return w && IsVisibleOnScreen(*w);
}

// Looks at the window's own style bit: a disabled ancestor does not change the answer.
BOOL IsWindowEnabled(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// A window is not its own child, and ownership does not count.
BOOL IsChild(HWND parent, HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindRaw(w->parent);
  }
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  // The style bit decides between parent and owner, not the parent field. SetParent changes the
  // field and leaves the style alone.
  if (w->style & WS_CHILD) return w->parent;
  return w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(child);
  if (!w) return nullptr;
  if (newParent && !FindRaw(newParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = w->parent;
  // Must come before the parent field changes, or the handle would be removed from the wrong list.
  // The rectangle keeps its numbers, which are now measured from the new parent's client origin,
  // or from the screen when there is none.
  Unlink(*w);
  w->parent = newParent;
  if (newParent) {
    FindRaw(newParent)->children.insert(FindRaw(newParent)->children.begin(), child);
  } else {
    InsertTopLevel(child, IsTopmost(*w));
  }
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return nullptr;
  // GW_CHILD and GW_OWNER need no sibling list, so they are answered before it is fetched.
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->parent ? nullptr : w->owner;
  auto& list = SiblingsOf(*w);
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == list.begin() || it == list.end()) ? nullptr : *(it - 1);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// The desktop has no Window entry. Null matches MapWindowPoints, which reads a null handle as
// screen coordinates.
HWND GetDesktopWindow() { return nullptr; }

// The point is in the parent's client coordinates, as are the children's rectangles, so they
// compare directly. Looks one level down, skips hidden children, and returns the parent itself
// when no child is hit.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(parent);
  if (!w) return nullptr;
  RECT c = ClientRectOf(*w);
  if (!PtInRect(&c, pt)) return nullptr;
  for (HWND h : w->children) {
    Window* c2 = FindRaw(h);
    if (c2 && (c2->style & WS_VISIBLE) && PtInRect(&c2->rect, pt)) return h;
  }
  return parent;
}

HWND WindowFromPoint(POINT pt) {
  UiGuard lock(UiLock());
  // A std::function, so that the lambda can call itself. Lists are topmost first, so the first
  // visible window holding the point wins and lower siblings are not tried. Children are searched
  // within a parent that was hit, so a part of a child outside its parent is not found.
  std::function<HWND(const std::vector<HWND>&)> search = [&](const std::vector<HWND>& list) {
    for (HWND h : list) {
      Window* w = FindRaw(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      RECT r = ScreenRectOf(*w);
      if (!PtInRect(&r, pt)) continue;
      HWND deeper = search(w->children);
      return deeper ? deeper : h;
    }
    return static_cast<HWND>(nullptr);
  };
  return search(TopLevels());
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->thread ? w->thread->id : 0;
}

// Tries the fixed indexes, then the dialog's slots, then the window's extra slots. Zero can be a
// stored value as well as a failure.
LONG_PTR GetWindowLongW(HWND hwnd, int index) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE:
      // The unsigned cast keeps a style with the top bit set, such as WS_POPUP, from being
      // sign-extended where LONG_PTR is wider than 32 bits.
      return static_cast<LONG_PTR>(static_cast<DWORD>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<DWORD>(w->exStyle));
    case GWL_USERDATA:
      return w->userData;
    case GWL_ID:
      return static_cast<LONG_PTR>(w->id);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
  }
  // Asked before the extra slots, so an offset the dialog claims hides the same offset in the
  // window's own storage.
  if (LONG_PTR* slot = DialogSlot(*w, index)) return *slot;
  // The offset must be exactly where a slot starts: with 8 extra bytes, 0 and 4 are found and 2 is
  // an invalid index.
  auto it = w->extra.find(index);
  if (it == w->extra.end()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return it->second;
}

// Stores the value and returns the former one. No message is sent and nothing is repainted here:
// after a change to the frame styles, SetWindowPos with SWP_FRAMECHANGED sends WM_SIZE and
// repaints.
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC:
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_STYLE: {
      old = static_cast<LONG_PTR>(static_cast<DWORD>(w->style));
      // Saved before the new style overwrites it, then put back, so a program that sets or clears
      // WS_VISIBLE here changes nothing on screen.
      bool wasVisible = (w->style & WS_VISIBLE) != 0;
      w->style = static_cast<DWORD>(value);
      // Visibility changes through ShowWindow only.
      if (wasVisible)
        w->style |= WS_VISIBLE;
      else
        w->style &= ~WS_VISIBLE;
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(static_cast<DWORD>(w->exStyle));
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_ID:
      old = static_cast<LONG_PTR>(w->id);
      w->id = static_cast<UINT_PTR>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_HWNDPARENT:
      // A window with a parent has no owner to set, so the call is refused. SetParent is the way
      // to move it.
      if (w->parent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
  }
  if (LONG_PTR* slot = DialogSlot(*w, index)) {
    old = *slot;
    *slot = value;
    return old;
  }
  auto it = w->extra.find(index);
  if (it == w->extra.end()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  old = it->second;
  it->second = value;
  return old;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  // Emptied before anything can fail, so the caller finds a terminated string even for a dead
  // handle. The text itself comes from the window's procedure through WM_GETTEXT, which lets a
  // control answer with its own.
  buffer[0] = 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return static_cast<BOOL>(
      SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}

// Returns whether the window was visible before, not whether the call worked. WM_SHOWWINDOW is
// sent before the style bit changes, and the window is looked up again afterwards because the
// handler may destroy it.
BOOL ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible = false, topLevel = false, activate = false;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    topLevel = !w->parent;
  }
  // Minimizing is handled as hiding.
  bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
  if (!show) {
    if (!wasVisible) return FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) return TRUE;
    // Measured while the window is still visible, and invalidated once the bit is cleared, so the
    // paint request reaches the windows that were underneath.
    gdi::Region was = VisibleRegion(*w, false, false);
    w->style &= ~WS_VISIBLE;
    InvalidateScreenArea(was);
    OnWindowHidden(hwnd);
  } else {
    {
      UiGuard lock(UiLock());
      Window* w = FindRaw(hwnd);
      activate = topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                 cmd != SW_SHOWMINNOACTIVE && w && !(w->exStyle & WS_EX_NOACTIVATE);
    }
    if (!wasVisible) {
      SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
      UiGuard lock(UiLock());
      Window* w = FindRaw(hwnd);
      if (!w) return FALSE;
      w->style |= WS_VISIBLE;
      if (topLevel) RaiseTopLevel(hwnd);
      // Measured after raising, so it covers what shows at the final place in the z-order.
      InvalidateScreenArea(VisibleRegion(*w, false, false));
    }
    if (cmd == SW_SHOWMAXIMIZED) {
      // The size changes with SWP_NOACTIVATE because activation is decided separately below.
      RECT wa = gdi::Geometry().WorkArea();
      SetWindowPos(hwnd, nullptr, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (activate) {
      {
        UiGuard lock(UiLock());
        // Raising may uncover parts that other windows hid, and those alone need paint. If 30 of
        // 100 columns were covered, the difference holds those 30. A window shown just above was
        // invalidated there already.
        gdi::Region before;
        if (Window* w = FindRaw(hwnd)) before = VisibleRegion(*w, false, false);
        RaiseTopLevel(hwnd);
        if (Window* w = FindRaw(hwnd)) {
          gdi::Region after = VisibleRegion(*w, false, false);
          after.Subtract(before);
          InvalidateScreenArea(after);
        }
      }
      // Runs after the lock taken above is released, since activation can run window procedures.
      ActivateWindow(hwnd, true);
    }
  }
  if (topLevel) {
    NotifyTopLevelChanged(hwnd);
  }
  return wasVisible ? TRUE : FALSE;
}

// Returns whether the window was disabled before. State changes under the lock, and the messages
// follow outside it: WM_KILLFOCUS, WM_CANCELMODE, then WM_ENABLE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  HWND lost = nullptr;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes, so no messages go out: enabling an enabled window compares false with false
    // and returns here.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    if (!enable && w->thread) {
      HWND f = w->thread->focus;
      // Focus on a descendant is lost too, since a disabled parent blocks it. IsChild takes UiLock
      // again, which works because the mutex is recursive.
      if (f && (f == hwnd || IsChild(hwnd, f))) {
        w->thread->focus = nullptr;
        lost = f;
        // A dialog disabled under a box of its own gives the focus back to
        // the same control when it comes back.
        if (w->dialog && f != hwnd) w->dialog->savedFocus = f;
      }
    }
  }
  if (lost && IsWindow(lost)) SendMessageW(lost, WM_KILLFOCUS, 0, 0);
  if (!enable) SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Changes the rectangle and z-order in one locked step, comparing the visible region before and
// after to find what to paint. Size and move messages, showing or hiding, and activation follow
// outside the lock, in that order.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, topLevel = false;
  {
    UiGuard lock(UiLock());
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    topLevel = !w->parent;
    RECT old = w->rect;
    RECT r = old;
    // The position is applied first, and the size then counts from the new corner. From (10, 10,
    // 60, 40), moving to (20, 10) with size 100 by 30 gives (20, 10, 120, 40), both moved and
    // sized.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - old.left, y - old.top);
    if (!(flags & SWP_NOSIZE)) {
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
    }
    moved = r.left != old.left || r.top != old.top;
    sized = (r.right - r.left) != (old.right - old.left) ||
            (r.bottom - r.top) != (old.bottom - old.top);
    gdi::Region before = VisibleRegion(*w, false, false);
    if (moved || sized) w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      auto& list = SiblingsOf(*w);
      // The topmost bit is changed before RaiseTopLevel, which reads it to choose the band.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        if (topLevel) {
          RaiseTopLevel(hwnd);
        } else {
          list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
          list.insert(list.begin(), hwnd);
        }
      } else if (insertAfter == HWND_BOTTOM) {
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        list.push_back(hwnd);
      } else if (insertAfter != hwnd &&
                 std::find(list.begin(), list.end(), insertAfter) != list.end()) {
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        // The position is searched again because the erase shifts the list. In A, B, C, placing A
        // after C gives B, C, A. An insertAfter that is not a sibling leaves the order alone.
        list.insert(std::find(list.begin(), list.end(), insertAfter) + 1, hwnd);
      }
    }
    gdi::Region after = VisibleRegion(*w, false, false);
    if (!(flags & SWP_NOREDRAW)) {
      if (moved || sized) {
        // Two areas need paint: what the window no longer covers, for the windows below, and all
        // that now shows of the window, since its contents moved or changed size.
        gdi::Region exposed = before;
        exposed.Subtract(after);
        InvalidateScreenArea(exposed);
        InvalidateScreenArea(after);
      } else {
        gdi::Region gained = after;
        gained.Subtract(before);
        InvalidateScreenArea(gained);
      }
    }
  }
  if (flags & SWP_FRAMECHANGED) {
    // The style's frame (border, scroll bars) may have changed: the client
    // area is measured again and the whole window painted.
    UiGuard lock(UiLock());
    if (Window* w = FindRaw(hwnd)) {
      InvalidateScreenArea(VisibleRegion(*w, false, false));
      // Forces WM_SIZE even when the rectangle stayed the same, so the program lays out for the
      // new client area.
      sized = true;
    }
  }
  if (moved || sized) SendSizeAndMove(hwnd, moved, sized);
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // A plain move or resize also activates a visible top-level window unless SWP_NOACTIVATE is
  // given. The visibility check also fails when a handler above destroyed the window.
  if (topLevel && !(flags & SWP_NOACTIVATE) && !(flags & SWP_HIDEWINDOW) && IsWindowVisible(hwnd)) {
    ActivateWindow(hwnd, true);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  // The zero position and size are ignored because of the flags. Without SWP_NOACTIVATE, a visible
  // top-level window is activated as well as raised.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ScreenRectOf(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ClientRectOf(*w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOf(*w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOf(*w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// Shifts points by the distance between the two client origins, with null meaning the screen. From
// an origin at (101, 51) to one at (20, 30), each point gains (81, 21). The shift is returned with
// x in the low word and y in the high word, and a result of 0 can mean failure or no shift.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  UiGuard lock(UiLock());
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = FindOrFail(from);
    if (!w) return 0;
    a = ClientOriginOf(*w);
  }
  if (to) {
    Window* w = FindOrFail(to);
    if (!w) return 0;
    b = ClientOriginOf(*w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  // Null points skip the loop, and the shift is still returned.
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(dx, dy);
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  // A temporary window outside the table, so the same frame rules apply as for real ones. With
  // WS_BORDER, (0, 0, 100, 50) grows to (-1, -1, 101, 51), whose client area is 100 by 50 again.
  // The menu argument is ignored.
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  RECT in = NcInsets(probe);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

int GetDlgCtrlID(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
  UiGuard lock(UiLock());
  Window* w = FindOrFail(dialog);
  if (!w) return nullptr;
  for (HWND h : w->children) {
    Window* c = FindRaw(h);
    // Only the low 16 bits are compared, so -1 finds a control stored as 0xFFFF. Direct children
    // are searched topmost first, and the first match wins when ids repeat.
    if (c && static_cast<int>(static_cast<WORD>(c->id)) == static_cast<int>(static_cast<WORD>(id)))
      return h;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}
