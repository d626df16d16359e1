// Thread queues: posting, sending, retrieving and dispatching messages,
// timers and input.
//
// A thread's messages come in the device's order: sent messages are served
// inside every retrieval, then posted messages, the quit request, input,
// WM_PAINT, and WM_TIMER last, only when nothing else is waiting.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "ce/lasterror.h"
#include "ce/thread.h"
#include "crt/Utf16.h"
#include "user/Remote.h"
#include "user/Window.h"

namespace ce::user {
namespace {

// Gives threads their message queues and moves messages between them. A thread's state is made the
// first time CurrentThread is called on it; other threads append to its lists under UiLock and
// wake it. PeekOnce looks through the sources once, and GetMessageW repeats it, sleeping on the
// thread's condition in between. A message sent within a thread is a direct call; one sent to
// another thread is queued there, and the sender waits, serving what arrives for itself. Input is
// one list for the whole process, taken by the thread that InputThread names.
std::vector<ThreadState*>& Threads() {
  static std::vector<ThreadState*> threads;
  return threads;
}

// The states of ended threads whose windows are still in the table. Never
// destroyed: such a window may be reached until the process is gone.
std::vector<std::unique_ptr<ThreadState>>& EndedThreads() {
  static auto* ended = new std::vector<std::unique_ptr<ThreadState>>();
  return *ended;
}

// Lives in thread-local storage, so the destructor runs as the thread ends. Once the state has
// left the list, nobody finds the thread by its id any more.
struct ThreadHolder {
  std::unique_ptr<ThreadState> state;
  ~ThreadHolder() {
    if (!state) return;
    UiGuard lock(UiLock());
    auto& v = Threads();
    v.erase(std::remove(v.begin(), v.end(), state.get()), v.end());
    // Windows of an ended thread stay in the table and point at its state,
    // which then stays with them; the state of a thread that only posted or
    // asked goes with it.
    if (AnyWindowOf(state.get())) EndedThreads().push_back(std::move(state));
  }
};

std::deque<InputEvent>& Input() {
  static std::deque<InputEvent> input;
  return input;
}

// Indexed by virtual key, 0x80 while down. Changed when a key message is taken from the queue and
// not when the key is pressed, so it fits the message being handled.
BYTE g_keyState[256] = {};
UINT_PTR g_nextTimerId = 0x7FF0;

// The handle -1 asks for messages without a window; any other filter takes the window and its
// descendants. A range of 0 to 0 is no filter.
bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd)) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

// Milliseconds cut to 32 bits: the value starts again at zero after about 49.7 days, so compare
// times by difference.
DWORD Now32() { return static_cast<DWORD>(NowMs()); }

// Serves one sent message of the thread; false when there was none.
bool ServeOneSent(ThreadState& t, UiGuard& lock) {
  if (t.sent.empty()) return false;
  auto s = t.sent.front();
  t.sent.pop_front();
  ++t.inSend;
  lock.unlock();
  LRESULT r = 0;
  try {
    r = s->call ? s->call() : CallProc(s->hwnd, s->msg, s->wParam, s->lParam);
  } catch (...) {
    lock.lock();
    --t.inSend;
    // On an exception the message counts as done too, with the result left as it was; otherwise
    // the sender would wait for ever. The exception goes on in this thread.
    s->done = true;
    WakeAll();
    throw;
  }
  lock.lock();
  --t.inSend;
  s->result = r;
  s->done = true;
  WakeAll();
  return true;
}

