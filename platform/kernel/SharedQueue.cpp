#include "kernel/SharedQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedLock.h"
#include "kernel/SharedSync.h"
#include "kernel/ThreadState.h"

namespace ce::kernel {

using server::BlockMessage;
using server::kBlockHeaderBytes;
using server::kEndOfBlock;
using server::NextBlockOf;
using server::Position;
using server::QueueSlot;

namespace {

enum class Outcome {
  kDone,
  kEmpty,
  kFull,
  kNeedBlock,
  kNotConnected,
  kBroken,    // what the queue's words say cannot be
  kBusy,      // another program keeps its guard
  kTimedOut,  // the guard was not free within the call's time
  kFailed,    // the wait for the guard failed: the last error says why
};

// How long a call waits for a queue's guard at most. The guard is held for
// the copy of one message, so a holder that keeps it longer is a faulty or
// stopped program: the call then fails rather than wait with it.
// CE_GUARD_MS sets another bound (tests make it short).
constexpr DWORD kGuardMilliseconds = 2000;

DWORD GuardBound() {
  const char* text = std::getenv("CE_GUARD_MS");
  const long bound = text ? std::atol(text) : 0;
  return bound > 0 ? static_cast<DWORD>(bound) : kGuardMilliseconds;
}

// A queue as one call sees it: its words in the shared memory, checked
// before use, and what never changes, from the server's answer.
struct View {
  explicit View(ServerObject& queue)
      : object(queue),
        base(queue.memory().base()),
        words(*queue.Slot<QueueSlot>()),
        slot(queue.slot()),
        settings(queue.settings()),
        blockPages(server::BlockPagesFor(settings.maxMessage)),
        blockBytes(blockPages * static_cast<std::uint32_t>(server::kPageBytes)),
        self(CurrentThreadState().threadId) {}

