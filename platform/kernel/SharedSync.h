// Named mutexes, semaphores and events in the device's shared memory
// (server/SharedMemory.h): waits, releases and signals run here, on the
// objects' words, without a call to the device server.
//
// A blocked wait sleeps in slices: between them it looks whether its thread
// has been terminated (an abort also wakes it at once where it can),
// whether the server that holds the object has ended, in which case the
// wait fails with ERROR_INVALID_HANDLE instead of waiting for ever, and
// whether a mutex's holder is still there (SharedLock.h).
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ce/types.h"
#include "ce/winerror.h"
#include "kernel/DeviceSession.h"
#include "kernel/ThreadAbort.h"

namespace ce::kernel {

class ServerObject;
class ThreadState;

DWORD WaitSharedMutex(const std::shared_ptr<ServerObject>& mutex, DWORD milliseconds);
DWORD WaitSharedSemaphore(ServerObject& semaphore, DWORD milliseconds);
DWORD WaitSharedEvent(ServerObject& event, DWORD milliseconds);

// Takes a mutex this thread has just made (an initial owner).
void TakeNewSharedMutex(const std::shared_ptr<ServerObject>& mutex);
BOOL ReleaseSharedMutex(ServerObject& mutex);
BOOL ReleaseSharedSemaphore(ServerObject& semaphore, LONG count, LPLONG previous);
BOOL ModifySharedEvent(ServerObject& event, DWORD function);

// An event's state wherever it lies (an event's slot, a queue's signal).
DWORD WaitEventState(DeviceSession& memory, server::EventState& event, bool manualReset,
                     DWORD milliseconds);
BOOL ModifyEventState(server::EventState& event, bool manualReset, DWORD function);

// A wait that found nothing at once: 0 ms means a time-out, unless the
// object's server has gone (WAIT_FAILED, ERROR_INVALID_HANDLE).
DWORD NothingNow(DeviceSession& memory);

// The thread is ending: the mutexes it owns are left abandoned.
void AbandonSharedMutexes(ThreadState& thread);

// What ends a blocked wait besides its object: its time, an abort of the
// thread, the end of the server whose object it waits on.
class WaitLimits {
 public:
  WaitLimits(DeviceSession& memory, DWORD milliseconds);

  // The end of the next slice of sleep on the monotonic clock; false when
  // the wait is over, with `result` WAIT_TIMEOUT, or WAIT_FAILED and the
  // last error set.
  bool NextSlice(timespec& until, DWORD& result);
  // Tells how the last slice ended: woken, or at its end.
  void Slept(bool woken) { sliceEnded_ = !woken; }

 private:
  DeviceSession& memory_;
  bool forever_;
  timespec deadline_{};
  bool sliceEnded_ = false;
};

// Sleeps on `word` (counted in `waiters`) until `take`, given the word's
// value, succeeds or the wait ends: WAIT_OBJECT_0, WAIT_TIMEOUT or
// WAIT_FAILED. An abort of the thread wakes it at once.
template <class Take>
DWORD SleepUntil(DeviceSession& memory, DWORD milliseconds, std::atomic<std::uint32_t>& word,
                 std::atomic<std::uint32_t>& waiters, Take take) {
  WaitLimits limits(memory, milliseconds);
  AbortHook hook([&word] { server::FutexWakeAll(word); });
  waiters.fetch_add(1);
  DWORD result = WAIT_OBJECT_0;
  for (;;) {
    const std::uint32_t seen = word.load();
    if (take(seen)) break;
    timespec until;
    if (!limits.NextSlice(until, result)) break;
    limits.Slept(server::FutexWaitUntil(word, seen, until));
  }
  waiters.fetch_sub(1);
  return result;
}

}  // namespace ce::kernel
