// Mutexes, semaphores, events, waits on process handles, and handle
// closing.
#include <algorithm>
#include <cstdio>

#include "ce/synch.h"
#include "ce/winerror.h"
#include "crt/Utf16.h"
#include "kernel/SharedLock.h"
#include "server/Server.h"

namespace ce::server {
namespace {

// The answer that hands out a mutex, semaphore or event: its handle,
// whether it existed, its slot, and what the program keeps of it.
WireWriter CreatedReply(const Object& object, std::uint32_t handle, bool existed) {
  // The fields go out in a fixed order and the tail depends on the kind: a semaphore adds its
  // maximum, an event its reset mode, a mutex nothing. The program must read the answer by the
  // kind it asked for.
  WireWriter w(static_cast<std::uint16_t>(Op::kReply));
  w.Put<std::uint32_t>(0);
  w.Put(handle);
  w.Put<std::uint8_t>(existed ? 1 : 0);
  w.Put(object.slot);
  if (object.kind == ObjectKind::kSemaphore) w.Put(object.maximum);
  if (object.kind == ObjectKind::kEvent) w.Put<std::uint8_t>(object.manualReset ? 1 : 0);
  return w;
}

}  // namespace

// Puts back into range the words that programs can write in shared memory, and returns whether it
// changed anything. The programs may be using the same words meanwhile, so the lock, the abandoned
// mark and the count are changed by compare-and-exchange.
bool Server::Mend(Object& object) {
  bool mended = false;
  if (object.kind == ObjectKind::kMutex) {
    // A lock that names no thread, or a thread of no program of the
    // device, has lost its owner: free, and abandoned.
    auto* mutex = memory_.At<MutexSlot>(object.slot);
    std::uint32_t lock = mutex->lock.load();
    const std::uint32_t holder = LockHolder(lock);
    // A holder of 0 means the mutex is free and is left alone. If the lock word changed since it
    // was loaded, the exchange fails and the new holder keeps it.
    if (holder != 0 &&
        (!NamesAThread(holder) || kernel::ThreadOfNoProgram(memory_.programs(), holder)) &&
        mutex->lock.compare_exchange_strong(lock, 0)) {
      mutex->abandoned = 1;
      // The lost owner will never wake those who sleep on this word, so it is done here.
      FutexWakeAll(mutex->lock);
      mended = true;
    }
    std::uint32_t abandoned = mutex->abandoned.load();
    // The mark is 0 or 1; a 7 found here becomes 1, so the mutex still counts as abandoned.
    if (abandoned > 1 && mutex->abandoned.compare_exchange_strong(abandoned, 1)) mended = true;
  } else if (object.kind == ObjectKind::kSemaphore) {
    auto* semaphore = memory_.At<SemaphoreSlot>(object.slot);
    const auto maximum = static_cast<std::uint32_t>(object.maximum);
    std::uint32_t count = semaphore->count.load();
    // A failed exchange loads the current count again, and the loop ends by itself if that is
    // within the maximum.
    while (count > maximum && !semaphore->count.compare_exchange_weak(count, maximum)) {
    }
    // After a successful exchange the local count still holds the old value. With a maximum of 5
    // and a stored 9, the slot now has 5 and count is still 9, which tells that a mend took place.
    if (count > maximum) {
      FutexWakeAll(semaphore->count);
      mended = true;
    }
  } else if (object.kind == ObjectKind::kQueue) {
    mended = MendQueue(static_cast<Queue&>(object));
  }
  // An event's words hold nothing that cannot be.
  if (mended) {
    std::fprintf(stderr, "ceserver: the words of \"%s\" were damaged and are mended\n",
                 crt::ToUtf8(object.name).c_str());
  }
  return mended;
}

void Server::HandleCreate(Link& link, Op op, WireReader& reader) {
  const bool named = reader.Get<std::uint8_t>() != 0;
  auto name = reader.GetText(kMaxNameUnits);
  std::int32_t count = 0, maximum = 0;
  bool manualReset = false, signalled = false;
  ObjectKind kind = ObjectKind::kMutex;
  if (op == Op::kCreateSemaphore) {
    kind = ObjectKind::kSemaphore;
    count = reader.Get<std::int32_t>();
    maximum = reader.Get<std::int32_t>();
  } else if (op == Op::kCreateEvent) {
    kind = ObjectKind::kEvent;
    manualReset = reader.Get<std::uint8_t>() != 0;
    signalled = reader.Get<std::uint8_t>() != 0;
  }
  if (!reader.Complete()) throw Violation("bad create request");
  // Checked before the name is looked up, so bad counts are refused even when the semaphore
  // already exists.
  if (kind == ObjectKind::kSemaphore && (maximum <= 0 || count < 0 || count > maximum)) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }

