/*
 * Creates windows, or takes over existing ones, and binds each to a C++ object whose handlers
 * receive its messages. Create passes the object as the creation parameter; StartWindowProc picks
 * it up at WM_CREATE, stores it in GWL_USERDATA and switches the window to WindowProc. From then
 * on Dispatch records a message, offers it to ProcessMessage and falls back to DefaultProc.
 * SubclassWindow joins the same path with a live window. m_savedProc holds the procedure beneath,
 * if there is one, and is put back when the window or the object goes.
 */
#include "ui/CeWindowImpl.h"

#include <atomic>
#include <string>

#include "core/LoggerClient.h"
#include "core/Scoper.h"
#include "ui/CeModule.h"
#include "ui/CrashGuard.h"

namespace {

// Set whatever RegisterClassW answers: a second registration would fail anyway.
std::atomic<bool> g_genericClassRegistered{false};

CeWindowImpl* ObjectOf(HWND hwnd) {
  return reinterpret_cast<CeWindowImpl*>(::GetWindowLongW(hwnd, GWL_USERDATA));
}

HINSTANCE InstanceOrProgram(HINSTANCE instance) {
  return instance != nullptr ? instance : GetModuleHandleW(nullptr);
}

// EDIT becomes CeWnd:EDIT. Create and SuperclassWindow both build the name here, since the one
// registered has to match the one the window is created from.
std::u16string SuperclassName(const WCHAR* baseClass) {
  std::u16string name = u"CeWnd:";
  name += baseClass;
  return name;
}

void ShowFatalBox(UINT msg, WPARAM wParam) {
  WCHAR text[128] = {};
  _snwprintf(text, 127, u"Unhandled exception processing window message: 0x%04x, 0x%04x", msg,
             static_cast<UINT>(wParam));
  MessageBoxW(nullptr, text, u"Fatal", MB_ICONHAND);
}

}  // namespace

// The window may outlive the object, so its messages go back to the earlier procedure, or to
// DefWindowProcW when none was saved.
CeWindowImpl::~CeWindowImpl() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    WNDPROC restore = m_savedProc != nullptr ? m_savedProc : &DefWindowProcW;
    ::SetWindowLongW(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(restore));
    ::SetWindowLongW(m_hWnd, GWL_USERDATA, 0);
  }
}

bool CeWindowImpl::Create(const WCHAR* baseClass, HWND parent, int x, int y, int width, int height,
                          const WCHAR* title, DWORD style, DWORD exStyle, UINT_PTR menuOrId,
                          HINSTANCE instance) {
  instance = InstanceOrProgram(instance);
  std::u16string className;
  if (baseClass == nullptr || baseClass[0] == 0) {
    className = RegisterGenericClass(instance);
  } else if (IsFrameworkClass(baseClass, instance)) {
    className = baseClass;
  } else {
    // Leaves the control's own procedure in m_savedProc, so what the object does not handle still
    // reaches the control through DefaultProc.
    SuperclassWindow(baseClass, &m_savedProc, instance);
    className = SuperclassName(baseClass);
  }
  HWND hwnd = CreateWindowExW(exStyle, className.c_str(), title, style, x, y, width, height, parent,
                              reinterpret_cast<HMENU>(menuOrId), instance, this);
  // StartWindowProc runs inside CreateWindowExW and attaches the handle, so a match shows that the
  // window is bound to this object and not merely created.
  return hwnd != nullptr && hwnd == m_hWnd;
}

bool CeWindowImpl::Create(const WCHAR* baseClass, HWND parent, const RECT& rect, const WCHAR* title,
                          DWORD style, DWORD exStyle, UINT_PTR menuOrId, HINSTANCE instance) {
  return Create(baseClass, parent, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, title, style, exStyle, menuOrId, instance);
}

bool CeWindowImpl::SubclassWindow(HWND hwnd) {
  if (m_hWnd != nullptr) return false;
  // The old procedure is read before it is replaced, and the object is stored before WindowProc
  // goes in, so the first message already finds it.
  m_savedProc = reinterpret_cast<WNDPROC>(::GetWindowLongW(hwnd, GWL_WNDPROC));
  ::SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CeWindowImpl::WindowProc));
  Attach(hwnd);
  return true;
}