// Turns the next input event into a message for a window of this thread.
bool TakeInput(ThreadState& t, MSG* out, bool remove) {
  if (Input().empty() || InputThread() != &t) return false;
  InputEvent e = Input().front();
  MSG m{};
  m.time = Now32();
  if (e.kind == InputEvent::kKeyDown || e.kind == InputEvent::kKeyUp ||
      e.kind == InputEvent::kChar) {
    HWND target = t.focus ? t.focus : t.active;
    if (target && !FindRaw(target)) target = nullptr;
    m.hwnd = target;
    m.message = e.kind == InputEvent::kKeyDown ? WM_KEYDOWN
                : e.kind == InputEvent::kKeyUp ? WM_KEYUP
                                               : WM_CHAR;
    m.wParam = e.key;
    m.lParam = e.keyData;
    for (auto& route : KeyRouters()) {
      HWND to = route(m);
      Window* w = FindRaw(to);
      if (w && w->thread == &t) {
        m.hwnd = to;
        break;
      }
    }
    if (remove && e.kind != InputEvent::kChar) {
      g_keyState[e.key & 0xFF] = e.kind == InputEvent::kKeyDown ? 0x80 : 0;
    }
  } else {
    HWND target = t.capture;
    if (!target || !FindRaw(target)) target = WindowFromPoint(e.pt);
    Window* w = FindRaw(target);
    // Taps on a disabled window (the owner of a modal dialog) go nowhere.
    for (Window* p = w; p; p = p->parent ? FindRaw(p->parent) : nullptr) {
      if (p->style & WS_DISABLED) {
        w = nullptr;
        break;
      }
    }
    // With remove the event is dropped, and false makes PeekOnce try the next one.
    if (!w || w->thread != &t) {
      if (remove) Input().pop_front();
      return false;
    }
    POINT o = ClientOriginOf(*w);
    int x = e.pt.x - o.x, y = e.pt.y - o.y;
    m.hwnd = target;
    // Under capture the point may lie left of or above the client area. Each coordinate keeps its
    // low 16 bits, so -5 goes as 0xFFFB and GET_X_LPARAM reads it back as -5.
    m.lParam = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    m.pt = e.pt;
    if (e.kind == InputEvent::kMouseDown) {
      m.message = WM_LBUTTONDOWN;
      m.wParam = MK_LBUTTON;
      // The window that gets the press keeps the pen until it is lifted, so a drag that leaves it
      // still ends there.
      if (remove) t.capture = target;
    } else if (e.kind == InputEvent::kMouseUp) {
      m.message = WM_LBUTTONUP;
      if (remove && t.capture == target) t.capture = nullptr;
    } else {
      m.message = WM_MOUSEMOVE;
      m.wParam = t.capture ? MK_LBUTTON : 0;
    }
  }
  if (remove) Input().pop_front();
  *out = m;
  return true;
}

bool TakeTimer(ThreadState& t, MSG* out, HWND filter, bool remove) {
  uint64_t now = NowMs();
  Timer* best = nullptr;
  for (Timer& tm : t.timers) {
    if (tm.due > now) continue;
    if (filter && filter != reinterpret_cast<HWND>(-1) && tm.hwnd != filter) continue;
    if (!best || tm.due < best->due) best = &tm;
  }
  if (!best) return false;
  *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), Now32(), {}};
  // Ticks that were missed are not made up: the next one is a period away.
  if (remove) best->due = now + best->period;
  return true;
}

// One pass over the thread's sources; true with a message.
bool PeekOnce(ThreadState& t, UiGuard& lock, MSG* msg, HWND hwnd, UINT min, UINT max, bool remove) {
  // Sent messages are served whatever the filter says, as their senders are waiting. The lock is
  // dropped meanwhile, so the other sources are looked at only after this.
  while (ServeOneSent(t, lock)) {
  }
  for (auto it = t.posted.begin(); it != t.posted.end(); ++it) {
    if (Matches(*it, hwnd, min, max)) {
      *msg = *it;
      if (remove) t.posted.erase(it);
      return true;
    }
  }
  // The quit request is a flag and not a posted message, so matching posted messages come out
  // first, and the filter does not hold it back.
  if (t.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(t.quitCode), 0, Now32(), {}};
    if (remove) t.quit = false;
    return true;
  }
  // Two ranges overlap when each starts before the other ends. A filter of just WM_KEYDOWN meets
  // the key range but not the mouse range, whose first message lies above it.
  bool wantInput = (min == 0 && max == 0) || (min <= WM_KEYLAST && max >= WM_KEYFIRST) ||
                   (min <= WM_MOUSELAST && max >= WM_MOUSEFIRST);
  if (wantInput) {
    MSG m;
    while (!Input().empty() && InputThread() == &t) {
      if (TakeInput(t, &m, remove)) {
        if (Matches(m, hwnd, min, max) || !m.hwnd) {
          *msg = m;
          return true;
        }
        break;
      }
      // Without removal the same event would come up again and the loop would not end.
      if (!remove) break;
    }
  }
  if ((min == 0 && max == 0) || (min <= WM_PAINT && max >= WM_PAINT)) {
    // Not removed even when asked: WM_PAINT is made up from the update region and comes again
    // until BeginPaint or ValidateRect empties it.
    if (HWND p = NextWindowToPaint(t)) {
      if (!hwnd || hwnd == p || IsChild(hwnd, p)) {
        *msg = MSG{p, WM_PAINT, 0, 0, Now32(), {}};
        return true;
      }
    }
  }
  if ((min == 0 && max == 0) || (min <= WM_TIMER && max >= WM_TIMER)) {
    if (TakeTimer(t, msg, hwnd, remove)) return true;
  }
  return false;
}

