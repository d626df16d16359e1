#include "net/BlockingCall.h"

#include <mutex>
#include <unordered_map>

namespace ce::net {
namespace {

struct ThreadState {
  bool aborted = false;
  std::shared_ptr<Abortable> current;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::thread::id, ThreadState*> threads;
};

// Never destroyed: threads may still leave their calls during exit.
Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

// One entry per thread that ever blocked in a network call, removed when
// the thread ends so that a later thread with the same id starts clean.
struct ThreadEntry {
  ThreadState state;
  ThreadEntry() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.threads[std::this_thread::get_id()] = &state;
  }
  ~ThreadEntry() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.threads.erase(std::this_thread::get_id());
  }
};

ThreadState& CurrentState() {
  thread_local ThreadEntry entry;
  return entry.state;
}

}  // namespace

BlockingScope::BlockingScope(std::shared_ptr<Abortable> target) {
  ThreadState& state = CurrentState();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (state.aborted) {
    target->Abort();
  }
  state.current = std::move(target);
}

BlockingScope::~BlockingScope() {
  ThreadState& state = CurrentState();
  Registry& registry = TheRegistry();
  std::shared_ptr<Abortable> released;
  {
    std::lock_guard lock(registry.mutex);
    released = std::move(state.current);
  }
}

bool BlockingScope::ThreadAborted() const { return CurrentThreadAborted(); }

void AbortThreadCalls(std::thread::id thread) {
  std::shared_ptr<Abortable> target;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.threads.find(thread);
    if (it == registry.threads.end()) return;
    it->second->aborted = true;
    target = it->second->current;
  }
  if (target) target->Abort();
}

bool CurrentThreadAborted() {
  ThreadState& state = CurrentState();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return state.aborted;
}

}  // namespace ce::net
