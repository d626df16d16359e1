/*
 * Binds a ThreadState to its thread twice: a thread-local pointer for quick access, and a pthread
 * key holding a heap-allocated shared_ptr that keeps the state alive and triggers the clean-up at
 * thread exit. The two are set and cleared together. Abort usually comes from another thread and
 * reaches the target through the hooks that AbortHook registers under the state's mutex.
 */
#include "kernel/ThreadState.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "kernel/LocalObjects.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedSync.h"
#include "kernel/ThreadAbort.h"

namespace ce::kernel {
namespace {

// Plain pointers: thread_local objects with destructors would be gone
// before the thread's last layer calls (and the main thread's static
// destructors) run.
thread_local ThreadState* t_state = nullptr;
pthread_key_t g_key;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
std::atomic<std::uint64_t> g_nextHook{1};

// Pthreads calls this just for a non-null value, so a thread that has been through
// DetachThreadState is not ended twice.
void OnThreadExit(void* value) {
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(value);
  (*holder)->EndThread();
  t_state = nullptr;
  delete holder;
}

void MakeKey() { pthread_key_create(&g_key, OnThreadExit); }

}  // namespace

void AttachThreadState(std::shared_ptr<ThreadState> state) {
  pthread_once(&g_keyOnce, MakeKey);
  // Read before the move below empties `state`.
  t_state = state.get();
  pthread_setspecific(g_key, new std::shared_ptr<ThreadState>(std::move(state)));
}

void DetachThreadState() {
  pthread_once(&g_keyOnce, MakeKey);
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(pthread_getspecific(g_key));
  pthread_setspecific(g_key, nullptr);
  t_state = nullptr;
  delete holder;
}

void ForgetThreadStateInForkedChild() {
  if (t_state == nullptr) return;
  // Otherwise the child's thread exit would run EndThread on the state copied from the parent.
  pthread_setspecific(g_key, nullptr);
  t_state = nullptr;
}

ThreadState& CurrentThreadState() {
  if (!t_state) {
    auto state = std::make_shared<ThreadState>();
    state->threadId = static_cast<DWORD>(gettid());
    state->started = true;
    AttachThreadState(std::move(state));
  }
  return *t_state;
}

std::shared_ptr<ThreadState> CurrentThreadStateShared() {
  // Makes sure the key holds a value before it is dereferenced.
  CurrentThreadState();
  return *static_cast<std::shared_ptr<ThreadState>*>(pthread_getspecific(g_key));
}

ThreadState* CurrentThreadStateIfAny() { return t_state; }

void ThreadState::Abort(DWORD code) {
  // Set before the hooks run, so a thread that registers its hook too late still sees the flag
  // when it checks again.
  abortRequested = true;
  std::lock_guard lock(mutex);
  // The first code wins, even if it is 0: Abort(0) followed by Abort(7) leaves 0.
  if (!terminateCode) terminateCode = code;
  for (auto& [id, hook] : hooks) hook();
  if (link) link->Break();
  changed.notify_all();
}

void ThreadState::EndThread() {
  auto owned = std::move(ownedMutexes);
  ownedMutexes.clear();
  for (auto& mutex : owned) mutex->Abandon(this);
  AbandonSharedMutexes(*this);
  // Comes last because an owned named mutex needs its handle open with the server.
  CloseThreadLink();
}

bool ThreadAbortRequested() { return t_state && t_state->abortRequested.load(); }

AbortHook::AbortHook(std::function<void()> onAbort) : id_(g_nextHook++) {
  ThreadState& state = CurrentThreadState();
  std::lock_guard lock(state.mutex);
  state.hooks.emplace_back(id_, std::move(onAbort));
}

AbortHook::~AbortHook() {
  ThreadState& state = CurrentThreadState();
  std::lock_guard lock(state.mutex);
  // Matched by id, as std::function objects cannot be compared with each other.
  std::erase_if(state.hooks, [&](const auto& hook) { return hook.first == id_; });
}

}  // namespace ce::kernel