// Waits for something to arrive, up to the next timer's time.
void WaitForWork(ThreadState& t, UiGuard& lock) {
  // With a virtual clock, due times say nothing about how long to sleep, so the thread looks again
  // after half a second at the latest. This may return with nothing to do; callers must look
  // again.
  if (!ClockIsVirtual() && !t.timers.empty()) {
    uint64_t next = UINT64_MAX;
    for (const Timer& tm : t.timers) next = std::min(next, tm.due);
    uint64_t now = NowMs();
    if (next <= now) return;
    t.wake.wait_for(lock, std::chrono::milliseconds(next - now));
  } else {
    t.wake.wait_for(lock, std::chrono::milliseconds(500));
  }
}

bool HasWork(ThreadState& t) {
  if (!t.sent.empty() || !t.posted.empty() || t.quit) return true;
  if (!Input().empty() && InputThread() == &t) return true;
  if (NextWindowToPaint(t)) return true;
  uint64_t now = NowMs();
  for (const Timer& tm : t.timers) {
    if (tm.due <= now) return true;
  }
  return false;
}

}  // namespace

std::vector<KeyRouter>& KeyRouters() {
  static std::vector<KeyRouter> routers;
  return routers;
}

// Recursive, because functions here call each other with it held. A condition wait gives back just
// one level, so nothing may wait while holding it twice.
std::recursive_mutex& UiLock() {
  static std::recursive_mutex m;
  return m;
}

// The first call on a thread registers it. PostThreadMessageW does not find a thread that has not
// come through here.
ThreadState& CurrentThread() {
  thread_local ThreadHolder holder;
  if (!holder.state) {
    holder.state = std::make_unique<ThreadState>();
    holder.state->id = GetCurrentThreadId();
    UiGuard lock(UiLock());
    Threads().push_back(holder.state.get());
  }
  return *holder.state;
}

std::vector<ThreadState*> AllThreads() {
  UiGuard lock(UiLock());
  return Threads();
}

ThreadState* ThreadOf(HWND hwnd) {
  Window* w = FindRaw(hwnd);
  return w ? w->thread : nullptr;
}

// The foreground window decides, then the first visible top-level window, then the oldest
// registered thread; null when there is none. Worked out anew at each call, since the foreground
// can change.
ThreadState* InputThread() {
  HWND fg = LocalForeground();
  if (Window* w = FindRaw(fg)) return w->thread;
  for (HWND h : TopLevels()) {
    Window* w = FindRaw(h);
    if (w && (w->style & WS_VISIBLE)) return w->thread;
  }
  return Threads().empty() ? nullptr : Threads().front();
}

void Wake(ThreadState& t) { t.wake.notify_all(); }

void WakeAll() {
  for (ThreadState* t : Threads()) t->wake.notify_all();
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->created ? w->proc : DefWindowProcW;
  }
  return proc(hwnd, msg, wParam, lParam);
}

// Call it without UiLock held: the wait gives up one level of the lock, and the target needs the
// lock to serve the message.
static LRESULT WaitForSent(const std::shared_ptr<SentMessage>& s, ThreadState& target) {
  ThreadState& self = CurrentThread();
  UiGuard lock(UiLock());
  target.sent.push_back(s);
  Wake(target);
  while (!s->done) {
    // Serve what others send us meanwhile, so two threads sending to each
    // other do not lock up.
    if (ServeOneSent(self, lock)) continue;
    self.wake.wait_for(lock, std::chrono::milliseconds(200));
  }
  return s->result;
}

LRESULT SendToThread(ThreadState& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  return WaitForSent(s, target);
}

LRESULT RunOnThread(ThreadState& target, std::function<LRESULT()> work) {
  if (&target == &CurrentThread()) return work();
  auto s = std::make_shared<SentMessage>();
  s->call = std::move(work);
  return WaitForSent(s, target);
}

