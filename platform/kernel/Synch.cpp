// CreateMutexW, CreateSemaphoreW, CreateEventW and their operations.
// Unnamed objects live in the process (LocalObjects.h); named ones are kept
// by the device server and work in the device's shared memory
// (SharedSync.h).
#include "ce/synch.h"

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "kernel/LocalObjects.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedQueue.h"
#include "kernel/SharedSync.h"

using ce::kernel::ServerKind;
using ce::kernel::ServerLink;
using ce::kernel::ServerObject;
using ce::kernel::ServerReply;
using ce::server::Op;
using ce::server::WireWriter;

namespace {

// Asks the server for a named object; sets the last error as the device
// does: ERROR_ALREADY_EXISTS when it was opened, 0 when made.
std::shared_ptr<ServerObject> CreateNamed(WireWriter& request, ServerKind kind, bool& existed) {
  // A missing link or failed call returns null and sets no error here, while a refusal by the
  // server passes its code on. Insert sets the success codes later.
  ServerLink* link = ce::kernel::ThreadLink();
  ServerReply reply;
  if (!link || !link->Call(request, reply)) return nullptr;
  auto& fields = reply.Fields();
  // The reads follow the layout of the reply: handle, existed flag, slot, then the field of the
  // kind. Moving one shifts what the others read.
  const auto handle = fields.Get<std::uint32_t>();
  existed = fields.Get<std::uint8_t>() != 0;
  const auto slot = fields.Get<std::uint32_t>();
  ce::kernel::ObjectSettings settings;
  // Settings come from the reply, not from the caller's arguments, since an opened object may have
  // been made with others: ask for a maximum of 10, get 5 in the reply, and 5 is used.
  if (kind == ServerKind::kSemaphore) settings.maximum = fields.Get<std::uint32_t>();
  if (kind == ServerKind::kEvent) settings.manualReset = fields.Get<std::uint8_t>() != 0;
  if (reply.error) {
    SetLastError(reply.error);
    return nullptr;
  }
  return ce::kernel::MakeServerObject(kind, handle, link->session(), slot, settings);
}

HANDLE Insert(std::shared_ptr<ServerObject> object, bool existed) {
  HANDLE h = ce::kernel::InsertHandle(std::move(object));
  // Set after InsertHandle, so that nothing done there can replace it. ERROR_ALREADY_EXISTS comes
  // with a usable handle and is no failure.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

bool NameTooLong(LPCWSTR name) {
  // A name of exactly kMaxNameUnits still passes. True means refused, with the last error set.
  if (ce::crt::Length(name) <= ce::server::kMaxNameUnits) return false;
  SetLastError(ERROR_INVALID_PARAMETER);
  return true;
}

// Writes the part the create requests share. Semaphores and events append their own fields after
// the name, so this must come first.
WireWriter NamedRequest(Op op, LPCWSTR name) {
  WireWriter request(static_cast<std::uint16_t>(op));
  request.Put<std::uint8_t>(1);
  request.PutText(std::u16string_view(name, ce::crt::Length(name)));
  return request;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (!name) {
    auto mutex = std::make_shared<ce::kernel::LocalMutex>();
    // Taken before the handle exists, so no other thread can reach the mutex while it is still
    // free.
    if (initialOwner) mutex->TakeNow();
    return ce::kernel::InsertHandle(std::move(mutex));
  }
  if (NameTooLong(name)) return nullptr;
  auto request = NamedRequest(Op::kCreateMutex, name);
  bool existed = false;
  auto mutex = CreateNamed(request, ServerKind::kMutex, existed);
  if (!mutex) return nullptr;
  // An opened mutex is not taken, whatever initialOwner says: the caller must wait for it and can
  // tell by ERROR_ALREADY_EXISTS.
  if (initialOwner && !existed) ce::kernel::TakeNewSharedMutex(mutex);
  return Insert(std::move(mutex), existed);
}

BOOL ReleaseMutex(HANDLE mutex) {
  // The cast gives null for a named mutex as well as for a failed lookup; both go on to the server
  // lookup below.
  if (auto local =
          std::dynamic_pointer_cast<ce::kernel::LocalMutex>(ce::kernel::LookupHandle(mutex))) {
    return local->Release();
  }
  auto object = ce::kernel::LookupServerObject(mutex, {ServerKind::kMutex});
  return object && ce::kernel::ReleaseSharedMutex(*object);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Checked ahead of the split, so unnamed and named semaphores obey the same range: 0 of 1 is
  // accepted, 3 of 2 is refused.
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
  bool existed = false;
  auto semaphore = CreateNamed(request, ServerKind::kSemaphore, existed);
  // A failure must bypass Insert, which would overwrite the last error.
  return semaphore ? Insert(std::move(semaphore), existed) : nullptr;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  if (auto local = std::dynamic_pointer_cast<ce::kernel::LocalSemaphore>(
          ce::kernel::LookupHandle(semaphore))) {
    return local->Release(releaseCount, previousCount);
  }
  auto object = ce::kernel::LookupServerObject(semaphore, {ServerKind::kSemaphore});
  return object && ce::kernel::ReleaseSharedSemaphore(*object, releaseCount, previousCount);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name) {
    return ce::kernel::InsertHandle(
        std::make_shared<ce::kernel::LocalEvent>(manualReset != FALSE, initialState != FALSE));
  }
  if (NameTooLong(name)) return nullptr;
  auto request = NamedRequest(Op::kCreateEvent, name);
  // Reduced to 0 or 1 before narrowing: a BOOL of 256 is true, but cast to one byte it would
  // become 0.
  request.Put<std::uint8_t>(manualReset ? 1 : 0);
  request.Put<std::uint8_t>(initialState ? 1 : 0);
  bool existed = false;
  auto event = CreateNamed(request, ServerKind::kEvent, existed);
  return event ? Insert(std::move(event), existed) : nullptr;
}

BOOL EventModify(HANDLE event, DWORD function) {
  if (auto local =
          std::dynamic_pointer_cast<ce::kernel::LocalEvent>(ce::kernel::LookupHandle(event))) {
    return local->Modify(function);
  }
  // A queue's read handle is accepted too, so its signal can be set, reset or pulsed like an
  // event.
  auto object = ce::kernel::LookupServerObject(event, {ServerKind::kEvent, ServerKind::kQueueRead});
  if (!object) return FALSE;
  return object->kind() == ServerKind::kEvent ? ce::kernel::ModifySharedEvent(*object, function)
                                              : ce::kernel::ModifyQueueSignal(*object, function);
}

BOOL SetEvent(HANDLE event) { return EventModify(event, EVENT_SET); }
BOOL ResetEvent(HANDLE event) { return EventModify(event, EVENT_RESET); }
BOOL PulseEvent(HANDLE event) { return EventModify(event, EVENT_PULSE); }