const WCHAR* CeWindowImpl::RegisterGenericClass(HINSTANCE instance) {
  // exchange gives back the old value, so just the first call registers the class, with the
  // instance passed to that call.
  if (!g_genericClassRegistered.exchange(true)) {
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = &CeWindowImpl::StartWindowProc;
    wc.hInstance = InstanceOrProgram(instance);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kGenericClassName;
    RegisterClassW(&wc);
  }
  return kGenericClassName;
}

bool CeWindowImpl::IsFrameworkClass(const WCHAR* className, HINSTANCE instance) {
  WNDCLASSW wc{};
  return GetClassInfoW(instance, className, &wc) && wc.lpfnWndProc == &CeWindowImpl::WindowProc;
}

ATOM CeWindowImpl::SuperclassWindow(const WCHAR* baseClass, WNDPROC* savedProc,
                                    HINSTANCE instance) {
  *savedProc = nullptr;
  WNDCLASSW wc{};
  if (!GetClassInfoW(nullptr, baseClass, &wc)) return 1;
  *savedProc = wc.lpfnWndProc;
  const std::u16string name = SuperclassName(baseClass);
  WNDCLASSW existing{};
  if (wc.lpfnWndProc == &CeWindowImpl::WindowProc &&
      GetClassInfoW(instance, name.c_str(), &existing)) {
    return 1;
  }
  // The rest of wc, such as the extra window bytes the control's procedure may rely on, stays as
  // the base class had it.
  wc.lpfnWndProc = &CeWindowImpl::StartWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = name.c_str();
  wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
  // Registering the same name again fails with 0; Create ignores the answer and uses the class
  // already there.
  return RegisterClassW(&wc);
}

LRESULT CALLBACK CeWindowImpl::StartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Earlier messages go to DefWindowProcW because the object's address is taken from WM_CREATE.
  // That message is then passed on to WindowProc so that OnCreate sees it.
  if (ObjectOf(hwnd) == nullptr && msg == WM_CREATE && lParam != 0) {
    auto* object =
        static_cast<CeWindowImpl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    if (object != nullptr) {
      ::SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CeWindowImpl::WindowProc));
      ::SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(object));
      object->OnAttach(hwnd);
      object->Attach(hwnd);
      return WindowProc(hwnd, msg, wParam, lParam);
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CeWindowImpl::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CeWindowImpl* object = ObjectOf(hwnd);
  if (object == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return GuardFaults<LRESULT>("CeWnd", [&] { return Dispatch(object, hwnd, msg, wParam, lParam); });
}

LRESULT CeWindowImpl::Dispatch(CeWindowImpl* object, HWND hwnd, UINT msg, WPARAM wParam,
                               LPARAM lParam) {
  Scoper scope("CeWindowImpl::WindowProc()");
  Scoper::SetNumber(static_cast<int>(msg));
  object->RecordMessage(hwnd, msg, wParam, lParam);
  if (msg == WM_DESTROY) {
    char text[64] = {};
    _snprintf(text, sizeof(text) - 1, "HWND being destroyed: 0x%08x\r\n",
              static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hwnd)));
    SendToLogger(text, true, true);
  }

  LRESULT result = 0;
  try {
    bool handled = false;
    result = object->ProcessMessage(msg, wParam, lParam, &handled);
    // An unhandled message takes its result from DefaultProc; whatever the handler returned is
    // overwritten.
    if (!handled) result = object->DefaultProc();
  } catch (...) {
    ShowFatalBox(msg, wParam);
  }

  // Unbinding runs even when the handler threw: the window is gone either
  // way, and the object must still hear of it (a window that owns itself
  // deletes itself there).
  if (msg == WM_DESTROY) {
    WNDPROC restore = object->m_savedProc != nullptr ? object->m_savedProc : &DefWindowProcW;
    ::SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(restore));
    ::SetWindowLongW(hwnd, GWL_USERDATA, 0);
    object->Detach();
    // The object may be gone after this call, so only the local result is used below it.
    object->OnFinalMessage(hwnd);
  }
  return result;
}

LRESULT CeWindowImpl::DefaultProc() {
  if (m_savedProc != nullptr) {
    return CallWindowProcW(m_savedProc, m_msgHwnd, m_msg, m_wParam, m_lParam);
  }
  return DefWindowProcW(m_msgHwnd, m_msg, m_wParam, m_lParam);
}