void KillTimersOf(HWND hwnd) {
  for (ThreadState* t : Threads()) {
    auto& v = t->timers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& tm) { return tm.hwnd == hwnd; }),
            v.end());
  }
}

void PostInput(const InputEvent& e) {
  UiGuard lock(UiLock());
  Input().push_back(e);
  // Everyone is woken, because which thread the input belongs to is settled when it is taken, not
  // here.
  WakeAll();
}

bool DeliverFromRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool send,
                       LRESULT* result) {
  ThreadState* t;
  {
    UiGuard lock(UiLock());
    t = ThreadOf(hwnd);
  }
  if (!t) return false;
  if (!send) return PostMessageW(hwnd, msg, wParam, lParam) != FALSE;
  LRESULT r = SendToThread(*t, hwnd, msg, wParam, lParam);
  if (result) *result = r;
  return true;
}

}  // namespace ce::user

using namespace ce::user;

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  ThreadState& t = CurrentThread();
  PumpRemoteMessages();
  UiGuard lock(UiLock());
  if (PeekOnce(t, lock, msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0)) {
    t.last = *msg;
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  ThreadState& t = CurrentThread();
  for (;;) {
    PumpRemoteMessages();
    {
      UiGuard lock(UiLock());
      if (PeekOnce(t, lock, msg, hwnd, filterMin, filterMax, true)) {
        t.last = *msg;
        return msg->message == WM_QUIT ? FALSE : TRUE;
      }
    }
    if (RunIdleHook()) continue;
    UiGuard lock(UiLock());
    // The lock was free since PeekOnce, so something may have come in. The check and the start of
    // the wait share one hold of the lock, so no wake-up falls between them.
    if (!HasWork(t)) WaitForWork(t, lock);
  }
}

