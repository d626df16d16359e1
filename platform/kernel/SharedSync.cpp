/*
 * Waits on and releases mutexes, semaphores and events through atomic words in shared memory. A
 * wait first tries to take what it wants; failing that, a zero time-out is answered by NothingNow,
 * and a longer one sleeps through LockWord or SleepUntil. WaitLimits cuts LockWord's sleep into
 * slices, so that an abort, the server's end or the deadline is noticed. Mutex ownership is
 * recorded twice: the lock word holds the thread's id, and the thread's ownedSharedMutexes holds
 * the recursion count and a reference to the object. The event functions work on a bare
 * EventState, so a queue's read signal can use them too.
 */
#include "kernel/SharedSync.h"

#include <algorithm>
#include <climits>

#include "ce/lasterror.h"
#include "ce/synch.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedLock.h"
#include "kernel/ThreadAbort.h"
#include "kernel/ThreadState.h"

namespace ce::kernel {

using server::EventState;
using server::FutexWakeAll;
using server::MutexSlot;
using server::SemaphoreSlot;

namespace {

// How long a blocked wait sleeps before it looks at what else may end it.
constexpr long kSliceNanoseconds = 100'000'000;

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Carries whole seconds out of the sum: 5 s 950,000,000 ns plus 100,000,000 ns gives 1,050,000,000
// ns, stored as 6 s 50,000,000 ns. It expects a nanosecond count that is not negative.
timespec Plus(timespec t, long long nanoseconds) {
  nanoseconds += t.tv_nsec;
  t.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
  t.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  return t;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

DWORD Failed(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// Matches by memory and slot, not by handle, so two handles to one named mutex share a recursion
// count. The pointer goes into the thread's vector and is invalid once an entry is added or
// erased.
OwnedSharedMutex* FindOwned(ThreadState& self, const ServerObject& mutex) {
  for (OwnedSharedMutex& owned : self.ownedSharedMutexes) {
    if (&owned.handle->memory() == &mutex.memory() && owned.handle->slot() == mutex.slot()) {
      return &owned;
    }
  }
  return nullptr;
}

// The lock is this thread's now: WAIT_ABANDONED when its last owner's
// thread ended without releasing it.
DWORD Owned(const std::shared_ptr<ServerObject>& mutex, Locked taken) {
  MutexSlot* slot = mutex->Slot<MutexSlot>();
  // The exchange must stand first: after a true left side || would skip it, and a mark left set
  // would make the next owner report WAIT_ABANDONED as well.
  const bool abandoned = slot->abandoned.exchange(0) != 0 || taken == Locked::kAbandoned;
  CurrentThreadState().ownedSharedMutexes.push_back(OwnedSharedMutex{mutex, 1});
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// Takes an auto-reset event's signal, or passes a manual one.
bool TakeSignal(EventState& event, bool manualReset, std::uint32_t seen) {
  // Bit 0 of the state is the signal and the bits above it count pulses. Taking an auto-reset
  // signal turns 5 into 4, which leaves the count at 2; if another thread changed the word first,
  // the exchange fails and nothing is taken.
  if (!(seen & 1)) return false;
  return manualReset || event.state.compare_exchange_strong(seen, seen & ~1u);
}

}  // namespace

DWORD NothingNow(DeviceSession& memory) {
  return memory.Ended() ? Failed(ERROR_INVALID_HANDLE) : WAIT_TIMEOUT;
}

WaitLimits::WaitLimits(DeviceSession& memory, DWORD milliseconds)
    : memory_(memory), forever_(milliseconds == INFINITE) {
  // The deadline is fixed once, so waking early does not lengthen the wait. The cast comes before
  // the multiplication because 5000 ms is already 5,000,000,000 ns, too much for 32 bits.
  if (!forever_) deadline_ = Plus(Now(), static_cast<long long>(milliseconds) * 1'000'000);
}

bool WaitLimits::NextSlice(timespec& until, DWORD& result) {
  if (ThreadAbortRequested()) {
    result = Failed(ERROR_OPERATION_ABORTED);
    return false;
  }
  // The server's end wakes nobody: a slice that ran out looks for it.
  if (sliceEnded_ && memory_.Ended()) {
    result = Failed(ERROR_INVALID_HANDLE);
    return false;
  }
  const timespec now = Now();
  if (!forever_ && !Before(now, deadline_)) {
    result = WAIT_TIMEOUT;
    return false;
  }
  // The last slice is cut at the deadline: a 250 ms wait that nobody wakes sleeps to about 100,
  // 200 and then 250 ms.
  until = Plus(now, kSliceNanoseconds);
  if (!forever_ && Before(deadline_, until)) until = deadline_;
  return true;
}

DWORD WaitSharedMutex(const std::shared_ptr<ServerObject>& mutex, DWORD milliseconds) {
  ThreadState& self = CurrentThreadState();
  // A mutex already owned has to be caught before the lock word is tried: TryLockWord takes a word
  // holding the caller's own id for an abandoned one.
  if (OwnedSharedMutex* owned = FindOwned(self, *mutex)) {
    // At the cap a further take reports a time-out at once, whatever time the caller allowed, and
    // the count stays as it is.
    if (owned->recursion == 0x7fffffff) return WAIT_TIMEOUT;
    ++owned->recursion;
    return WAIT_OBJECT_0;
  }
  std::atomic<std::uint32_t>& lock = mutex->Slot<MutexSlot>()->lock;
  const server::ProgramList& programs = mutex->memory().programs();
  Locked taken = TryLockWord(lock, self.threadId, programs);
  if (taken == Locked::kNo) {
    if (milliseconds == 0) return NothingNow(mutex->memory());
    WaitLimits limits(mutex->memory(), milliseconds);
    DWORD result = WAIT_FAILED;
    taken = LockWord(lock, self.threadId, programs, limits, result);
    if (taken == Locked::kNo) return result;
  }
  return Owned(mutex, taken);
}

void TakeNewSharedMutex(const std::shared_ptr<ServerObject>& mutex) {
  // Nobody else knows its name yet unless another program opened it in the
  // moment since it was made; then that one may have it first.
  const Locked taken = TryLockWord(mutex->Slot<MutexSlot>()->lock, CurrentThreadState().threadId,
                                   mutex->memory().programs());
  // If the other program was first, nothing is recorded and no wait follows: the caller has the
  // mutex object but does not own it.
  if (taken != Locked::kNo) Owned(mutex, taken);
}

BOOL ReleaseSharedMutex(ServerObject& mutex) {
  ThreadState& self = CurrentThreadState();
  OwnedSharedMutex* owned = FindOwned(self, mutex);
  if (!owned) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // The count starts at 1 in Owned, so a mutex taken twice stays locked after the first release.
  if (--owned->recursion > 0) return TRUE;
  // Let go unless another program wrote over the lock meanwhile: then it is
  // not this thread's to free any more.
  UnlockWord(mutex.Slot<MutexSlot>()->lock, self.threadId);
  // Dropping the entry may close its handle with the server: do it last.
  OwnedSharedMutex done = std::move(*owned);
  // The move left this entry's handle null, which is how it is found here. The reference in `done`
  // goes only on return, when the list is already consistent.
  std::erase_if(self.ownedSharedMutexes, [](const OwnedSharedMutex& o) { return !o.handle; });
  return TRUE;
}

void AbandonSharedMutexes(ThreadState& thread) {
  // Holding the entries in a local keeps each object, and so its slot, alive until every lock has
  // been let go.
  auto owned = std::move(thread.ownedSharedMutexes);
  thread.ownedSharedMutexes.clear();
  for (OwnedSharedMutex& mutex : owned) {
    MutexSlot* slot = mutex.handle->Slot<MutexSlot>();
    // The mark is set before the unlock because another thread may take the lock at once; set
    // later, it could miss that owner. One unlock is enough, however deep the recursion was.
    slot->abandoned = 1;
    UnlockWord(slot->lock, thread.threadId);
  }
}

DWORD WaitSharedSemaphore(ServerObject& semaphore, DWORD milliseconds) {
  SemaphoreSlot* slot = semaphore.Slot<SemaphoreSlot>();
  // A failed exchange reloads `seen`, so the loop ends with one unit taken or with the count at 0.
  // SleepUntil uses the same function to try again.
  auto take = [slot](std::uint32_t seen) {
    while (seen > 0) {
      if (slot->count.compare_exchange_weak(seen, seen - 1)) return true;
    }
    return false;
  };
  if (take(slot->count.load())) return WAIT_OBJECT_0;
  if (milliseconds == 0) return NothingNow(semaphore.memory());
  return SleepUntil(semaphore.memory(), milliseconds, slot->count, slot->waiters, take);
}

BOOL ReleaseSharedSemaphore(ServerObject& semaphore, LONG count, LPLONG previous) {
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SemaphoreSlot* slot = semaphore.Slot<SemaphoreSlot>();
  const std::uint64_t maximum = semaphore.settings().maximum;
  std::uint32_t seen = slot->count.load();
  do {
    // The sum is made in 64 bits so that it cannot wrap past the check. A release is all or
    // nothing: with a maximum of 5 and a count of 3, releasing 3 fails and adds none.
    if (std::uint64_t{seen} + static_cast<std::uint64_t>(count) > maximum) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
  } while (!slot->count.compare_exchange_weak(seen, seen + static_cast<std::uint32_t>(count)));
  // All sleepers are woken, even for one unit; those that find the count at 0 again have taken
  // nothing.
  if (slot->waiters.load() != 0) FutexWakeAll(slot->count);
  if (previous) *previous = static_cast<LONG>(seen);
  return TRUE;
}

DWORD WaitEventState(DeviceSession& memory, EventState& event, bool manualReset,
                     DWORD milliseconds) {
  const std::uint32_t start = event.state.load();
  if (TakeSignal(event, manualReset, start)) return WAIT_OBJECT_0;
  if (milliseconds == 0) return NothingNow(memory);
  // A pulse since the wait began releases it: every waiting thread of a
  // manual-reset event, one (the one that takes the token) of an auto-reset.
  auto take = [&event, manualReset, startPulses = start >> 1](std::uint32_t seen) {
    if (TakeSignal(event, manualReset, seen)) return true;
    // Only a difference matters, not its size. Starting from state 4, count 2, a pulse makes it 6,
    // count 3, and this wait goes on to the release below.
    if ((seen >> 1) == startPulses) return false;
    if (manualReset) return true;
    std::uint32_t tokens = event.tokens.load();
    while (tokens > 0) {
      if (event.tokens.compare_exchange_weak(tokens, tokens - 1)) return true;
    }
    return false;
  };
  return SleepUntil(memory, milliseconds, event.state, event.waiters, take);
}

BOOL ModifyEventState(EventState& event, bool manualReset, DWORD function) {
  switch (function) {
    case EVENT_SET:
      event.state.fetch_or(1);
      break;
    case EVENT_RESET:
      event.state.fetch_and(~1u);
      return TRUE;
    case EVENT_PULSE: {
      // The token is stored before the state changes, so that a waiter that sees the new pulse
      // count can find it. It is set, not added, so pulses do not pile up tokens, and with no
      // waiters none is left.
      if (!manualReset) event.tokens = event.waiters.load() != 0 ? 1 : 0;
      std::uint32_t seen = event.state.load();
      // One exchange both counts the pulse and clears the signal: 5 becomes 7 and then 6, which is
      // count 3 and not signalled.
      while (!event.state.compare_exchange_weak(seen, (seen + 2) & ~1u)) {
      }
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (event.waiters.load() != 0) FutexWakeAll(event.state);
  return TRUE;
}

DWORD WaitSharedEvent(ServerObject& object, DWORD milliseconds) {
  return WaitEventState(object.memory(), object.Slot<server::EventSlot>()->event,
                        object.settings().manualReset, milliseconds);
}

BOOL ModifySharedEvent(ServerObject& object, DWORD function) {
  // Here manualReset matters only for EVENT_PULSE, where it decides whether a token is handed out.
  return ModifyEventState(object.Slot<server::EventSlot>()->event, object.settings().manualReset,
                          function);
}

}  // namespace ce::kernel
