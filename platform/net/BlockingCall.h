// Network calls that block, and the termination of their thread.
//
// A blocking call (send, end of request, read, write) holds a BlockingScope
// while it waits. TerminateThread on its thread (cooperative, see
// kernel/ThreadAbort.h) then aborts the object the call waits on: the call
// returns at once with ERROR_OPERATION_ABORTED, and once the termination
// has returned it copies nothing more into or out of its caller's buffers.
// A thread already terminated fails every blocking call at once.
#pragma once

#include <memory>
#include <optional>

#include "kernel/ThreadAbort.h"

namespace ce::net {

class Abortable {
 public:
  virtual ~Abortable() = default;
  // Called from any thread; quick, and never waits for the blocked call.
  virtual void Abort() = 0;
};

class BlockingScope {
 public:
  explicit BlockingScope(std::shared_ptr<Abortable> target);
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  std::shared_ptr<Abortable> target_;
  std::optional<ce::kernel::AbortHook> hook_;
};

// True when the calling thread has been terminated.
bool CurrentThreadAborted();

}  // namespace ce::net
