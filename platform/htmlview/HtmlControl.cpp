// The HTML view control: its windows, the order of its navigations and the
// notifications it sends (see ce/htmlview.h). What shows the pages is an
// engine (htmlview/Engine.h); this file never waits for one.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "controls/ControlState.h"
#include "crt/Utf16.h"
#include "htmlview/Engine.h"
#include "htmlview/Targets.h"
#include "user/Window.h"

namespace ce::htmlview {
namespace {

using user::UiGuard;
using user::UiLock;

constexpr const WCHAR* kContentClass = u"PIEHTML";
constexpr const WCHAR* kFieldClass = u"ATL:EDIT";
// The control's own messages, in the range private to its class.
constexpr UINT kStart = WM_USER + 0x3E0;   // begin the queued navigation
// The sink posts this message once for each event, but one TakeEvents call empties the whole
// queue, so a later message may find nothing left to do.
constexpr UINT kEvents = WM_USER + 0x3E1;  // take what the engine reported
constexpr UINT kPlace = WM_USER + 0x3E2;   // tell the engine where the page shows

// The mailbox between the engine and the control's thread. It knows the window by its handle, and
// shared ownership lets an engine go on holding it after the control's state is gone.
class Sink : public EngineSink {
 public:
  explicit Sink(HWND display) : display_(display) {}
  void Post(EngineEvent event) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    // Posted once the event is in the queue and the mutex is free, so the thread that answers
    // finds the event and need not wait for this one.
    PostMessageW(display_, kEvents, 0, 0);
  }
  // Swaps the queue for an empty one under the lock. The events are then worked through without
  // it, so an engine can post more while a notification is being handled.
  std::deque<EngineEvent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  HWND display_;
  std::mutex mutex_;
  std::deque<EngineEvent> events_;
};

struct Navigation {
  // Comes back in the engine's events as their load. Events whose load is not the current
  // navigation's belong to one that was stopped or replaced.
  uint64_t id = 0;
  std::string target;
  WPARAM flags = 0;
};

// What one control knows, owned by its window. There is at most one waiting and one running
// navigation. Messages sent to the program can change or destroy this state, so code looks it up
// again with State after each notification.
struct HtmlState : user::ControlState {
  HWND content = nullptr;
  std::shared_ptr<Sink> sink;
  std::unique_ptr<Engine> engine;
  std::optional<Navigation> queued;
  std::optional<Navigation> current;
  bool navigateCompleteSent = false;
  // How many notifications are on the stack. More than one is possible when a handler runs a modal
  // loop or sends the control messages.
  int notifying = 0;
  // A start came while a notification was being handled. Notify posts it again when the outermost
  // one returns.
  bool startWanted = false;
  uint64_t nextId = 1;
  // Document numbers only grow: Start takes one for each load it hands to the engine and DTM_CLEAR
  // one for the empty page.
  uint64_t document = 0;         // the newest document asked of the engine
  uint64_t shownDocument = 0;    // the one on screen
  uint64_t loadingDocument = 0;  // the one loading, 0 when none
  uint64_t fieldsDocument = 0;   // the one the field windows belong to
  std::vector<HWND> fields;
  // Set while MakeFields creates the edit windows, so that what they send meanwhile is not taken
  // for typing and passed to the engine.
  bool settingField = false;
};

// Null when the window is gone or is not this control. The lock is released on return, so the
// pointer holds only until something can destroy the window.
HtmlState* State(HWND display) {
  UiGuard lock(UiLock());
  user::Window* w = user::FindRaw(display);
  return w ? dynamic_cast<HtmlState*>(w->control.get()) : nullptr;
}

// Every live control, for the observer that InitHTMLControl installs. Touch the list only under
// the UI lock.
std::vector<HWND>& Displays() {
  static std::vector<HWND> displays;
  return displays;
}

// Sends one notification; false when the control went away meanwhile.
bool Notify(HWND display, UINT code, const std::string& target, DWORD flags = 0) {
  HtmlState* s = State(display);
  HWND parent = GetParent(display);
  // Without a parent nothing is sent, but the control still exists, so the result is true and the
  // caller carries on.
  if (!s || !parent) return s != nullptr;
  NM_HTMLVIEW nm{};
  nm.hdr.hwndFrom = display;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(display));
  nm.hdr.code = code;
  // Points into the caller's string, so the receiver may read it only while the message is being
  // handled.
  nm.szTarget = target.c_str();
  nm.dwFlags = flags;
  ++s->notifying;
  SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  // The handler may have destroyed the control, so the old pointer must not be used, not even to
  // lower the count.
  s = State(display);
  if (!s) return false;
  if (--s->notifying == 0 && s->startWanted) {
    s->startWanted = false;
    PostMessageW(display, kStart, 0, 0);
  }
  return true;
}