  auto& names = Namespace(kind);
  if (named) {
    // An object whose last holder died a moment ago must not be reopened.
    ReapHangups();
    // Reaping may have ended this very link, and then there is nobody to answer.
    if (link.dead) return;
    auto it = names.find(name);
    if (it != names.end()) {
      if (auto existing = it->second.lock()) {
        // The existing object is opened as it is: the counts and event states of this request are
        // ignored, and the reply carries the object's own.
        Mend(*existing);
        const std::uint32_t handle = AddHandle(*link.process, existing, 0);
        if (!handle) {
          ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
          return;
        }
        auto w = CreatedReply(*existing, handle, true);
        Reply(link, w);
        return;
      }
      // The table holds weak references, so a name can outlast its object. The stale entry goes
      // and the name is created anew.
      names.erase(it);
    }
  }
  // Tested before a slot is allocated, so that this refusal has no slot to give back.
  if (link.process->handles.size() >= kMaxHandlesPerProcess) {
    ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
    return;
  }
  auto object = std::make_shared<Object>(kind);
  object->maximum = maximum;
  object->manualReset = manualReset;
  object->slot = memory_.AllocateSlot();
  if (!object->slot) {
    ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  if (kind == ObjectKind::kMutex) {
    memory_.InitMutex(object->slot);
  } else if (kind == ObjectKind::kSemaphore) {
    memory_.InitSemaphore(object->slot, count);
  } else {
    memory_.InitEvent(object->slot, signalled);
  }
  const std::uint32_t handle = AddHandle(*link.process, object, 0);
  if (named) {
    object->named = true;
    object->name = std::move(name);
    names[object->name] = object;
  }
  auto w = CreatedReply(*object, handle, false);
  Reply(link, w);
}

// Takes nothing, as a process is only looked at: running gives WAIT_TIMEOUT, ended gives
// WAIT_OBJECT_0. Every other kind gives WAIT_FAILED. The object must not be null.
std::uint32_t Server::TryAcquire(const std::shared_ptr<Object>& object) {
  if (object->kind != ObjectKind::kProcess) return WAIT_FAILED;
  return static_cast<Process&>(*object).running ? WAIT_TIMEOUT : WAIT_OBJECT_0;
}

void Server::HandleWait(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto milliseconds = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad wait");
  HandleEntry* entry = FindHandle(link, handle);
  // A reference of its own, since the wait can last longer than the handle table entry that it
  // came from.
  auto object = entry ? entry->object : nullptr;
  std::uint32_t result = object ? TryAcquire(object) : WAIT_FAILED;
  if (result == WAIT_FAILED) {
    // Not an object the server waits on (or no object at all).
    auto w = ReplyWriter(ERROR_INVALID_HANDLE);
    w.Put<std::uint32_t>(WAIT_FAILED);
    Reply(link, w);
    return;
  }
  if (result == WAIT_TIMEOUT && milliseconds == 0) {
    // A probe must see a program that died a moment ago as gone.
    ReapHangups();
    if (link.dead) return;
    result = TryAcquire(object);
  }
  // A probe of a running process ends here too, with error 0 and WAIT_TIMEOUT as its result.
  if (result != WAIT_TIMEOUT || milliseconds == 0) {
    auto w = ReplyWriter(0);
    w.Put(result);
    Reply(link, w);
    return;
  }
  // No reply is sent now: the link is parked with the object, and its program stays without an
  // answer until the wait ends.
  Pending pending;
  pending.kind = PendingKind::kWait;
  pending.object = std::move(object);
  Park(link, std::move(pending), milliseconds);
}

void Server::HandleCloseHandle(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad close");
  auto& table = link.process->handles;
  auto it = table.find(handle);
  if (it == table.end()) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  // The entry leaves the table before it is closed, so the handle is already unknown while
  // CloseEntry works, and a second close gets ERROR_INVALID_HANDLE. The moved entry keeps the
  // object alive until then.
  HandleEntry entry = std::move(it->second);
  table.erase(it);
  CloseEntry(std::move(entry));
  ReplyError(link, 0);
}

}  // namespace ce::server
