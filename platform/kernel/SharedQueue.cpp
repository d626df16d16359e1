#include "kernel/SharedQueue.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedSync.h"

namespace ce::kernel {

using server::BlockMessage;
using server::kBlockHeaderBytes;
using server::kEndOfBlock;
using server::NextBlockOf;
using server::Position;
using server::QueueSlot;

namespace {

enum class Outcome { kDone, kEmpty, kFull, kNeedBlock, kNotConnected, kBroken };

std::uint32_t BlockBytes(const QueueSlot& queue) {
  return queue.blockPages * static_cast<std::uint32_t>(server::kPageBytes);
}

bool Valid(const QueueSlot& queue, Position p) {
  return server::ValidBlock(p.page, queue.blockPages) && p.offset >= kBlockHeaderBytes &&
         p.offset <= BlockBytes(queue) && p.offset % 8 == 0;
}

BlockMessage* MessageAt(void* base, Position p) {
  return reinterpret_cast<BlockMessage*>(server::PageAt(base, p.page) + p.offset);
}

std::uint32_t Footprint(std::uint32_t length) {
  return static_cast<std::uint32_t>(sizeof(BlockMessage)) + server::Padded(length);
}

// Whether no message follows `p` in its block.
bool AtBlockEnd(void* base, const QueueSlot& queue, Position p) {
  return p.offset + sizeof(BlockMessage) > BlockBytes(queue) ||
         MessageAt(base, p)->length == kEndOfBlock;
}

bool Connected(const QueueSlot& queue, bool toReaders) {
  if (queue.flags & MSGQUEUE_ALLOW_BROKEN) return true;
  return (toReaders ? queue.readers.load() : queue.writers.load()) != 0;
}

// Counts the messages from head to tail again. What cannot be walked (a
// chain that a dying program left broken) is dropped: the queue is then
// empty rather than wrong.
void Recount(void* base, QueueSlot& queue) {
  const std::uint64_t span = queue.span.load();
  const Position tail = server::SpanTail(span);
  Position p = server::SpanHead(span);
  if (!Valid(queue, p) || !Valid(queue, tail)) return;  // every call fails on it
  std::uint32_t count = 0;
  for (std::size_t steps = 0; p != tail && steps < server::kMaxQueueBytes; ++steps) {
    if (AtBlockEnd(base, queue, p)) {
      const std::uint32_t next = NextBlockOf(base, p.page).load();
      if (!server::ValidBlock(next, queue.blockPages)) break;
      p = {next, kBlockHeaderBytes};
      continue;
    }
    const std::uint32_t length = MessageAt(base, p)->length;
    if (length > queue.maxMessage || p.offset + Footprint(length) > BlockBytes(queue)) break;
    ++count;
    p.offset += Footprint(length);
  }
  if (p != tail) {
    queue.span.store(server::PackSpan(tail, tail));
    count = 0;
  }
  queue.count = count;
}

// The queue's guard, held while messages are put or taken. A holder that
// died with it published each change by one store of the span, so only
// the count may be behind: it is counted again first.
class Guard {
 public:
  Guard(void* base, QueueSlot& queue) : queue_(queue) {
    const int error = pthread_mutex_lock(&queue.guard);
    held_ = error == 0 || error == EOWNERDEAD;
    if (error == EOWNERDEAD) {
      Recount(base, queue);
      pthread_mutex_consistent(&queue.guard);
    }
  }
  ~Guard() {
    if (held_) pthread_mutex_unlock(&queue_.guard);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  bool held() const { return held_; }

 private:
  QueueSlot& queue_;
  bool held_;
};

// A spare block of the queue, or 0 (only the guard's holder pops).
std::uint32_t PopSpare(void* base, QueueSlot& queue) {
  std::uint32_t top = queue.spare.load();
  while (top != 0) {
    if (!server::ValidBlock(top, queue.blockPages)) return 0;
    if (queue.spare.compare_exchange_weak(top, NextBlockOf(base, top).load())) return top;
  }
  return 0;
}

// The read handles' signal follows the messages: set while any remain.
void Signal(QueueSlot& queue, bool messages) {
  const bool set = (queue.signal.state.load() & 1) != 0;
  if (messages && !set) {
    ModifyEventState(queue.signal, EVENT_SET);
  } else if (!messages && set) {
    ModifyEventState(queue.signal, EVENT_RESET);
  }
}

Outcome Put(void* base, QueueSlot& queue, const void* data, std::uint32_t size,
            std::uint32_t flags) {
  Guard guard(base, queue);
  if (!guard.held()) return Outcome::kBroken;
  if (!Connected(queue, true)) return Outcome::kNotConnected;
  if (queue.maxMessages != 0 && queue.count.load() >= queue.maxMessages) return Outcome::kFull;
  const std::uint64_t span = queue.span.load();
  const Position head = server::SpanHead(span);
  const Position tail = server::SpanTail(span);
  if (!Valid(queue, head) || !Valid(queue, tail)) return Outcome::kBroken;
  const std::uint32_t footprint = Footprint(size);
  Position at = tail;
  Position newHead = head;
  std::uint32_t fresh = 0;
  if (tail.offset + footprint > BlockBytes(queue)) {
    if (head == tail) {
      at = {tail.page, kBlockHeaderBytes};  // empty: its block starts afresh
      newHead = at;
    } else {
      fresh = PopSpare(base, queue);
      if (!fresh) return Outcome::kNeedBlock;
      at = {fresh, kBlockHeaderBytes};
    }
  }
  BlockMessage* message = MessageAt(base, at);
  message->length = size;
  message->flags = flags & MSGQUEUE_MSGALERT;
  std::memcpy(message + 1, data, size);
  if (fresh) {
    NextBlockOf(base, fresh).store(0);
    if (tail.offset + sizeof(BlockMessage) <= BlockBytes(queue)) {
      MessageAt(base, tail)->length = kEndOfBlock;
    }
    NextBlockOf(base, tail.page).store(fresh);
  }
  // Published: before this store no reader sees any of it.
  queue.span.store(server::PackSpan(newHead, {at.page, at.offset + footprint}));
  const std::uint32_t count = queue.count.fetch_add(1) + 1;
  std::uint32_t peak = queue.peak.load();
  while (count > peak && !queue.peak.compare_exchange_weak(peak, count)) {
  }
  Signal(queue, true);
  return Outcome::kDone;
}

struct Taken {
  std::uint32_t length = 0;
  std::uint32_t flags = 0;
};

Outcome Take(void* base, QueueSlot& queue, void* buffer, std::uint32_t size, Taken& taken) {
  const std::uint64_t seen = queue.span.load();
  if (server::SpanHead(seen) == server::SpanTail(seen)) return Outcome::kEmpty;
  Guard guard(base, queue);
  if (!guard.held()) return Outcome::kBroken;
  for (std::uint32_t hops = 0;; ++hops) {
    const std::uint64_t span = queue.span.load();
    const Position head = server::SpanHead(span);
    const Position tail = server::SpanTail(span);
    if (!Valid(queue, head) || !Valid(queue, tail)) return Outcome::kBroken;
    if (head == tail) return Outcome::kEmpty;
    if (AtBlockEnd(base, queue, head)) {
      const std::uint32_t next = NextBlockOf(base, head.page).load();
      // A chain that does not lead to the tail is dropped, not followed for ever.
      if (!server::ValidBlock(next, queue.blockPages) || hops > server::kHeapPages) {
        Recount(base, queue);
        continue;
      }
      queue.span.store(server::PackSpan({next, kBlockHeaderBytes}, tail));
      server::PushSpare(base, queue, head.page);
      continue;
    }
    const BlockMessage* message = MessageAt(base, head);
    const std::uint32_t length = message->length;
    if (length > queue.maxMessage || head.offset + Footprint(length) > BlockBytes(queue)) {
      Recount(base, queue);
      continue;
    }
    taken.length = length;
    taken.flags = message->flags;
    std::memcpy(buffer, message + 1, std::min(length, size));
    queue.span.store(server::PackSpan({head.page, head.offset + Footprint(length)}, tail));
    const std::uint32_t before = queue.count.load();
    queue.count = before > 0 ? before - 1 : 0;
    Signal(queue, before > 1);
    return Outcome::kDone;
  }
}

// Asks the server for more blocks: false with the last error set when the
// queue, this program or the device may have no more.
bool Grow(ServerObject& queue) {
  server::WireWriter request(static_cast<std::uint16_t>(server::Op::kGrowQueue));
  request.Put(queue.handle());
  return CallServerChecked(request);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Failure(Outcome outcome) {
  return Fail(outcome == Outcome::kNotConnected ? ERROR_PIPE_NOT_CONNECTED : ERROR_INVALID_HANDLE);
}

// A wait of a call that has to fail: its time-out, or the wait's failure.
BOOL WaitFailure(DWORD result) { return result == WAIT_TIMEOUT ? Fail(ERROR_TIMEOUT) : FALSE; }

}  // namespace

BOOL WriteSharedQueue(ServerObject& object, const void* data, DWORD size, DWORD milliseconds,
                      DWORD flags) {
  QueueSlot& queue = *object.Slot<QueueSlot>();
  void* base = object.memory().base();
  if (size > queue.maxMessage) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Outcome outcome;
  for (;;) {
    outcome = Put(base, queue, data, size, flags);
    if (outcome == Outcome::kFull) {
      // Full by its count of messages: 0 ms fails at once, others wait for room.
      if (milliseconds == 0) {
        return object.memory().Ended() ? Fail(ERROR_INVALID_HANDLE) : Fail(ERROR_TIMEOUT);
      }
      const DWORD result = SleepUntil(object.memory(), milliseconds, queue.changes, queue.waiters,
                                      [&](std::uint32_t) {
                                        outcome = Put(base, queue, data, size, flags);
                                        return outcome != Outcome::kFull;
                                      });
      if (result != WAIT_OBJECT_0) return WaitFailure(result);
    }
    if (outcome != Outcome::kNeedBlock) break;
    if (!Grow(object)) return FALSE;
  }
  if (outcome != Outcome::kDone) return Failure(outcome);
  server::Announce(queue.changes, queue.waiters);
  return TRUE;
}

BOOL ReadSharedQueue(ServerObject& object, void* buffer, DWORD size, DWORD* read,
                     DWORD milliseconds, DWORD* flags) {
  QueueSlot& queue = *object.Slot<QueueSlot>();
  void* base = object.memory().base();
  Taken taken;
  auto attempt = [&] {
    Outcome outcome = Take(base, queue, buffer, size, taken);
    if (outcome == Outcome::kEmpty && !Connected(queue, false)) outcome = Outcome::kNotConnected;
    return outcome;
  };
  Outcome outcome = attempt();
  if (outcome == Outcome::kEmpty) {
    if (milliseconds == 0) return WaitFailure(NothingNow(object.memory()));
    const DWORD result =
        SleepUntil(object.memory(), milliseconds, queue.changes, queue.waiters, [&](std::uint32_t) {
          outcome = attempt();
          return outcome != Outcome::kEmpty;
        });
    if (result != WAIT_OBJECT_0) return WaitFailure(result);
  }
  if (outcome != Outcome::kDone) return Failure(outcome);
  server::Announce(queue.changes, queue.waiters);
  *read = std::min(taken.length, size);
  if (flags) *flags = taken.flags;
  return taken.length > size ? Fail(ERROR_INSUFFICIENT_BUFFER) : TRUE;
}

DWORD WaitSharedQueue(ServerObject& object, DWORD milliseconds) {
  QueueSlot& queue = *object.Slot<QueueSlot>();
  if (object.kind() == ServerKind::kQueueRead) {
    return WaitEventState(object.memory(), queue.signal, milliseconds);
  }
  auto room = [&queue](std::uint32_t) {
    return queue.maxMessages == 0 || queue.count.load() < queue.maxMessages;
  };
  if (room(0)) return WAIT_OBJECT_0;
  if (milliseconds == 0) return NothingNow(object.memory());
  return SleepUntil(object.memory(), milliseconds, queue.changes, queue.waiters, room);
}

BOOL ModifyQueueSignal(ServerObject& object, DWORD function) {
  return ModifyEventState(object.Slot<QueueSlot>()->signal, function);
}

}  // namespace ce::kernel
