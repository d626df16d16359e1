// CreateMutexW, CreateSemaphoreW, CreateEventW and their operations.
// Unnamed objects live in the process (LocalObjects.h); named ones in the
// device server (ServerObject.h).
#include "ce/synch.h"

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/LocalObjects.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"

using ce::kernel::CallServer;
using ce::kernel::ServerKind;
using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

namespace {

// Asks the server for a named object; sets the last error as the device
// does: ERROR_ALREADY_EXISTS when it was opened, 0 when made.
HANDLE CreateNamed(WireWriter& request, ServerKind kind) {
  ServerReply reply;
  if (!CallServer(request, reply)) return nullptr;
  const auto handle = reply.Fields().Get<std::uint32_t>();
  const auto existed = reply.Fields().Get<std::uint8_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return nullptr;
  }
  HANDLE h = ce::kernel::InsertServerHandle(kind, handle);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

bool NameTooLong(LPCWSTR name) {
  if (ce::crt::Length(name) <= ce::server::kMaxNameUnits) return false;
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

WireWriter NamedRequest(Op op, LPCWSTR name) {
  WireWriter request(static_cast<std::uint16_t>(op));
  request.Put<std::uint8_t>(1);
  request.PutText(std::u16string_view(name, ce::crt::Length(name)));
  return request;
}

bool SimpleCall(WireWriter& request) {
  ServerReply reply;
  if (!CallServer(request, reply)) return false;
  if (reply.error) {
    SetLastError(reply.error);
    return false;
  }
  return true;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (!name) {
    auto mutex = std::make_shared<ce::kernel::LocalMutex>();
    if (initialOwner) mutex->TakeNow();
    return ce::kernel::InsertHandle(std::move(mutex));
  }
  if (NameTooLong(name)) return nullptr;
  auto request = NamedRequest(Op::kCreateMutex, name);
  request.Put<std::uint8_t>(initialOwner ? 1 : 0);
  return CreateNamed(request, ServerKind::kMutex);
}

BOOL ReleaseMutex(HANDLE mutex) {
  if (auto local =
          std::dynamic_pointer_cast<ce::kernel::LocalMutex>(ce::kernel::LookupHandle(mutex))) {
    return local->Release();
  }
  auto object = ce::kernel::LookupServerObject(mutex, {ServerKind::kMutex});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kReleaseMutex));
  request.Put(object->handle());
  return SimpleCall(request);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!name) {
    return ce::kernel::InsertHandle(
        std::make_shared<ce::kernel::LocalSemaphore>(initialCount, maximumCount));
  }
  if (NameTooLong(name)) return nullptr;
  auto request = NamedRequest(Op::kCreateSemaphore, name);
  request.Put<std::int32_t>(initialCount);
  request.Put<std::int32_t>(maximumCount);
  return CreateNamed(request, ServerKind::kSemaphore);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  if (auto local = std::dynamic_pointer_cast<ce::kernel::LocalSemaphore>(
          ce::kernel::LookupHandle(semaphore))) {
    return local->Release(releaseCount, previousCount);
  }
  auto object = ce::kernel::LookupServerObject(semaphore, {ServerKind::kSemaphore});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kReleaseSemaphore));
  request.Put(object->handle());
  request.Put<std::int32_t>(releaseCount);
  ServerReply reply;
  if (!CallServer(request, reply)) return FALSE;
  const auto previous = reply.Fields().Get<std::int32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return FALSE;
  }
  if (previousCount) *previousCount = previous;
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name) {
    return ce::kernel::InsertHandle(
        std::make_shared<ce::kernel::LocalEvent>(manualReset != FALSE, initialState != FALSE));
  }
  if (NameTooLong(name)) return nullptr;
  auto request = NamedRequest(Op::kCreateEvent, name);
  request.Put<std::uint8_t>(manualReset ? 1 : 0);
  request.Put<std::uint8_t>(initialState ? 1 : 0);
  return CreateNamed(request, ServerKind::kEvent);
}

BOOL EventModify(HANDLE event, DWORD function) {
  if (auto local =
          std::dynamic_pointer_cast<ce::kernel::LocalEvent>(ce::kernel::LookupHandle(event))) {
    return local->Modify(function);
  }
  auto object = ce::kernel::LookupServerObject(event, {ServerKind::kEvent, ServerKind::kQueueRead});
  if (!object) return FALSE;
  WireWriter request(static_cast<std::uint16_t>(Op::kEventModify));
  request.Put(object->handle());
  request.Put(function);
  return SimpleCall(request);
}

BOOL SetEvent(HANDLE event) { return EventModify(event, EVENT_SET); }
BOOL ResetEvent(HANDLE event) { return EventModify(event, EVENT_RESET); }
BOOL PulseEvent(HANDLE event) { return EventModify(event, EVENT_PULSE); }
