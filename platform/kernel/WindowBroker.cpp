/*
 * Turns calls about top-level windows into requests to the device server, and runs the messages
 * that other programs address to this one. A request is an op code followed by fields in a fixed
 * order, and replies are read back in the same manner. Incoming messages arrive as frames on the
 * process link; the pump takes them off one by one, calls the installed handler and posts an
 * answer for those whose sender waits. Shared between threads are the handler, under its mutex,
 * and the cached window slot, in atomics.
 */
#include "kernel/WindowBroker.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "kernel/ServerLink.h"
#include "kernel/ThreadState.h"

namespace ce::kernel {
namespace {

using server::Op;
using server::WireWriter;

// Handles travel as 32 bits. The cast drops the upper half of a 64-bit pointer, which is zero for
// handles from MakeWindowHandle.
std::uint32_t Value(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}

HWND Handle(std::uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// Registering and updating send the same fields and differ only in the op. The processId member is
// not sent.
bool Describe(Op op, const TopLevelWindow& window) {
  WireWriter request(static_cast<std::uint16_t>(op));
  request.Put(Value(window.hwnd));
  request.Put(Value(window.owner));
  // A threadId of 0 stands for the calling thread, so a caller that leaves it out must run on the
  // window's own thread.
  request.Put<std::uint32_t>(window.threadId ? window.threadId
                                             : static_cast<std::uint32_t>(gettid()));
  request.PutText(window.className);
  request.PutText(window.title);
  request.Put<std::uint8_t>(window.visible ? 1 : 0);
  return CallServerChecked(request);
}

struct HandlerSlot {
  std::mutex mutex;
  CrossProcessHandler handler;
};

// Allocated once and never deleted, so the slot can still be used by static destructors that run
// after main returns.
HandlerSlot& TheHandler() {
  static auto* slot = new HandlerSlot;
  return *slot;
}

}  // namespace

DWORD WindowHandleSlot() {
  // The slot is the process link's: asked again only when that changes.
  static std::atomic<std::uint64_t> session{~std::uint64_t{0}};
  static std::atomic<DWORD> slot{0};
  // A slot of 0 means none has been obtained yet. A changed session means the cached slot belongs
  // to an earlier link and must be asked for again.
  if (slot && session == CurrentSession()) return slot;
  if (device::HasDevice()) {
    // Making a handle should not disturb the caller's last error, whatever happens while the link
    // is acquired.
    const DWORD saved = GetLastError();
    auto access = AcquireProcessLink();
    SetLastError(saved);
    if (access.link && access.windowSlot) {
      // The slot is stored before the session, so a thread that already sees the new session also
      // reads the new slot when it returns.
      slot = access.windowSlot;
      session = access.link->session();
      return slot;
    }
  }
  // Gives 1 to 127, which fits bits 24 to 30 and is never 0: process id 1000 leaves 111 and yields
  // 112. The result is not cached, so the next call tries the server again.
  return static_cast<DWORD>(getpid() % 127) + 1;
}

HWND MakeWindowHandle(DWORD number) {
  // The number fills bits 2 to 23: slot 3 and number 5 give 0x03000014. Numbers above 0x3FFFFF
  // lose their high bits, so 0x400001 would give the same handle as 1.
  return Handle((WindowHandleSlot() << 24) | ((number & 0x3FFFFF) << 2));
}

bool RegisterTopLevelWindow(const TopLevelWindow& window) {
  return Describe(Op::kWinRegister, window);
}

bool UpdateTopLevelWindow(const TopLevelWindow& window) { return Describe(Op::kWinUpdate, window); }

bool UnregisterTopLevelWindow(HWND hwnd) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinUnregister));
  request.Put(Value(hwnd));
  return CallServerChecked(request);
}

bool RaiseTopLevelWindow(HWND hwnd) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinRaise));
  request.Put(Value(hwnd));
  return CallServerChecked(request);
}

HWND FindTopLevelWindow(const WCHAR* className, const WCHAR* title) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinFind));
  // The flag byte tells a null argument, which matches anything, from an empty string, which must
  // match exactly. The text is put in either case so that the field layout stays the same.
  request.Put<std::uint8_t>(className ? 1 : 0);
  request.PutText(className ? std::u16string_view(className) : std::u16string_view());
  request.Put<std::uint8_t>(title ? 1 : 0);
  request.PutText(title ? std::u16string_view(title) : std::u16string_view());
  ServerReply reply;
  if (!CallServer(request, reply)) return nullptr;
  return Handle(reply.Fields().Get<std::uint32_t>());
}

bool ListTopLevelWindows(std::vector<TopLevelWindow>& out) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinList));
  ServerReply reply;
  if (!CallServer(request, reply)) return false;
  auto& fields = reply.Fields();
  const auto count = fields.Get<std::uint32_t>();
  // Cleared only once the call has succeeded, so a failed call leaves the caller's list as it was.
  out.clear();
  // The count comes from the reply, so ok() ends the loop early when the fields run out before it
  // is reached.
  for (std::uint32_t i = 0; i < count && fields.ok(); ++i) {
    TopLevelWindow window;
    window.hwnd = Handle(fields.Get<std::uint32_t>());
    window.owner = Handle(fields.Get<std::uint32_t>());
    window.processId = fields.Get<std::uint32_t>();
    window.threadId = fields.Get<std::uint32_t>();
    window.className = fields.GetText(server::kMaxTextUnits);
    window.title = fields.GetText(server::kMaxTextUnits);
    window.visible = fields.Get<std::uint8_t>() != 0;
    out.push_back(std::move(window));
  }
  return true;
}

