/*
 * Implements waiting and releasing for in-process mutexes, semaphores and events. Each Wait hands
 * a try-take function to one shared loop, which runs it under the object's mutex and sleeps on its
 * condition variable between tries. Code that makes an object available changes its state under
 * the same mutex and wakes all sleepers, who then try again. An owned mutex is also listed in its
 * owner's thread state, so the two records must change together.
 */
#include "kernel/LocalObjects.h"

#include <algorithm>
#include <chrono>

#include "ce/lasterror.h"
#include "ce/synch.h"
#include "kernel/ThreadAbort.h"
#include "kernel/ThreadState.h"

namespace ce::kernel {
namespace {

// The shared shape of every in-process wait: try, and unless the time is 0
// keep trying as the object changes, until granted, timed out or aborted.
template <class TryTake>
DWORD WaitOn(std::mutex& mutex, std::condition_variable& changed, DWORD milliseconds,
             TryTake tryTake) {
  DWORD result = WAIT_TIMEOUT;
  {
    // This try comes before the abort check, so an object that is free is granted even to a thread
    // asked to abort.
    std::lock_guard lock(mutex);
    if (tryTake(result)) return result;
  }
  if (milliseconds == 0) return WAIT_TIMEOUT;
  if (ThreadAbortRequested()) {
    SetLastError(ERROR_OPERATION_ABORTED);
    return WAIT_FAILED;
  }
  // One fixed end time, so wakeups that grant nothing do not lengthen the wait. Not used for
  // INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Takes the mutex so that the notification cannot fall between the abort check below and the
  // sleep, where it would be lost. The hook is declared before the lock, so on return the mutex is
  // released before the hook is destroyed.
  AbortHook hook([&] {
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  for (;;) {
    if (tryTake(result)) return result;
    if (ThreadAbortRequested()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return WAIT_FAILED;
    }
    if (milliseconds == INFINITE) {
      changed.wait(lock);
    } else if (changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      return tryTake(result) ? result : WAIT_TIMEOUT;
    }
  }
}

}  // namespace

// The caller must hold mutex_. The result is written only when the mutex is taken.
bool LocalMutex::TryTake(DWORD& result) {
  ThreadState& self = CurrentThreadState();
  if (owner_ == &self) {
    ++recursion_;
    result = WAIT_OBJECT_0;
    return true;
  }
  if (owner_) return false;
  // Abandonment is reported once, to the next owner, and then cleared.
  result = abandoned_ ? WAIT_ABANDONED : WAIT_OBJECT_0;
  abandoned_ = false;
  owner_ = &self;
  recursion_ = 1;
  // This reference keeps the mutex alive while it is owned, even if its handles are closed.
  self.ownedMutexes.push_back(shared_from_this());
  return true;
}

DWORD LocalMutex::Wait(DWORD milliseconds) {
  return WaitOn(mutex_, released_, milliseconds, [this](DWORD& r) { return TryTake(r); });
}

void LocalMutex::TakeNow() {
  std::lock_guard lock(mutex_);
  DWORD ignored;
  TryTake(ignored);
}

BOOL LocalMutex::Release() {
  ThreadState& self = CurrentThreadState();
  // The owner list's reference may be the last one; held here, it keeps the mutex alive past the
  // unlock and the erase.
  std::shared_ptr<LocalMutex> keep;
  {
    std::lock_guard lock(mutex_);
    if (owner_ != &self) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--recursion_ > 0) return TRUE;
    owner_ = nullptr;
    released_.notify_all();
  }
  auto& owned = self.ownedMutexes;
  auto it = std::find(owned.begin(), owned.end(), shared_from_this());
  if (it != owned.end()) {
    keep = std::move(*it);
    owned.erase(it);
  }
  return TRUE;
}

void LocalMutex::Abandon(ThreadState* owner) {
  std::lock_guard lock(mutex_);
  if (owner_ != owner) return;
  owner_ = nullptr;
  recursion_ = 0;
  abandoned_ = true;
  released_.notify_all();
}

DWORD LocalSemaphore::Wait(DWORD milliseconds) {
  return WaitOn(mutex_, released_, milliseconds, [this](DWORD& r) {
    if (count_ <= 0) return false;
    --count_;
    r = WAIT_OBJECT_0;
    return true;
  });
}

BOOL LocalSemaphore::Release(LONG count, LPLONG previous) {
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(mutex_);
  // Widened so the sum cannot overflow. With a count of 3 and a maximum of 4, releasing 2 gives 5
  // and fails with nothing changed.
  if (static_cast<long long>(count_) + count > maximum_) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previous) *previous = count_;
  count_ += count;
  released_.notify_all();
  return TRUE;
}

DWORD LocalEvent::Wait(DWORD milliseconds) {
  unsigned long generation = 0;
  bool counted = false;
  const DWORD result = WaitOn(mutex_, set_, milliseconds, [&](DWORD& r) {
    // The first try registers the thread as a waiter and notes the generation, so a later pulse
    // reaches it although the event is clear again. If a manual-reset pulse raises generation_
    // from 4 to 5, waits that noted 4 are released, while a wait begun afterwards notes 5 and
    // sleeps.
    if (!counted) {
      generation = generation_;
      ++waiters_;
      counted = true;
    }
    bool take = false;
    if (signalled_) {
      if (!manual_) signalled_ = false;
      take = true;
    } else if (manual_ ? generation_ != generation : pulses_ > 0) {
      if (!manual_) --pulses_;
      take = true;
    }
    if (take) {
      --waiters_;
      counted = false;
      r = WAIT_OBJECT_0;
    }
    return take;
  });
  // Still counted after a timeout or an abort; left so, later pulses would be meant for a thread
  // that has gone.
  if (counted) {
    std::lock_guard lock(mutex_);
    --waiters_;
  }
  return result;
}

BOOL LocalEvent::Modify(DWORD function) {
  std::lock_guard lock(mutex_);
  switch (function) {
    case EVENT_SET:
      signalled_ = true;
      set_.notify_all();
      return TRUE;
    case EVENT_RESET:
      signalled_ = false;
      return TRUE;
    case EVENT_PULSE:
      // Releases the threads waiting now (one of them for an auto-reset
      // event) and leaves the event clear.
      signalled_ = false;
      // With nobody waiting, a pulse leaves no trace for later waits.
      if (waiters_ > 0) {
        if (manual_) {
          ++generation_;
        } else {
          pulses_ = 1;
        }
        set_.notify_all();
      }
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

}  // namespace ce::kernel
