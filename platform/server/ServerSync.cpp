// Mutexes, semaphores, events, waits and handle closing.
#include <algorithm>

#include "ce/synch.h"
#include "ce/winerror.h"
#include "server/Server.h"

namespace ce::server {

void Server::HandleCreate(Link& link, Op op, WireReader& reader) {
  const bool named = reader.Get<std::uint8_t>() != 0;
  auto name = reader.GetText(kMaxNameUnits);
  std::shared_ptr<Object> object;
  bool initialOwner = false;
  if (op == Op::kCreateMutex) {
    initialOwner = reader.Get<std::uint8_t>() != 0;
    object = std::make_shared<Mutex>();
  } else if (op == Op::kCreateSemaphore) {
    auto semaphore = std::make_shared<Semaphore>();
    semaphore->count = reader.Get<std::int32_t>();
    semaphore->maximum = reader.Get<std::int32_t>();
    object = semaphore;
  } else {
    auto event = std::make_shared<Event>();
    event->manualReset = reader.Get<std::uint8_t>() != 0;
    event->signalled = reader.Get<std::uint8_t>() != 0;
    object = event;
  }
  if (!reader.Complete()) throw Violation("bad create request");
  if (object->kind == ObjectKind::kSemaphore) {
    auto& s = static_cast<Semaphore&>(*object);
    if (s.maximum <= 0 || s.count < 0 || s.count > s.maximum) {
      ReplyError(link, ERROR_INVALID_PARAMETER);
      return;
    }
  }

  auto& names = Namespace(object->kind);
  if (named) {
    // An object whose last holder died a moment ago must not be reopened.
    ReapHangups();
    if (link.dead) return;
    auto it = names.find(name);
    if (it != names.end()) {
      if (auto existing = it->second.lock()) {
        const std::uint32_t handle = AddHandle(*link.process, existing, 0);
        if (!handle) {
          ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
          return;
        }
        auto w = ReplyWriter(0);
        w.Put(handle);
        w.Put<std::uint8_t>(1);
        Reply(link, w);
        return;
      }
      names.erase(it);
    }
  }
  const std::uint32_t handle = AddHandle(*link.process, object, 0);
  if (!handle) {
    ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
    return;
  }
  if (named) {
    object->named = true;
    object->name = std::move(name);
    names[object->name] = object;
  }
  if (initialOwner) {
    auto& mutex = static_cast<Mutex&>(*object);
    mutex.owner = &link;
    mutex.recursion = 1;
    link.owned.push_back(std::static_pointer_cast<Mutex>(object));
  }
  auto w = ReplyWriter(0);
  w.Put(handle);
  w.Put<std::uint8_t>(0);
  Reply(link, w);
}

std::uint32_t Server::TryAcquire(const std::shared_ptr<Object>& object, Link& link,
                                 std::uint8_t access) {
  switch (object->kind) {
    case ObjectKind::kMutex: {
      auto& mutex = static_cast<Mutex&>(*object);
      if (mutex.owner == &link) {
        if (mutex.recursion == 0x7fffffff) return WAIT_TIMEOUT;
        ++mutex.recursion;
        return WAIT_OBJECT_0;
      }
      if (mutex.owner) return WAIT_TIMEOUT;
      const std::uint32_t result = mutex.abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
      mutex.abandoned = false;
      mutex.owner = &link;
      mutex.recursion = 1;
      link.owned.push_back(std::static_pointer_cast<Mutex>(object));
      return result;
    }
    case ObjectKind::kSemaphore: {
      auto& semaphore = static_cast<Semaphore&>(*object);
      if (semaphore.count <= 0) return WAIT_TIMEOUT;
      --semaphore.count;
      return WAIT_OBJECT_0;
    }
    case ObjectKind::kEvent: {
      auto& event = static_cast<Event&>(*object);
      if (!event.signalled) return WAIT_TIMEOUT;
      if (!event.manualReset) event.signalled = false;
      return WAIT_OBJECT_0;
    }
    case ObjectKind::kQueue: {
      auto& queue = static_cast<Queue&>(*object);
      if (access & kAccessRead) {
        if (!queue.readSignal) return WAIT_TIMEOUT;
        queue.readSignal = false;
        return WAIT_OBJECT_0;
      }
      return QueueFull(queue, 1) ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }
    case ObjectKind::kProcess:
      return static_cast<Process&>(*object).running ? WAIT_TIMEOUT : WAIT_OBJECT_0;
  }
  return WAIT_TIMEOUT;
}

void Server::HandleWait(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto milliseconds = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad wait");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry) {
    auto w = ReplyWriter(ERROR_INVALID_HANDLE);
    w.Put<std::uint32_t>(WAIT_FAILED);
    Reply(link, w);
    return;
  }
  auto object = entry->object;
  const std::uint8_t access = entry->access;
  std::uint32_t result = TryAcquire(object, link, access);
  if (result == WAIT_TIMEOUT && milliseconds == 0) {
    // A probe must see an owner that died a moment ago as gone.
    ReapHangups();
    if (link.dead) return;
    result = TryAcquire(object, link, access);
  }
  if (result != WAIT_TIMEOUT || milliseconds == 0) {
    auto w = ReplyWriter(0);
    w.Put(result);
    Reply(link, w);
    return;
  }
  Pending pending;
  pending.kind = PendingKind::kWait;
  pending.object = std::move(object);
  pending.access = access;
  Park(link, std::move(pending), milliseconds);
}