// May return with no message there, after a wait that timed out, so callers must peek and wait
// again.
BOOL WaitMessage() {
  ThreadState& t = CurrentThread();
  if (RunIdleHook()) return TRUE;
  UiGuard lock(UiLock());
  while (ServeOneSent(t, lock)) {
  }
  if (!HasWork(t)) WaitForWork(t, lock);
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessageW(CurrentThread().id, msg, wParam, lParam);
  {
    UiGuard lock(UiLock());
    Window* w = FindRaw(hwnd);
    if (w) {
      w->thread->posted.push_back(MSG{hwnd, msg, wParam, lParam, Now32(), {}});
      Wake(*w->thread);
      return TRUE;
    }
  }
  if (auto remote = Remote()) {
    if (remote->Post(hwnd, msg, wParam, lParam)) return TRUE;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  UiGuard lock(UiLock());
  for (ThreadState* t : Threads()) {
    if (t->id == threadId) {
      t->posted.push_back(MSG{nullptr, msg, wParam, lParam, Now32(), {}});
      Wake(*t);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops;
    {
      UiGuard lock(UiLock());
      tops = TopLevels();
    }
    for (HWND h : tops) SendMessageW(h, msg, wParam, lParam);
    return 0;
  }
  ThreadState* target;
  {
    UiGuard lock(UiLock());
    target = ThreadOf(hwnd);
  }
  if (!target) {
    if (auto remote = Remote()) {
      LRESULT result = 0;
      if (remote->Send(hwnd, msg, wParam, lParam, &result)) return result;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Past the queue: on its own thread a sent message overtakes everything posted.
  if (target == &CurrentThread()) return CallProc(hwnd, msg, wParam, lParam);
  return SendToThread(*target, hwnd, msg, wParam, lParam);
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ThreadState* target;
  {
    UiGuard lock(UiLock());
    target = ThreadOf(hwnd);
  }
  if (target == &CurrentThread()) {
    CallProc(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  return PostMessageW(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  ThreadState& t = CurrentThread();
  UiGuard lock(UiLock());
  t.quit = true;
  t.quitCode = exitCode;
  Wake(t);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  WCHAR ch = 0;
  WPARAM vk = msg->wParam;
  bool shift = (g_keyState[VK_SHIFT] & 0x80) != 0;
  if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE) {
    ch = static_cast<WCHAR>(vk);
  } else if (vk >= 'A' && vk <= 'Z') {
    ch = static_cast<WCHAR>(shift ? vk : vk + 32);
  } else if (vk >= '0' && vk <= '9') {
    ch = static_cast<WCHAR>(vk);
  }
  if (!ch) return FALSE;
  UiGuard lock(UiLock());
  ThreadState& t = CurrentThread();
  // The character comes right after its key.
  t.posted.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  // A timer with a procedure is called directly; TakeTimer put it in lParam, and the window
  // procedure does not see the message.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, Now32());
    return 0;
  }
  if (msg->message == WM_PAINT) {
    UiGuard lock(UiLock());
    if (Window* w = FindRaw(msg->hwnd)) ++w->paintCount;
  }
  LRESULT r = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A window that ignored its WM_PAINT would be asked again for ever;
    // the device validates it behind the procedure's back only through
    // DefWindowProc, so nothing is done here.
  }
  return r;
}

DWORD GetMessagePos() {
  UiGuard lock(UiLock());
  const MSG& m = CurrentThread().last;
  return static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
}

LONG GetMessageTime() {
  UiGuard lock(UiLock());
  return static_cast<LONG>(CurrentThread().last.time);
}

BOOL InSendMessage() {
  UiGuard lock(UiLock());
  return CurrentThread().inSend > 0;
}

DWORD GetQueueStatus(UINT flags) {
  UiGuard lock(UiLock());
  ThreadState& t = CurrentThread();
  DWORD status = 0;
  if (!t.posted.empty()) status |= QS_POSTMESSAGE;
  if (!t.sent.empty()) status |= QS_SENDMESSAGE;
  if (!Input().empty() && InputThread() == &t) status |= QS_INPUT;
  if (NextWindowToPaint(t)) status |= QS_PAINT;
  for (const Timer& tm : t.timers) {
    if (tm.due <= NowMs()) status |= QS_TIMER;
  }
  status &= flags;
  // Both halves hold the same flags: QS_TIMER alone gives 0x00100010.
  return (status << 16) | status;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  static std::map<std::u16string, UINT> names;
  static UINT next = 0xC000;
  if (!name) return 0;
  UiGuard lock(UiLock());
  // The same name gives the same number: the first name gets 0xC000, the next 0xC001, and asking
  // for the first again gives 0xC000.
  auto [it, added] = names.emplace(std::u16string(name, ce::crt::Length(name)), next);
  if (added) ++next;
  return it->second;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  UiGuard lock(UiLock());
  ThreadState* t = &CurrentThread();
  if (hwnd) {
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    t = w->thread;
  } else {
    id = g_nextTimerId++;
  }
  if (elapse == 0) elapse = 1;
  uint64_t due = NowMs() + elapse;
  // Same window and id: the running timer is restarted with the new values, not doubled.
  for (Timer& tm : t->timers) {
    if (tm.hwnd == hwnd && tm.id == id) {
      tm.period = elapse;
      tm.proc = proc;
      tm.due = due;
      return hwnd ? 1 : id;
    }
  }
  t->timers.push_back(Timer{hwnd, id, elapse, proc, due});
  // A sleeping thread worked out its wait without this timer and must do so again.
  Wake(*t);
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  UiGuard lock(UiLock());
  for (ThreadState* t : Threads()) {
    auto& v = t->timers;
    auto it = std::find_if(v.begin(), v.end(),
                           [&](const Timer& tm) { return tm.hwnd == hwnd && tm.id == id; });
    if (it != v.end()) {
      // WM_TIMER is made when it is asked for and not queued by the timer, so no tick is left
      // waiting after this.
      v.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
  InputEvent e;
  bool up = (flags & KEYEVENTF_KEYUP) != 0;
  e.kind = up ? InputEvent::kKeyUp : InputEvent::kKeyDown;
  e.key = vk;
  // Repeat count 1 in the low word, the scan code in bits 16 to 23, and bits 30 and 31 for a
  // release: scan 0x1C gives 0x001C0001 down and 0xC01C0001 up.
  e.keyData = static_cast<LPARAM>(1 | (static_cast<DWORD>(scan) << 16) | (up ? 0xC0000000u : 0u));
  PostInput(e);
}

SHORT GetKeyState(int vk) {
  UiGuard lock(UiLock());
  return static_cast<SHORT>(g_keyState[vk & 0xFF] & 0x80 ? 0x8000 : 0);
}

SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }
