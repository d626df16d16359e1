// Aborting the network calls a thread is blocked in.
//
// A blocking WinInet call (send, end of request, read, write) marks its
// thread as blocked in one abortable object for as long as it waits.
// Terminating that thread from another one aborts the call: it returns at
// once with a failure, and it never touches its caller's memory after the
// abort has returned. Once a thread was aborted, every later blocking call
// of that thread fails at once, since the thread is on its way out.
#pragma once

#include <memory>
#include <thread>

namespace ce::net {

class Abortable {
 public:
  virtual ~Abortable() = default;
  // Called from any thread; must not wait for the blocked call.
  virtual void Abort() = 0;
};

// Registers the calling thread as blocked in `target` for the scope's life.
class BlockingScope {
 public:
  explicit BlockingScope(std::shared_ptr<Abortable> target);
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

  // True when the thread was aborted before or during the scope.
  bool ThreadAborted() const;
};

// Aborts the call `thread` is blocked in, if any, and every later one.
// Returns once no aborted call can write to its caller's memory any more.
void AbortThreadCalls(std::thread::id thread);

// True when the calling thread was aborted.
bool CurrentThreadAborted();

}  // namespace ce::net