void Server::HandleReleaseMutex(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad mutex release");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kMutex) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  auto mutex = std::static_pointer_cast<Mutex>(entry->object);
  if (mutex->owner != &link) {
    ReplyError(link, ERROR_NOT_OWNER);
    return;
  }
  if (--mutex->recursion == 0) {
    mutex->owner = nullptr;
    std::erase(link.owned, mutex);
    Wake(*mutex);
  }
  ReplyError(link, 0);
}

void Server::HandleReleaseSemaphore(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto count = reader.Get<std::int32_t>();
  if (!reader.Complete()) throw Violation("bad semaphore release");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kSemaphore) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  auto semaphore = std::static_pointer_cast<Semaphore>(entry->object);
  if (count <= 0) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  if (std::int64_t{semaphore->count} + count > semaphore->maximum) {
    ReplyError(link, ERROR_TOO_MANY_POSTS);
    return;
  }
  const std::int32_t previous = semaphore->count;
  semaphore->count += count;
  Wake(*semaphore);
  auto w = ReplyWriter(0);
  w.Put(previous);
  Reply(link, w);
}

void Server::HandleEventModify(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto function = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad event request");
  HandleEntry* entry = FindHandle(link, handle);
  const bool isEvent = entry && entry->object->kind == ObjectKind::kEvent;
  const bool isReadQueue =
      entry && entry->object->kind == ObjectKind::kQueue && (entry->access & kAccessRead);
  if (!isEvent && !isReadQueue) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  auto object = entry->object;
  bool& signal =
      isEvent ? static_cast<Event&>(*object).signalled : static_cast<Queue&>(*object).readSignal;
  signal = function != EVENT_RESET;
  if (signal) Wake(*object);
  if (function == EVENT_PULSE) signal = false;
  ReplyError(link, 0);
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
  HandleEntry entry = std::move(it->second);
  table.erase(it);
  CloseEntry(std::move(entry));
  ReplyError(link, 0);
}

void Server::AbandonMutexes(Link& link) {
  const auto owned = std::move(link.owned);
  link.owned.clear();
  for (const auto& mutex : owned) {
    if (mutex->owner != &link) continue;
    mutex->owner = nullptr;
    mutex->recursion = 0;
    mutex->abandoned = true;
    Wake(*mutex);
  }
}

}  // namespace ce::server
