// Cooperative thread termination, for the layer's blocking calls.
//
// TerminateThread never stops a thread from outside. It marks the thread
// aborted, runs the abort hooks the thread has registered, and breaks the
// thread's link to the device server (so a call blocked there returns).
// Every blocking call of the layer must then return at once with a failure
// and the last error ERROR_OPERATION_ABORTED, and the thread runs to its
// end, where the named mutexes it owns are left abandoned:
//
//   - before blocking, check ThreadAbortRequested();
//   - while blocked, hold an AbortHook whose callback wakes the call (close
//     or shut down a socket, notify a condition variable, write an eventfd);
//   - after constructing the hook, check ThreadAbortRequested() again: an
//     abort that came before the hook existed does not call it.
//
// The hook runs on the terminating thread, under a lock of the target's
// thread state: it must be quick and must not wait for the target thread.
// The hook's destructor waits for a running callback to finish, so destroy
// it only after releasing any lock the callback takes.
#pragma once

#include <cstdint>
#include <functional>

namespace ce::kernel {

// True once TerminateThread has been called on the calling thread.
bool ThreadAbortRequested();

class AbortHook {
 public:
  explicit AbortHook(std::function<void()> onAbort);
  ~AbortHook();
  AbortHook(const AbortHook&) = delete;
  AbortHook& operator=(const AbortHook&) = delete;

 private:
  std::uint64_t id_;
};

}  // namespace ce::kernel
