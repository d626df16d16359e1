// The window system's own view of windows, classes and thread queues.
//
// One lock guards every window and queue of the process (UiLock). It is never
// held while a window procedure runs: procedures may call anything, destroy
// anything and run nested message loops.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "ce/user.h"
#include "gdi/Region.h"

namespace ce::user {

std::recursive_mutex& UiLock();
using UiGuard = std::unique_lock<std::recursive_mutex>;

struct WindowClass {
  std::u16string name;
  WNDCLASSW wc{};
  std::u16string menuName;
  bool system = false;  // the layer's own classes: found for any instance
  ATOM atom = 0;
};

// State a built-in control keeps for itself, apart from the slots the
// program may use (GWL_USERDATA stays free on every window).
struct ControlState {
  virtual ~ControlState() = default;
};

struct DialogState;
struct ThreadState;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  std::u16string text;
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // window rectangle, in the parent's client coordinates
  LONG_PTR userData = 0;
  std::map<int, LONG_PTR> extra;  // cbWndExtra slots by offset
  std::shared_ptr<DialogState> dialog;
  std::unique_ptr<ControlState> control;
  ThreadState* thread = nullptr;
  gdi::Region update;  // client coordinates
  bool eraseOnPaint = false;
  bool created = false;     // WM_CREATE has been sent
  bool destroying = false;  // WM_DESTROY has been sent
  HMENU menu = nullptr;
  HWND lastActivePopup = nullptr;
  int paintCount = 0;  // WM_PAINT messages delivered, for tests
};

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::function<LRESULT()> call;  // set for work other than a message
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  TIMERPROC proc;
  uint64_t due;
};

struct InputEvent {
  enum Kind { kKeyDown, kKeyUp, kChar, kMouseDown, kMouseUp, kMouseMove } kind;
  WPARAM key = 0;
  LPARAM keyData = 0;
  POINT pt{};  // screen coordinates for mouse events
};

struct ThreadState {
  DWORD id = 0;
  std::condition_variable_any wake;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  int inSend = 0;
  MSG last{};  // the message last retrieved
  // Windows of the thread that were given an update region since they were
  // last seen clean: a thread with none has nothing to paint.
  std::unordered_set<HWND> unpainted;
};

// Lookups (under UiLock). Null for handles that name no live window.
std::shared_ptr<Window> Find(HWND hwnd);
Window* FindRaw(HWND hwnd);
// Sets ERROR_INVALID_WINDOW_HANDLE when the window does not exist.
Window* FindOrFail(HWND hwnd);

ThreadState& CurrentThread();
std::vector<ThreadState*> AllThreads();
// Whether a window of the table belongs to the thread (under UiLock).
bool AnyWindowOf(const ThreadState* t);
HWND LocalForeground();
ThreadState* ThreadOf(HWND hwnd);

// Calls a window's current procedure (outside the lock). Windows that have
// not had WM_CREATE yet get DefWindowProc.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The process's top-level windows, topmost first.
std::vector<HWND>& TopLevels();
std::vector<HWND>& SiblingsOf(Window& w);

// Geometry (under UiLock)
RECT ScreenRectOf(const Window& w);       // window rectangle in screen coordinates
RECT ClientRectOf(const Window& w);       // client rectangle in the window's client coordinates
POINT ClientOriginOf(const Window& w);    // screen position of the client origin
bool IsVisibleOnScreen(const Window& w);  // it and all its ancestors are visible

// Painting (painting.cpp)
// What of a window (client or whole) is visible on screen, in screen coordinates.
gdi::Region VisibleRegion(const Window& w, bool clientOnly, bool clipChildren = true);
// How many clipping steps VisibleRegion has done, for the tests.
size_t ClipStepCount();
// Marks a screen area as needing paint on every window it shows.
void InvalidateScreenArea(const gdi::Region& area);
// Adds a window-client area to the window's update region.
void AddUpdate(Window& w, const gdi::Region& clientArea, bool erase, bool children);
// Painters of the frame around a window's client area, beyond its border
// (window scroll bars): called with a DC whose origin is the window's
// top-left corner, clipped to the visible frame. Registered at start-up.
using NonClientPainter = std::function<void(HWND hwnd, HDC windowDC)>;
std::vector<NonClientPainter>& NonClientPainters();
// Handlers of the stylus on a window's frame (its scroll bars): DefWindowProc
// offers them its mouse messages first; true when one took the message.
using NonClientInput = std::function<bool(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)>;
std::vector<NonClientInput>& NonClientInputs();
// Whether a window of the thread needs WM_PAINT; the first one, parents first.
HWND NextWindowToPaint(ThreadState& t);
// Paints the desktop (screen pixels no window covers) black.
void PaintDesktop(const gdi::Region& area);

// Focus and activation (focus.cpp)
void ActivateWindow(HWND hwnd, bool setFocus);
void OnWindowHidden(HWND hwnd);
void OnWindowGone(HWND hwnd);
HWND TopLevelOf(HWND hwnd);

// Messages (queue.cpp)
void Wake(ThreadState& t);
void WakeAll();
LRESULT SendToThread(ThreadState& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs work on a thread that owns windows, from any thread, and waits.
LRESULT RunOnThread(ThreadState& target, std::function<LRESULT()> work);
void KillTimersOf(HWND hwnd);
void PostInput(const InputEvent& e);
// The thread of the process that takes keys and taps.
ThreadState* InputThread();
// Routers of keys the shell takes before the focus window (the soft keys,
// an overridden Back key): given a key message about to be delivered, a
// router may name another window of the same thread to take it. Called with
// UiLock held, so they only read state; registered at start-up.
using KeyRouter = std::function<HWND(const MSG& key)>;
std::vector<KeyRouter>& KeyRouters();

// Classes (classes.cpp)
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance);
void EnsureSystemClasses();
ATOM RegisterSystemClass(const WNDCLASSW& wc);

// Dialogs (dialogs.cpp)
bool IsDialog(const Window& w);
LONG_PTR* DialogSlot(Window& w, int index);

// The time the window system runs on, in milliseconds: the real monotonic
// clock, or the virtual one tests advance (clock.cpp).
uint64_t NowMs();
bool ClockIsVirtual();
void AdvanceVirtualClock(uint64_t ms);
void UseVirtualClock(bool on);

// Test hooks run when a loop on the UI thread would wait (testapi.cpp).
bool RunIdleHook();

// Serves messages other programs sent to this program's windows (broker.cpp).
void PumpRemoteMessages();

// Observers the shell and the cross-process side hang on window changes:
// a top-level window was created, shown, hidden, retitled or destroyed; the
// foreground window (or the cursor) changed. They may run with UiLock held,
// so they never wait for another thread of the program.
void AddTopLevelObserver(std::function<void(HWND)> observer);
void AddForegroundObserver(std::function<void(HWND)> observer);
void NotifyTopLevelChanged(HWND hwnd);
void NotifyForegroundChanged(HWND hwnd);

// Links this program's windows to the device's other programs (broker.cpp):
// called as the first window is made.
void ConnectToDevice();

}  // namespace ce::user