// Makes this the next navigation. A newer one replaces one still waiting: after two quick requests
// with ids 1 and 2, the first kStart begins 2, the second finds nothing queued, and 1 is never
// announced.
void Queue(HWND display, HtmlState& s, std::string target, WPARAM flags) {
  s.queued = Navigation{s.nextId++, std::move(target), flags};
  if (s.current) {
    s.engine->Stop();
    // With current empty, late events of the stopped load no longer match and are dropped.
    s.current.reset();
    s.loadingDocument = 0;
  }
  // Posted and not called, so that the program's DTM_NAVIGATE returns before it hears
  // NM_BEFORENAVIGATE.
  PostMessageW(display, kStart, 0, 0);
}

// Moves the queued navigation to current, announces it and then hands it to the engine. The
// handler of the notification can still cancel or replace it.
void Start(HWND display, HtmlState& s) {
  if (s.notifying > 0) {
    // Inside one of our notifications (a modal loop in its handler): the
    // navigation waits until it has returned.
    s.startWanted = true;
    return;
  }
  if (!s.queued || s.current) return;
  Navigation nav = *s.queued;
  s.queued.reset();
  // Set before the notification, so that a stop, clear or new navigation from its handler has
  // something to cancel.
  s.current = nav;
  s.navigateCompleteSent = false;
  if (!Notify(display, NM_BEFORENAVIGATE, nav.target, static_cast<DWORD>(nav.flags))) return;
  HtmlState* now = State(display);
  // The id tells whether this navigation survived its own notification; the handler may have
  // stopped it or put another in its place.
  if (!now || !now->current || now->current->id != nav.id) return;
  // The number is taken only now, so a navigation given up in its handler uses none.
  now->loadingDocument = ++now->document;
  now->engine->Load(nav.id, now->loadingDocument, nav.target);
}

void DestroyFields(HtmlState& s) {
  // The list is emptied before the windows go, so a message sent during their destruction finds no
  // field index and is ignored.
  std::vector<HWND> old = std::exchange(s.fields, {});
  for (HWND f : old) DestroyWindow(f);
}

// Replaces the field windows with edit controls laid over the page's inputs. The rectangles are in
// the content window's client coordinates, and hidden inputs get a window without WS_VISIBLE.
void MakeFields(HtmlState& s, const std::vector<PageField>& fields) {
  DestroyFields(s);
  s.settingField = true;
  int id = 1;
  for (const PageField& f : fields) {
    DWORD style =
        WS_CHILD | ES_AUTOHSCROLL | (f.visible ? WS_VISIBLE : 0) | (f.password ? ES_PASSWORD : 0);
    HWND w =
        CreateWindowExW(0, kFieldClass, f.text.c_str(), style, f.rect.left, f.rect.top,
                        f.rect.right - f.rect.left, f.rect.bottom - f.rect.top, s.content,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id++)), nullptr, nullptr);
    if (w) s.fields.push_back(w);
  }
  s.settingField = false;
}

// During a load two pages count: with 3 shown and 4 loading, events of 3 and 4 are taken and those
// of 2 dropped. The test for 0 keeps "none loading" from matching.
bool FromCurrentPage(const HtmlState& s, uint64_t document) {
  return document == s.shownDocument || (s.loadingDocument && document == s.loadingDocument);
}

// The document of a load is on screen: its notification, once.
bool Committed(HWND display, HtmlState& s, uint64_t document) {
  // The caller must have checked that there is a current navigation, as its target is sent below.
  s.shownDocument = document;
  // The fields of a page may arrive before its commit. They then carry this document's number
  // already and must stay; those of the page before go.
  if (s.fieldsDocument != document) DestroyFields(s);
  // Set before sending, so events taken in a modal loop of the handler do not announce the page
  // twice.
  s.navigateCompleteSent = true;
  return Notify(display, NM_NAVIGATECOMPLETE, s.current->target);
}

