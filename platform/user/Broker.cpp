// This program's windows among the device's other programs: top-level
// windows and the foreground window kept by the device server, and messages
// to and from other programs' windows.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "ce/lasterror.h"
#include "device/DeviceRoot.h"
#include "kernel/WindowBroker.h"
#include "shell/UiRequests.h"
#include "user/Remote.h"
#include "user/Window.h"

namespace ce::user {
namespace {

std::atomic<uint64_t> g_pumped{0};

// Windows the other programs need not see: the shell's own and popups.
bool Shared(const Window& w) { return !w.parent && !(w.exStyle & WS_EX_TOOLWINDOW); }

class Broker : public RemoteWindows {
 public:
  bool SetForeground(HWND hwnd, bool withOwned) override {
    return kernel::SetForegroundTopLevelWindow(hwnd, withOwned);
  }

  bool Foreground(HWND* hwnd) override {
    DWORD saved = GetLastError();
    HWND h = kernel::GetForegroundTopLevelWindow();
    SetLastError(saved);
    // A foreground window of this program the server does not know (the
    // shell's own) is answered locally.
    if (!h) return false;
    *hwnd = h;
    return true;
  }

  void ForegroundTaken(HWND hwnd) override {
    if (!hwnd || !Registered(hwnd)) return;
    DWORD saved = GetLastError();
    kernel::SetForegroundTopLevelWindow(hwnd, false);
    SetLastError(saved);
  }

  HWND Find(LPCWSTR className, LPCWSTR title) override {
    if (className && IS_INTRESOURCE(className)) return nullptr;
    DWORD saved = GetLastError();
    HWND h = kernel::FindTopLevelWindow(className, title);
    SetLastError(saved);
    return h;
  }

  bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    return kernel::SendCrossProcessMessage(hwnd, msg, wParam, lParam, INFINITE, result);
  }

  bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    return kernel::PostCrossProcessMessage(hwnd, msg, wParam, lParam);
  }

  void TopLevelChanged(HWND hwnd) override {
    kernel::TopLevelWindow info;
    bool exists = false, shared = false;
    {
      UiGuard lock(UiLock());
      if (Window* w = FindRaw(hwnd)) {
        exists = true;
        shared = Shared(*w);
        info.hwnd = hwnd;
        info.owner = w->owner;
        info.threadId = w->thread ? w->thread->id : 0;
        info.className = w->cls->name;
        info.title = w->text;
        info.visible = (w->style & WS_VISIBLE) != 0;
      }
    }
    DWORD saved = GetLastError();
    if (!exists || !shared) {
      if (Forget(hwnd)) kernel::UnregisterTopLevelWindow(hwnd);
    } else if (Registered(hwnd)) {
      kernel::UpdateTopLevelWindow(info);
    } else if (kernel::RegisterTopLevelWindow(info)) {
      std::lock_guard lock(mutex_);
      registered_.insert(hwnd);
    }
    // A window activated before the server knew it takes the foreground now.
    if (exists && shared && info.visible && hwnd == LocalForeground()) {
      kernel::SetForegroundTopLevelWindow(hwnd, false);
    }
    SetLastError(saved);
  }

  void Raised(HWND hwnd) override {
    if (!Registered(hwnd)) return;
    DWORD saved = GetLastError();
    kernel::RaiseTopLevelWindow(hwnd);
    SetLastError(saved);
  }

 private:
  bool Registered(HWND hwnd) {
    std::lock_guard lock(mutex_);
    return registered_.count(hwnd) != 0;
  }
  bool Forget(HWND hwnd) {
    std::lock_guard lock(mutex_);
    return registered_.erase(hwnd) != 0;
  }

  std::mutex mutex_;
  std::set<HWND> registered_;
};

// Messages from other programs, run on the thread that pumps them; the
// window system hands each to the thread that owns its window.
LRESULT Handle(const kernel::CrossProcessMessage& m, std::string* reply) {
  if (m.kind == kernel::CrossProcessMessage::Kind::kSent && m.message == shell::kUiRequestMessage) {
    std::string answer = shell::ServeUiRequest(m.data);
    if (reply) *reply = answer;
    return 1;
  }
  switch (m.kind) {
    case kernel::CrossProcessMessage::Kind::kSent:
      return SendMessageW(m.hwnd, m.message, m.wParam, m.lParam);
    case kernel::CrossProcessMessage::Kind::kPosted:
      PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
      return 0;
    case kernel::CrossProcessMessage::Kind::kForeground: {
      auto value = reinterpret_cast<uintptr_t>(m.hwnd) | (m.wParam ? 1 : 0);
      SetForegroundWindow(reinterpret_cast<HWND>(value));
      return 0;
    }
  }
  return 0;
}

// Wakes the program's loops when another program's message waits, and
// waits until one of them has served it before looking again.
void Watch() {
  for (;;) {
    int fd = kernel::CrossProcessMessageFd();
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0 || !(p.revents & POLLIN)) continue;
    uint64_t before = g_pumped.load();
    {
      UiGuard lock(UiLock());
      WakeAll();
    }
    for (int i = 0; i < 100 && g_pumped.load() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

}  // namespace

void ConnectToDevice() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!device::HasDevice()) return;
    auto broker = std::make_shared<Broker>();
    SetRemoteWindows(broker);
    AddTopLevelObserver([broker](HWND hwnd) { broker->TopLevelChanged(hwnd); });
    kernel::SetCrossProcessMessageHandler(Handle);
    std::thread(Watch).detach();
  });
}

void PumpRemoteMessages() {
  if (!Remote()) return;
  kernel::PumpCrossProcessMessages();
  g_pumped.fetch_add(1);
}

}  // namespace ce::user