bool SetForegroundTopLevelWindow(HWND hwnd, bool withOwnedWindows) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinSetForeground));
  request.Put(Value(hwnd));
  request.Put<std::uint8_t>(withOwnedWindows ? 1 : 0);
  return CallServerChecked(request);
}

HWND GetForegroundTopLevelWindow() {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinGetForeground));
  ServerReply reply;
  if (!CallServer(request, reply)) return nullptr;
  return Handle(reply.Fields().Get<std::uint32_t>());
}

bool SendCrossProcessMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             DWORD milliseconds, LRESULT* result, const std::string& data,
                             std::string* replyData) {
  // This call can wait as long as the time-out allows, so it goes over BlockingLink() and does not
  // hold the process link access that the pump needs.
  ServerLink* link = BlockingLink();
  if (!link) return false;
  WireWriter request(static_cast<std::uint16_t>(Op::kWinSend));
  request.Put(Value(hwnd));
  request.Put<std::uint32_t>(message);
  request.Put<std::uint64_t>(wParam);
  // Both parameters are widened to 64 bits. A negative lParam keeps its value: -1 travels as all
  // one bits and the pump's cast turns it back into -1.
  request.Put<std::uint64_t>(static_cast<std::uint64_t>(lParam));
  request.Put<std::uint32_t>(milliseconds);
  request.PutBytes(data);
  ServerReply reply;
  if (!link->Call(request, reply)) return false;
  if (reply.error) {
    SetLastError(reply.error);
    return false;
  }
  // The result comes before the bytes in the reply, so both are read in that order even when the
  // caller wants only one of them.
  const auto value = reply.Fields().Get<std::uint64_t>();
  auto bytes = reply.Fields().GetBytes(server::kMaxWindowData);
  if (result) *result = static_cast<LRESULT>(value);
  if (replyData) *replyData = std::move(bytes);
  return true;
}

bool PostCrossProcessMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             const std::string& data) {
  WireWriter request(static_cast<std::uint16_t>(Op::kWinPost));
  request.Put(Value(hwnd));
  request.Put<std::uint32_t>(message);
  request.Put<std::uint64_t>(wParam);
  request.Put<std::uint64_t>(static_cast<std::uint64_t>(lParam));
  request.PutBytes(data);
  return CallServerChecked(request);
}

void SetCrossProcessMessageHandler(CrossProcessHandler handler) {
  HandlerSlot& slot = TheHandler();
  // The pump copies the handler under this lock and calls the copy, so a call already running
  // finishes with the old handler after this returns.
  std::lock_guard lock(slot.mutex);
  slot.handler = std::move(handler);
}

int CrossProcessMessageFd() {
  auto access = AcquireProcessLink();
  return access.link ? access.link->fd() : -1;
}

int PumpCrossProcessMessages() {
  // The pump runs inside message loops, so the thread's last error is restored at the end,
  // whatever the handler or the link did to it.
  const DWORD saved = GetLastError();
  int handled = 0;
  for (;;) {
    std::string body;
    {
      // The access lives only for this block. It is given up before the handler runs, since the
      // handler may itself call the broker or pump again.
      auto access = AcquireProcessLink();
      if (!access.link || !access.link->ReadFrame(body, false)) break;
    }
    std::uint16_t op;
    std::memcpy(&op, body.data(), sizeof op);
    // Only deliveries are handled here; a frame with any other op is dropped and not counted.
    if (op != static_cast<std::uint16_t>(Op::kDeliver)) continue;
    server::WireReader fields(body.data() + sizeof op, body.size() - sizeof op);
    CrossProcessMessage message;
    const auto kind = fields.Get<std::uint8_t>();
    const auto sendId = fields.Get<std::uint64_t>();
    // A kind that is neither sent nor foreground counts as posted, and so gets no reply.
    message.kind = kind == server::kDeliverSent         ? CrossProcessMessage::Kind::kSent
                   : kind == server::kDeliverForeground ? CrossProcessMessage::Kind::kForeground
                                                        : CrossProcessMessage::Kind::kPosted;
    message.hwnd = Handle(fields.Get<std::uint32_t>());
    message.message = fields.Get<std::uint32_t>();
    message.wParam = static_cast<WPARAM>(fields.Get<std::uint64_t>());
    message.lParam = static_cast<LPARAM>(fields.Get<std::uint64_t>());
    message.data = fields.GetBytes(server::kMaxWindowData);
    if (!fields.Complete()) continue;

    // The handler may run a modal loop that pumps again: no lock is held.
    CrossProcessHandler handler;
    {
      HandlerSlot& slot = TheHandler();
      std::lock_guard lock(slot.mutex);
      handler = slot.handler;
    }
    std::string replyData;
    // Without a handler the result is 0, and a sent message is still answered below, so its sender
    // does not wait for the time-out.
    const LRESULT result = handler ? handler(message, &replyData) : 0;
    ++handled;
    if (message.kind != CrossProcessMessage::Kind::kSent) continue;
    WireWriter reply(static_cast<std::uint16_t>(Op::kWinReply));
    reply.Put(sendId);
    reply.Put(static_cast<std::uint64_t>(result));
    // Data over the limit is replaced by none at all rather than cut short; the sender still gets
    // the result.
    reply.PutBytes(replyData.size() <= server::kMaxWindowData ? replyData : std::string());
    auto access = AcquireProcessLink();
    if (access.link) access.link->Post(reply);
  }
  SetLastError(saved);
  return handled;
}

}  // namespace ce::kernel