// Works through what the sink gathered, in order. Every event looks the state up afresh, because
// the one before may have ended in a handler that destroyed the control or began another
// navigation.
void TakeEvents(HWND display) {
  HtmlState* s = State(display);
  if (!s) return;
  std::deque<EngineEvent> events = s->sink->Take();
  for (EngineEvent& e : events) {
    s = State(display);
    if (!s) return;
    switch (e.kind) {
      case EngineEvent::kCommitted:
        if (s->current && s->current->id == e.load && !s->navigateCompleteSent) {
          Committed(display, *s, e.document);
        }
        break;
      case EngineEvent::kFinished: {
        if (!s->current || s->current->id != e.load) break;
        uint64_t load = e.load;
        // A load can finish without a commit having been reported. The program then still gets
        // navigate complete before document complete, unless the event is marked alone: that one
        // goes straight to document complete.
        if (!s->navigateCompleteSent) {
          if (e.alone) {
            s->shownDocument = e.document;
          } else if (!Committed(display, *s, e.document)) {
            return;
          }
        }
        // The handler of navigate complete may have navigated, stopped or cleared; then this load
        // has no document complete to send.
        s = State(display);
        if (!s || !s->current || s->current->id != load) break;
        std::string target = s->current->target;
        // Ended before the program is told, so a DTM_NAVIGATE from the handler does not stop a
        // load that is already over. The target was copied for that reason.
        s->current.reset();
        s->loadingDocument = 0;
        if (!Notify(display, NM_DOCUMENTCOMPLETE, target)) return;
        // Start gives up while another navigation is current, so a waiting one needs a new message
        // here.
        if (HtmlState* after = State(display); after && after->queued) {
          PostMessageW(display, kStart, 0, 0);
        }
        break;
      }
      case EngineEvent::kInlineImage:
        if (FromCurrentPage(*s, e.document) && !Notify(display, NM_INLINE_IMAGE, e.text)) return;
        break;
      case EngineEvent::kLink: {
        if (!FromCurrentPage(*s, e.document)) break;
        std::string target = TargetOfEngineAddress(e.text);
        if (!Notify(display, NM_HOTSPOT, target)) return;
        // A followed link becomes an ordinary navigation with flags 0 and gets its own
        // NM_BEFORENAVIGATE after NM_HOTSPOT.
        if (HtmlState* now = State(display)) Queue(display, *now, target, 0);
        break;
      }
      case EngineEvent::kFields:
        if (FromCurrentPage(*s, e.document)) {
          // Recorded before the windows are made, so that Committed recognizes them as this
          // page's.
          s->fieldsDocument = e.document;
          MakeFields(*s, e.fields);
        }
        break;
      case EngineEvent::kFocusField:
        if (FromCurrentPage(*s, e.document) && e.index >= 0 &&
            e.index < static_cast<int>(s->fields.size())) {
          SetFocus(s->fields[e.index]);
        }
        break;
      case EngineEvent::kRepaint:
        // No erase is asked for, since painting fills the whole area anyway.
        InvalidateRect(s->content, nullptr, FALSE);
        break;
    }
  }
}

// Gives the engine the content window's rectangle in screen coordinates. Visibility takes the
// parents into account, so a page in a hidden dialog is hidden too. During creation there is no
// engine yet.
void Place(HWND display) {
  HtmlState* s = State(display);
  if (!s || !s->engine) return;
  RECT r;
  GetWindowRect(s->content, &r);
  s->engine->Place(r, IsWindowVisible(s->content) != FALSE);
}

