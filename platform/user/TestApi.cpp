// The test API of the window system.
#include <cairo.h>

#include <deque>

#include "ce/uitest.h"
#include "gdi/Screen.h"
#include "user/Menus.h"
#include "user/MessageBox.h"
#include "user/Window.h"

namespace ce::user {
namespace {

// Lets a test drive the window system and look at the result. Synthetic taps, keys and characters
// enter as input events, PumpMessages dispatches whatever is queued on the calling thread, and
// steps queued with WhenIdle are run one by one by RunIdleHook. The idle queue is thread-local, so
// a step runs only on the thread that queued it. Window snapshots are gathered under UiLock, and
// texts are then asked for with the lock released, because asking can run window procedures.
struct IdleSteps {
  std::deque<std::function<void()>> steps;
};

IdleSteps& Steps() {
  thread_local IdleSteps steps;
  return steps;
}

}  // namespace

// Runs at most one step per call and returns true if it ran one. The step is taken off the queue
// before it is called, so it may itself call WhenIdle or ClearIdleSteps; a step that queues
// another puts it behind those already waiting.
bool RunIdleHook() {
  auto& q = Steps().steps;
  if (q.empty()) return false;
  auto step = std::move(q.front());
  q.pop_front();
  step();
  return true;
}

extern HCURSOR g_cursor;

}  // namespace ce::user

namespace ce::uitest {

using namespace ce::user;

void UseVirtualClock(bool on) { ce::user::UseVirtualClock(on); }
void AdvanceClock(uint32_t ms) { AdvanceVirtualClock(ms); }

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has already taken the quit message out, so it is posted again with its exit code
    // for the program's own message loop to see.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WhenIdle(std::function<void()> step) { Steps().steps.push_back(std::move(step)); }
void ClearIdleSteps() { Steps().steps.clear(); }
size_t PendingIdleSteps() { return Steps().steps.size(); }

void Tap(int x, int y) {
  InputEvent down{InputEvent::kMouseDown, 0, 0, {x, y}};
  InputEvent up{InputEvent::kMouseUp, 0, 0, {x, y}};
  PostInput(down);
  PostInput(up);
}

void TapWindow(HWND hwnd, int x, int y) {
  POINT pt{x, y};
  ClientToScreen(hwnd, &pt);
  Tap(pt.x, pt.y);
}

void KeyDown(UINT vk) { keybd_event(static_cast<BYTE>(vk), 0, 0, 0); }
void KeyUp(UINT vk) { keybd_event(static_cast<BYTE>(vk), 0, KEYEVENTF_KEYUP, 0); }

void PressKey(UINT vk) {
  KeyDown(vk);
  KeyUp(vk);
}

// Posts one character event per UTF-16 unit, with no key down or up. A character outside the basic
// plane therefore arrives as two events, its surrogate halves.
void TypeText(std::u16string_view text) {
  for (WCHAR c : text) PostInput(InputEvent{InputEvent::kChar, c, 1, {}});
}

void PressSoftKey(int index) { PressKey(index == 0 ? VK_F1 : VK_F2); }

namespace {

// Reads live window fields, so callers hold UiLock. The text is the stored one; AskTexts may
// replace it afterwards.
WindowInfo Info(const Window& w, int depth) {
  WindowInfo i;
  i.hwnd = w.handle;
  i.parent = w.parent;
  i.owner = w.owner;
  i.className = w.cls->name;
  i.text = w.text;
  i.style = w.style;
  i.exStyle = w.exStyle;
  i.rect = ScreenRectOf(w);
  i.visible = IsVisibleOnScreen(w);
  i.enabled = !(w.style & WS_DISABLED);
  // Focus is kept per thread, so windows of different threads can be reported as focused at the
  // same time.
  i.focused = w.thread && w.thread->focus == w.handle;
  i.id = static_cast<int>(w.id);
  i.depth = depth;
  return i;
}

// Depth-first: a window comes directly before its descendants, and depth is 0 for a top-level
// window. A handle that no longer resolves is skipped.
void Collect(const std::vector<HWND>& list, int depth, std::vector<WindowInfo>& out) {
  for (HWND h : list) {
    Window* w = FindRaw(h);
    if (!w) continue;
    out.push_back(Info(*w, depth));
    Collect(w->children, depth + 1, out);
  }
}

MenuEntry Entry(const ce::user::MenuItem& it) {
  MenuEntry e;
  e.id = it.id;
  e.text = it.text;
  e.grayed = (it.state & MFS_GRAYED) != 0;
  e.checked = (it.state & MFS_CHECKED) != 0;
  e.separator = it.type == MFT_SEPARATOR;
  if (it.sub) e.popup = ReadMenu(it.sub);
  return e;
}

// Controls that keep their own text (an edit field, a combo box) answer it
// to WM_GETTEXT only: the windows of this thread are asked, as
// GetWindowText would, so a field shows what was typed into it.
void AskTexts(std::vector<WindowInfo>& infos) {
  // Ownership is settled in one pass under the lock, and the texts are asked for in a second pass
  // without it. Windows of other threads keep their stored text.
  std::vector<bool> own(infos.size());
  {
    UiGuard lock(UiLock());
    ThreadState* self = &CurrentThread();
    for (size_t i = 0; i < infos.size(); ++i) {
      Window* w = FindRaw(infos[i].hwnd);
      own[i] = w && w->thread == self;
    }
  }
  for (size_t i = 0; i < infos.size(); ++i) {
    // Asking one window may run code that destroys a later one in the list, hence the check just
    // before each call.
    if (own[i] && IsWindow(infos[i].hwnd)) infos[i].text = TextOf(infos[i].hwnd);
  }
}

}  // namespace

std::vector<WindowInfo> ListWindows() {
  std::vector<WindowInfo> out;
  {
    UiGuard lock(UiLock());
    Collect(TopLevels(), 0, out);
  }
  AskTexts(out);
  return out;
}

std::optional<WindowInfo> Describe(HWND hwnd) {
  std::vector<WindowInfo> out;
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) return std::nullopt;
    out.push_back(Info(*w, 0));
  }
  AskTexts(out);
  return out.front();
}