  ServerObject& object;
  void* base;
  QueueSlot& words;
  std::uint32_t slot;
  const ObjectSettings& settings;
  std::uint32_t blockPages;
  std::uint32_t blockBytes;
  std::uint32_t self;
  // The call's time-out, for the waits for the guard.
  DWORD milliseconds = 0;
};

bool IsBlock(const View& q, std::uint32_t page) {
  return server::BlockOfQueue(q.base, page, q.blockPages, q.slot);
}

bool Valid(const View& q, Position p) {
  return IsBlock(q, p.page) && p.offset >= kBlockHeaderBytes && p.offset <= q.blockBytes &&
         p.offset % 8 == 0;
}

BlockMessage* MessageAt(const View& q, Position p) {
  return reinterpret_cast<BlockMessage*>(server::PageAt(q.base, p.page) + p.offset);
}

std::uint32_t Footprint(std::uint32_t length) {
  return static_cast<std::uint32_t>(sizeof(BlockMessage)) + server::Padded(length);
}

// Whether no message follows `p` (a valid position) in its block.
bool AtBlockEnd(const View& q, Position p) {
  return p.offset + sizeof(BlockMessage) > q.blockBytes || MessageAt(q, p)->length == kEndOfBlock;
}

// Whether a message of `length` bytes at `p` lies within its block.
bool Fits(const View& q, Position p, std::uint32_t length) {
  return length <= q.settings.maxMessage && p.offset + Footprint(length) <= q.blockBytes;
}

bool Connected(const View& q, bool toReaders) {
  if (q.settings.flags & MSGQUEUE_ALLOW_BROKEN) return true;
  return (toReaders ? q.words.readers.load() : q.words.writers.load()) != 0;
}

// Counts the messages from head to tail again. What cannot be walked (a
// chain that a dying program left broken, or one a faulty program wrote
// over) is dropped: the queue is then empty rather than wrong.
void Recount(const View& q) {
  const std::uint64_t span = q.words.span.load();
  const Position tail = server::SpanTail(span);
  Position p = server::SpanHead(span);
  if (!Valid(q, p) || !Valid(q, tail)) return;  // every call fails on it
  const std::size_t most =
      std::size_t{server::MostBlocks(q.blockPages)} * (q.blockBytes / kBlockHeaderBytes + 1);
  std::uint32_t count = 0;
  for (std::size_t steps = 0; p != tail && steps < most; ++steps) {
    if (AtBlockEnd(q, p)) {
      const std::uint32_t next = NextBlockOf(q.base, p.page).load();
      if (!IsBlock(q, next)) break;
      p = {next, kBlockHeaderBytes};
      continue;
    }
    const std::uint32_t length = MessageAt(q, p)->length;
    if (!Fits(q, p, length)) break;
    ++count;
    p.offset += Footprint(length);
  }
  if (p != tail) {
    q.words.span.store(server::PackSpan(tail, tail));
    count = 0;
  }
  q.words.count = count;
}

// The queue's guard, held while messages are put or taken. A holder that
// died with it published each change by one store of the span, so only
// the count may be behind: it is counted again first. A holder that keeps
// it is waited for within the call's time-out, and never past the bound.
class Guard {
 public:
  explicit Guard(const View& q) : q_(q) {
    const server::ProgramList& programs = q.object.memory().programs();
    Locked taken = TryLockWord(q.words.guard, q.self, programs);
    if (taken == Locked::kNo) {
      const DWORD bound = GuardBound();
      const bool callLimits = q.milliseconds != 0 && q.milliseconds < bound;
      WaitLimits limits(q.object.memory(), callLimits ? q.milliseconds : bound);
      DWORD result = WAIT_FAILED;
      taken = LockWord(q.words.guard, q.self, programs, limits, result);
      if (taken == Locked::kNo) {
        failure_ = result != WAIT_TIMEOUT ? Outcome::kFailed
                   : callLimits           ? Outcome::kTimedOut
                                          : Outcome::kBusy;
        return;
      }
    }
    held_ = true;
    if (taken == Locked::kAbandoned) Recount(q);
  }
  ~Guard() {
    if (held_) UnlockWord(q_.words.guard, q_.self);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  bool held() const { return held_; }
  Outcome failure() const { return failure_; }

 private:
  const View& q_;
  bool held_ = false;
  Outcome failure_ = Outcome::kFailed;
};

// A spare block of the queue, or 0 (only the guard's holder pops).
std::uint32_t PopSpare(const View& q) {
  std::uint32_t top = q.words.spare.load();
  while (top != 0) {
    if (!IsBlock(q, top)) return 0;
    if (q.words.spare.compare_exchange_weak(top, NextBlockOf(q.base, top).load())) return top;
  }
  return 0;
}

// The read handles' signal follows the messages: set while any remain.
void Signal(const View& q, bool messages) {
  const bool set = (q.words.signal.state.load() & 1) != 0;
  if (messages && !set) {
    ModifyEventState(q.words.signal, false, EVENT_SET);
  } else if (!messages && set) {
    ModifyEventState(q.words.signal, false, EVENT_RESET);
  }
}

Outcome Put(const View& q, const void* data, std::uint32_t size, std::uint32_t flags) {
  Guard guard(q);
  if (!guard.held()) return guard.failure();
  if (!Connected(q, true)) return Outcome::kNotConnected;
  if (const std::uint32_t most = q.settings.maxMessages; most != 0) {
    if (q.words.count.load() > most) Recount(q);  // a count no queue of it can have
    if (q.words.count.load() >= most) return Outcome::kFull;
  }
  const std::uint64_t span = q.words.span.load();
  const Position head = server::SpanHead(span);
  const Position tail = server::SpanTail(span);
  if (!Valid(q, head) || !Valid(q, tail)) return Outcome::kBroken;
  const std::uint32_t footprint = Footprint(size);
  Position at = tail;
  Position newHead = head;
  std::uint32_t fresh = 0;
  if (tail.offset + footprint > q.blockBytes) {
    if (head == tail) {
      at = {tail.page, kBlockHeaderBytes};  // empty: its block starts afresh
      newHead = at;
    } else {
      fresh = PopSpare(q);
      if (!fresh) return Outcome::kNeedBlock;
      at = {fresh, kBlockHeaderBytes};
    }
  }
  BlockMessage* message = MessageAt(q, at);
  message->length = size;
  message->flags = flags & MSGQUEUE_MSGALERT;
  std::memcpy(message + 1, data, size);
  if (fresh) {
    NextBlockOf(q.base, fresh).store(0);
    if (tail.offset + sizeof(BlockMessage) <= q.blockBytes)
      MessageAt(q, tail)->length = kEndOfBlock;
    NextBlockOf(q.base, tail.page).store(fresh);
  }
  // Published: before this store no reader sees any of it.
  q.words.span.store(server::PackSpan(newHead, {at.page, at.offset + footprint}));
  const std::uint32_t count = q.words.count.fetch_add(1) + 1;
  std::uint32_t peak = q.words.peak.load();
  while (count > peak && !q.words.peak.compare_exchange_weak(peak, count)) {
  }
  Signal(q, true);
  return Outcome::kDone;
}

struct Taken {
  std::uint32_t length = 0;
  std::uint32_t flags = 0;
};

Outcome Take(const View& q, void* buffer, std::uint32_t size, Taken& taken) {
  const std::uint64_t seen = q.words.span.load();
  if (server::SpanHead(seen) == server::SpanTail(seen)) {
    return Valid(q, server::SpanHead(seen)) ? Outcome::kEmpty : Outcome::kBroken;
  }
  Guard guard(q);
  if (!guard.held()) return guard.failure();
  // Each round takes a message, leaves a block or drops what cannot be
  // walked; a chain longer than any queue's is not followed for ever.
  const std::uint32_t rounds = 2 * server::MostBlocks(q.blockPages) + 2;
  for (std::uint32_t round = 0; round < rounds; ++round) {
    const std::uint64_t span = q.words.span.load();
    const Position head = server::SpanHead(span);
    const Position tail = server::SpanTail(span);
    if (!Valid(q, head) || !Valid(q, tail)) return Outcome::kBroken;
    if (head == tail) return Outcome::kEmpty;
    if (AtBlockEnd(q, head)) {
      const std::uint32_t next = NextBlockOf(q.base, head.page).load();
      if (!IsBlock(q, next) || next == head.page) {
        Recount(q);
        continue;
      }
      q.words.span.store(server::PackSpan({next, kBlockHeaderBytes}, tail));
      server::PushSpare(q.base, q.words, head.page);
      continue;
    }
    const BlockMessage* message = MessageAt(q, head);
    const std::uint32_t length = message->length;
    if (!Fits(q, head, length)) {
      Recount(q);
      continue;
    }
    taken.length = length;
    taken.flags = message->flags;
    std::memcpy(buffer, message + 1, std::min(length, size));
    q.words.span.store(server::PackSpan({head.page, head.offset + Footprint(length)}, tail));
    const std::uint32_t before = q.words.count.load();
    q.words.count = before > 0 ? before - 1 : 0;
    Signal(q, before > 1);
    return Outcome::kDone;
  }
  return Outcome::kBroken;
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
  switch (outcome) {
    case Outcome::kNotConnected:
      return Fail(ERROR_PIPE_NOT_CONNECTED);
    case Outcome::kBusy:
      return Fail(ERROR_BUSY);
    case Outcome::kTimedOut:
      return Fail(ERROR_TIMEOUT);
    case Outcome::kFailed:
      return FALSE;
    default:
      return Fail(ERROR_INVALID_HANDLE);
  }
}

// A wait of a call that has to fail: its time-out, or the wait's failure.
BOOL WaitFailure(DWORD result) { return result == WAIT_TIMEOUT ? Fail(ERROR_TIMEOUT) : FALSE; }

// Blocks the server grants may be taken by other writers before this one
// gets to them; past this many grants in one call something is wrong.
constexpr int kMostGrowths = 16;

}  // namespace

BOOL WriteSharedQueue(ServerObject& object, const void* data, DWORD size, DWORD milliseconds,
                      DWORD flags) {
  View q(object);
  q.milliseconds = milliseconds;
  if (size > q.settings.maxMessage) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Outcome outcome;
  for (int growths = 0;; ++growths) {
    outcome = Put(q, data, size, flags);
    if (outcome == Outcome::kFull) {
      // Full by its count of messages: 0 ms fails at once, others wait for room.
      if (milliseconds == 0) {
        return object.memory().Ended() ? Fail(ERROR_INVALID_HANDLE) : Fail(ERROR_TIMEOUT);
      }
      const DWORD result = SleepUntil(object.memory(), milliseconds, q.words.changes,
                                      q.words.waiters, [&](std::uint32_t) {
                                        outcome = Put(q, data, size, flags);
                                        return outcome != Outcome::kFull;
                                      });
      if (result != WAIT_OBJECT_0) return WaitFailure(result);
    }
    if (outcome != Outcome::kNeedBlock) break;
    if (growths == kMostGrowths) return Fail(ERROR_INVALID_HANDLE);
    if (!Grow(object)) return FALSE;
  }
  if (outcome != Outcome::kDone) return Failure(outcome);
  server::Announce(q.words.changes, q.words.waiters);
  return TRUE;
}

BOOL ReadSharedQueue(ServerObject& object, void* buffer, DWORD size, DWORD* read,
                     DWORD milliseconds, DWORD* flags) {
  View q(object);
  q.milliseconds = milliseconds;
  Taken taken;
  auto attempt = [&] {
    Outcome outcome = Take(q, buffer, size, taken);
    if (outcome == Outcome::kEmpty && !Connected(q, false)) outcome = Outcome::kNotConnected;
    return outcome;
  };
  Outcome outcome = attempt();
  if (outcome == Outcome::kEmpty) {
    if (milliseconds == 0) return WaitFailure(NothingNow(object.memory()));
    const DWORD result = SleepUntil(object.memory(), milliseconds, q.words.changes, q.words.waiters,
                                    [&](std::uint32_t) {
                                      outcome = attempt();
                                      return outcome != Outcome::kEmpty;
                                    });
    if (result != WAIT_OBJECT_0) return WaitFailure(result);
  }
  if (outcome != Outcome::kDone) return Failure(outcome);
  server::Announce(q.words.changes, q.words.waiters);
  *read = std::min(taken.length, size);
  if (flags) *flags = taken.flags;
  return taken.length > size ? Fail(ERROR_INSUFFICIENT_BUFFER) : TRUE;
}

DWORD WaitSharedQueue(ServerObject& object, DWORD milliseconds) {
  QueueSlot& queue = *object.Slot<QueueSlot>();
  if (object.kind() == ServerKind::kQueueRead) {
    return WaitEventState(object.memory(), queue.signal, false, milliseconds);
  }
  const std::uint32_t most = object.settings().maxMessages;
  auto room = [&queue, most](std::uint32_t) { return most == 0 || queue.count.load() < most; };
  if (room(0)) return WAIT_OBJECT_0;
  if (milliseconds == 0) return NothingNow(object.memory());
  return SleepUntil(object.memory(), milliseconds, queue.changes, queue.waiters, room);
}

BOOL ModifyQueueSignal(ServerObject& object, DWORD function) {
  return ModifyEventState(object.Slot<QueueSlot>()->signal, false, function);
}

}  // namespace ce::kernel
