/*
 * Closes, waits on and looks up this process's handles to objects that the device server holds.
 * MakeServerObject ties a server handle to the session that issued it and, for all kinds but
 * processes, to a slot in that session's shared memory. LookupServerObject finds it again by
 * handle and kind, and refuses it once that session is over. Wait sends most kinds to the
 * shared-memory functions, while a process wait is a request to the server. When the last
 * reference goes, the destructor closes the server's handle.
 */
#include "kernel/ServerObject.h"

#include "ce/lasterror.h"
#include "kernel/ServerLink.h"
#include "kernel/SharedQueue.h"
#include "kernel/SharedSync.h"

namespace ce::kernel {

using server::Op;
using server::WireWriter;

namespace {

// A process has no words in shared memory, so its object is built with null memory; memory() and
// Slot() must not be called on it.
bool HasSlot(ServerKind kind) { return kind != ServerKind::kProcess; }

}  // namespace

ServerObject::~ServerObject() {
  // The handle number has meaning only in the session that issued it, so nothing is sent once that
  // session is over.
  if (session_ != CurrentSession() || (memory_ && memory_->KnownEnded())) return;
  // The last reference can drop in the middle of another call, whose last error must survive the
  // request made here.
  const DWORD saved = GetLastError();
  WireWriter request(static_cast<std::uint16_t>(Op::kCloseHandle));
  request.Put(handle_);
  ServerReply reply;
  CallServer(request, reply);
  SetLastError(saved);
}

const char* ServerObject::TypeName() const {
  switch (kind_) {
    case ServerKind::kMutex:
      return "mutex";
    case ServerKind::kSemaphore:
      return "semaphore";
    case ServerKind::kEvent:
      return "event";
    case ServerKind::kQueueRead:
    case ServerKind::kQueueWrite:
      return "message queue";
    case ServerKind::kProcess:
      return "process";
  }
  return "object";
}

bool ServerObject::Current() const {
  if (session_ == CurrentSession() && !(memory_ && memory_->KnownEnded())) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

DWORD ServerObject::Wait(DWORD milliseconds) {
  if (!Current()) return WAIT_FAILED;
  switch (kind_) {
    case ServerKind::kMutex:
      // The mutex passes a shared_ptr rather than a reference because the owning thread's record
      // has to keep this object alive after the wait returns.
      return WaitSharedMutex(shared_from_this(), milliseconds);
    case ServerKind::kSemaphore:
      return WaitSharedSemaphore(*this, milliseconds);
    case ServerKind::kEvent:
      return WaitSharedEvent(*this, milliseconds);
    case ServerKind::kQueueRead:
    case ServerKind::kQueueWrite:
      return WaitSharedQueue(*this, milliseconds);
    case ServerKind::kProcess:
      break;
  }
  ServerLink* link = milliseconds == 0 ? ThreadLink() : BlockingLink();
  if (!link) return WAIT_FAILED;
  WireWriter request(static_cast<std::uint16_t>(Op::kWait));
  request.Put(handle_);
  request.Put(milliseconds);
  ServerReply reply;
  if (!link->Call(request, reply)) return WAIT_FAILED;
  const auto result = reply.Fields().Get<std::uint32_t>();
  if (reply.error) {
    SetLastError(reply.error);
    return WAIT_FAILED;
  }
  return result;
}

std::shared_ptr<ServerObject> LookupServerObject(HANDLE handle,
                                                 std::initializer_list<ServerKind> kinds) {
  // An unknown handle and an object of another class both give null here, and so end in the same
  // ERROR_INVALID_HANDLE as a wrong kind.
  auto object = std::dynamic_pointer_cast<ServerObject>(LookupHandle(handle));
  if (object) {
    for (ServerKind kind : kinds) {
      if (object->kind() == kind) return object->Current() ? object : nullptr;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<ServerObject> MakeServerObject(ServerKind kind, std::uint32_t handle,
                                               std::uint64_t session, std::uint32_t slot,
                                               const ObjectSettings& settings) {
  std::shared_ptr<DeviceSession> memory;
  if (HasSlot(kind)) {
    // Slot 0, which is also the default argument, is refused: every kind but a process must be
    // given a real slot.
    if (slot == 0 || slot >= server::kSlotCount) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    memory = SessionMemory(session);
    if (!memory) return nullptr;
  }
  return std::make_shared<ServerObject>(kind, handle, session, std::move(memory), slot, settings);
}

HANDLE InsertServerHandle(ServerKind kind, std::uint32_t handle) {
  // No slot is passed, so MakeServerObject can succeed here only for kProcess.
  return InsertHandle(MakeServerObject(kind, handle, CurrentSession()));
}

}  // namespace ce::kernel
