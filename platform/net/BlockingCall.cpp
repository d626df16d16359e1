#include "net/BlockingCall.h"

namespace ce::net {

BlockingScope::BlockingScope(std::shared_ptr<Abortable> target) : target_(std::move(target)) {
  // The hook holds a plain pointer: it is destroyed, and waits for a running
  // callback, before target_ lets go of the object.
  Abortable* raw = target_.get();
  hook_.emplace([raw] { raw->Abort(); });
  // A termination before the hook existed does not call it.
  if (ce::kernel::ThreadAbortRequested()) raw->Abort();
}

bool CurrentThreadAborted() { return ce::kernel::ThreadAbortRequested(); }

}  // namespace ce::net