// Compares class and text exactly, case included, and returns the first match in ListWindows
// order, so child windows are found too. A null text accepts any; an empty one matches only
// windows without text.
HWND FindWindowByClass(std::u16string_view className, const WCHAR* text) {
  for (const WindowInfo& i : ListWindows()) {
    if (i.className != className) continue;
    if (text && i.text != std::u16string_view(text)) continue;
    return i.hwnd;
  }
  return nullptr;
}

std::u16string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  // One unit more than the length, for the terminator GetWindowTextW writes. For "OK" n is 2, the
  // buffer holds 3 and the final resize leaves 2.
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(got);
  return s;
}

size_t ClipSteps() { return ce::user::ClipStepCount(); }

int PaintCount(HWND hwnd) {
  UiGuard lock(UiLock());
  Window* w = FindRaw(hwnd);
  // -1 means the window does not exist, which keeps it apart from a count of 0.
  return w ? w->paintCount : -1;
}

bool WaitCursorShown() {
  UiGuard lock(UiLock());
  return g_cursor == LoadCursorW(nullptr, IDC_WAIT);
}

std::vector<MenuEntry> ReadMenu(HMENU menu) {
  std::vector<MenuEntry> out;
  auto m = FindMenu(menu);
  if (!m) return out;
  std::vector<ce::user::MenuItem> items;
  {
    UiGuard lock(UiLock());
    // Items are copied so that the lock is free again before Entry runs, since Entry calls back
    // into ReadMenu for each submenu.
    items = m->items;
  }
  for (const auto& it : items) out.push_back(Entry(it));
  return out;
}

bool MenuOpen() { return Tracking() != nullptr; }

std::vector<MenuEntry> OpenMenu() {
  TrackedMenu* t = Tracking();
  if (!t || t->levels.empty()) return {};
  return ReadMenu(t->levels.front());
}

bool ChooseMenuItem(UINT id) { return ChooseTrackedItem(id); }
void CancelMenu() { CancelTracking(); }

std::vector<MessageBoxInfo> MessageBoxes() {
  std::vector<MessageBoxInfo> out;
  for (HWND box : MessageBoxWindows()) {
    MessageBoxInfo info;
    info.hwnd = box;
    if (MessageBoxContents(box, &info.caption, &info.text, &info.type)) out.push_back(info);
  }
  return out;
}

bool AnswerMessageBox(int id) {
  auto boxes = MessageBoxWindows();
  return !boxes.empty() && ce::user::AnswerMessageBox(boxes.back(), id);
}

bool SaveScreen(const std::string& hostPath) { return gdi::SaveScreenPng(hostPath); }

COLORREF ScreenPixel(int x, int y) { return gdi::ScreenPixel(x, y); }

// Returns the number of picture pixels that differ, or -1 if the picture can't be loaded or has
// the wrong size. The area is in unscaled screen coordinates: at scale 2, a 10 by 5 area needs a
// 20 by 10 picture, and one wrong screen pixel can count 4 times.
long CompareScreenWithPng(const std::string& hostPath, const RECT* area) {
  cairo_surface_t* stored = cairo_image_surface_create_from_png(hostPath.c_str());
  if (cairo_surface_status(stored) != CAIRO_STATUS_SUCCESS) {
    // Cairo reports a failed load through an error surface, not a null pointer, so it is destroyed
    // like any other.
    cairo_surface_destroy(stored);
    return -1;
  }
  // The picture is of the device's screen, as SaveScreen writes it.
  const auto& g = gdi::Geometry();
  const int scale = g.scale;
  RECT r = area ? *area : RECT{0, 0, g.width, g.height};
  int w = cairo_image_surface_get_width(stored), h = cairo_image_surface_get_height(stored);
  if (w != (r.right - r.left) * scale || h != (r.bottom - r.top) * scale) {
    cairo_surface_destroy(stored);
    return -1;
  }
  cairo_surface_flush(stored);
  const auto* data = cairo_image_surface_get_data(stored);
  int stride = cairo_image_surface_get_stride(stored);
  long differences = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x] & 0xFFFFFF;
      // Cairo keeps red in the high byte and COLORREF in the low one, so red and blue change
      // places: 0x112233 becomes 0x332211.
      COLORREF expected = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
      if (gdi::ScreenPixel(r.left + x / scale, r.top + y / scale) != expected) ++differences;
    }
  }
  cairo_surface_destroy(stored);
  return differences;
}

}  // namespace ce::uitest