LRESULT CALLBACK DisplayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto state = std::make_unique<HtmlState>();
    RECT c;
    GetClientRect(hwnd, &c);
    state->content = CreateWindowExW(0, kContentClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, c.right,
                                     c.bottom, hwnd, nullptr, nullptr, nullptr);
    if (!state->content) return -1;
    state->sink = std::make_shared<Sink>(hwnd);
    std::string name = ChosenEngine();
    state->engine = nullptr;
    {
      UiGuard lock(UiLock());
      user::Window* w = user::FindRaw(hwnd);
      if (!w) return -1;
      // The window must own the state before the engine is made: from here on State finds it, also
      // for messages that arrive while the engine starts.
      w->control = std::move(state);
      Displays().push_back(hwnd);
    }
    HtmlState* s = State(hwnd);
    s->engine = MakeEngine(name, s->content, s->sink);
    // The chosen engine may be unknown or unable to start; the fake one takes its place.
    if (!s->engine) s->engine = MakeFakeEngine(s->content, s->sink);
    return 0;
  }
  HtmlState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY: {
      DestroyFields(*s);
      // The content window outlives this message, so its procedure has to cope with a null engine.
      s->engine.reset();
      s->queued.reset();
      s->current.reset();
      UiGuard lock(UiLock());
      auto& all = Displays();
      all.erase(std::remove(all.begin(), all.end(), hwnd), all.end());
      return 0;
    }
    case WM_SIZE:
      MoveWindow(s->content, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      Place(hwnd);
      return 0;
    case WM_MOVE:
    case WM_SHOWWINDOW:
    case kPlace:
      Place(hwnd);
      return 0;
    case WM_SETFOCUS:
      SetFocus(s->content);
      return 0;
    case WM_ERASEBKGND:
      // The content window covers the client area, so there is no background to erase.
      return 1;
    case DTM_NAVIGATE: {
      std::u16string address = controls::TextOf(reinterpret_cast<LPCWSTR>(lParam));
      // The engine is told the address as the program wrote it, before it is put in canonical
      // form.
      s->engine->Requested(msg, wParam, address);
      std::string target = CanonicalTarget(address);
      // An empty address changes nothing: what is loading or waiting goes on.
      if (target.empty()) return 0;
      Queue(hwnd, *s, std::move(target), wParam);
      return TRUE;
    }
    case DTM_CLEAR:
      s->engine->Requested(msg, wParam, u"");
      s->queued.reset();
      s->current.reset();
      s->loadingDocument = 0;
      // A fresh number for the empty page: if 4 was shown it becomes 5, and events still on their
      // way from page 4 are dropped.
      s->shownDocument = ++s->document;
      DestroyFields(*s);
      s->engine->Clear(s->document);
      return TRUE;
    case DTM_STOP:
      s->engine->Requested(msg, wParam, u"");
      // Stopping drops the waiting navigation as well as the running one. No notification is sent
      // and the page on screen stays.
      s->queued.reset();
      if (s->current) {
        s->engine->Stop();
        s->current.reset();
        s->loadingDocument = 0;
      }
      return TRUE;
    case kStart:
      Start(hwnd, *s);
      return 0;
    case kEvents:
      TakeEvents(hwnd);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Null before the engine is made and after the control's WM_DESTROY; callers must check.
Engine* EngineOf(HWND content) {
  HtmlState* s = State(GetParent(content));
  return s ? s->engine.get() : nullptr;
}

int FieldIndex(HWND content, HWND field) {
  HtmlState* s = State(GetParent(content));
  if (!s) return -1;
  for (size_t i = 0; i < s->fields.size(); ++i) {
    if (s->fields[i] == field) return static_cast<int>(i);
  }
  return -1;
}

LRESULT CALLBACK ContentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Engine* engine = EngineOf(hwnd);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      // White goes under the picture, for an engine with nothing to show yet or one that does not
      // fill the window.
      FillRect(dc, &r, controls::StockBrush(WHITE_BRUSH));
      if (engine) engine->Paint(dc, r);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      if (wParam == VK_LEFT || wParam == VK_RIGHT) {
        // The result tells the sender whether the page used the arrow, which lets a program keep
        // Left and Right for itself.
        return engine && engine->ArrowKey(static_cast<UINT>(wParam)) ? 1 : 0;
      }
      if (engine) engine->KeyDown(static_cast<UINT>(wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_LBUTTONUP:
      if (engine) engine->Tap({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_COMMAND: {
      HtmlState* s = State(GetParent(hwnd));
      HWND field = reinterpret_cast<HWND>(lParam);
      int index = FieldIndex(hwnd, field);
      // Commands are taken from known fields, and not while MakeFields is creating them.
      if (!s || !engine || index < 0 || s->settingField) return 0;
      if (HIWORD(wParam) == EN_CHANGE) {
        int n = GetWindowTextLengthW(field);
        // One more than the length, for the terminating zero; the resize then cuts the text to
        // what was copied.
        std::u16string text(static_cast<size_t>(n) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(field, text.data(), n + 1)));
        engine->FieldText(index, text);
      } else if (HIWORD(wParam) == EN_SETFOCUS) {
        engine->FieldFocus(index);
      }
      return 0;
    }
    case WM_GETDLGCODE: {
      // Up and Down are the page's, to go from link to link (in a dialog on
      // a Smartphone too).
      auto* m = reinterpret_cast<const MSG*>(lParam);
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // The message is null when a dialog asks in general and not about one key.
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_UP || m->wParam == VK_DOWN)) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The built-in edit procedure, which FieldProc hands its other messages to. InitHTMLControl sets
// it before any field window can exist.
WNDPROC g_editProc = nullptr;

// A page's text field: an edit field whose Up, Down and Tab go on through
// the page, from the field, as they would from a link.
LRESULT CALLBACK FieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_TAB)) {
    HWND content = GetParent(hwnd);
    if (Engine* engine = EngineOf(content)) {
      // Focus leaves the field first, so the keys that follow go to the page. Without an engine
      // the edit field handles the key itself.
      SetFocus(content);
      engine->KeyDown(static_cast<UINT>(wParam), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
      return 0;
    }
  }
  return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

std::mutex& EnginesLock() {
  static std::mutex m;
  return m;
}
// Built on first use, because engines may register from static initializers in other files, whose
// order against this one is not fixed.
std::map<std::string, EngineFactory>& Engines() {
  static std::map<std::string, EngineFactory> engines;
  return engines;
}
std::string g_chosen;

}  // namespace

std::unique_ptr<Engine> MakeEngine(const std::string& name, HWND content,
                                   std::shared_ptr<EngineSink> sink) {
  EngineFactory factory;
  {
    std::lock_guard lock(EnginesLock());
    auto it = Engines().find(name);
    // Copied out so that the factory runs without the lock; it may start a thread and wait for it.
    if (it != Engines().end()) factory = it->second;
  }
  return factory ? factory(content, std::move(sink)) : nullptr;
}

void RegisterEngine(const std::string& name, EngineFactory factory) {
  std::lock_guard lock(EnginesLock());
  // A second registration under the same name replaces the first.
  Engines()[name] = std::move(factory);
}

void ChooseEngine(const std::string& name) {
  std::lock_guard lock(EnginesLock());
  g_chosen = name;
}

// The order is the name set by ChooseEngine, then the environment variable, then "webkit" if it is
// registered and DISPLAY is not empty, then "fake".
std::string ChosenEngine() {
  std::lock_guard lock(EnginesLock());
  if (!g_chosen.empty()) return g_chosen;
  if (const char* env = std::getenv("CE_HTMLVIEW_ENGINE"); env && *env) return env;
  const char* x = std::getenv("DISPLAY");
  if (Engines().count("webkit") && x && *x) return "webkit";
  return "fake";
}

}  // namespace ce::htmlview

using namespace ce::htmlview;

BOOL InitHTMLControl(HINSTANCE) {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DisplayProc;
    wc.lpszClassName = DISPLAYCLASS;
    ce::user::RegisterSystemClass(wc);
    wc.lpfnWndProc = ContentProc;
    wc.lpszClassName = kContentClass;
    ce::user::RegisterSystemClass(wc);
    // A page's text field is an edit field of its own class.
    WNDCLASSW edit{};
    // Starts from the built-in class, so that fields keep its other settings and differ in
    // procedure and name.
    GetClassInfoW(nullptr, u"EDIT", &edit);
    g_editProc = edit.lpfnWndProc;
    edit.lpfnWndProc = FieldProc;
    edit.lpszClassName = kFieldClass;
    ce::user::RegisterSystemClass(edit);
    RegisterEngine("fake", MakeFakeEngine);
    // The page follows its window on screen as windows come and go.
    ce::user::AddTopLevelObserver([](HWND) {
      // Posts instead of calling Place, so no engine is called while the UI lock is held.
      UiGuard lock(UiLock());
      for (HWND d : Displays()) PostMessageW(d, kPlace, 0, 0);
    });
  });
  return TRUE;
}
