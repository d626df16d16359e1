// CreateThread and friends, over pthreads.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "ce/lasterror.h"
#include "ce/process.h"
#include "ce/thread.h"
#include "kernel/HandleTable.h"
#include "kernel/ServerObject.h"
#include "kernel/SleepHook.h"
#include "kernel/ThreadAbort.h"
#include "kernel/ThreadState.h"

namespace ce::kernel {
namespace {

const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// The device's priorities as nice values. The host lets a program raise a
// nice value but not lower it again, so the mapping is best effort; the
// recorded priority is what the layer reports.
int NiceFor(int priority) {
  static constexpr int kNice[8] = {-10, -5, -2, 0, 5, 10, 15, 19};
  return kNice[priority];
}

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
  const char* TypeName() const override { return "thread"; }

  DWORD Wait(DWORD milliseconds) override {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->ended) return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (ThreadAbortRequested()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return WAIT_FAILED;
    }
    // An abort of the waiting thread must wake it from the other's state.
    AbortHook hook([this] {
      std::lock_guard lock(state_->mutex);
      state_->changed.notify_all();
    });
    bool ended;
    {
      std::unique_lock lock(state_->mutex);
      const auto done = [&] { return state_->ended || ThreadAbortRequested(); };
      if (milliseconds == INFINITE) {
        state_->changed.wait(lock, done);
      } else if (!state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
        return WAIT_TIMEOUT;
      }
      ended = state_->ended;
    }
    if (ended) return WAIT_OBJECT_0;
    SetLastError(ERROR_OPERATION_ABORTED);
    return WAIT_FAILED;
  }

  const std::shared_ptr<ThreadState>& state() const { return state_; }

 private:
  std::shared_ptr<ThreadState> state_;
};

struct StartBlock {
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  std::shared_ptr<ThreadState> state;
};

thread_local DWORD t_exitCode = 0;

// Ends the thread's life in the layer, whether its routine returned or it
// called ExitThread: first what the server must know (its mutexes), then the
// handle is signalled, so a waiter sees a consistent state.
struct ThreadEnd {
  std::shared_ptr<ThreadState> state;
  ~ThreadEnd() {
    state->EndThread();
    {
      std::lock_guard lock(state->mutex);
      state->exitCode = state->terminateCode.value_or(t_exitCode);
      state->ended = true;
      state->changed.notify_all();
    }
    DetachThreadState();
  }
};

void* Trampoline(void* argument) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
  auto state = block->state;
  AttachThreadState(state);
  {
    std::lock_guard lock(state->mutex);
    state->threadId = static_cast<DWORD>(gettid());
    state->started = true;
    state->changed.notify_all();
  }
  ThreadEnd end{state};
  t_exitCode = block->start(block->parameter);
  return nullptr;
}

std::shared_ptr<ThreadState> StateOf(HANDLE thread) {
  if (thread == kCurrentThread) return CurrentThreadStateShared();
  auto object = std::dynamic_pointer_cast<ThreadObject>(LookupHandle(thread));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object->state();
}

}  // namespace
}  // namespace ce::kernel

using namespace ce::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  auto* block = new StartBlock{start, parameter, state};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize) {
    std::size_t current = 0;
    pthread_attr_getstacksize(&attributes, &current);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(current, stackSize));
  }
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, Trampoline, block);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id;
  {
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->started; });
    id = state->threadId;
  }
  if (threadId) *threadId = id;
  return InsertHandle(std::make_shared<ThreadObject>(std::move(state)));
}

void ExitThread(DWORD exitCode) {
  t_exitCode = exitCode;
  // Unwinds the thread (running ThreadEnd for a CreateThread thread).
  pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto state = StateOf(thread);
  if (!state) return FALSE;
  if (state.get() == CurrentThreadStateIfAny()) {
    state->Abort(exitCode);
    ExitThread(exitCode);
  }
  state->Abort(exitCode);
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The primary thread of a started program ends with it.
  if (auto process = std::dynamic_pointer_cast<ServerObject>(LookupHandle(thread))) {
    return GetExitCodeProcess(thread, exitCode);
  }
  auto state = StateOf(thread);
  if (!state) return FALSE;
  std::lock_guard lock(state->mutex);
  *exitCode = state->ended ? state->exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto state = StateOf(thread);
  if (!state) return FALSE;
  state->priority = priority;
  std::lock_guard lock(state->mutex);
  if (!state->ended)
    setpriority(PRIO_PROCESS, static_cast<id_t>(state->threadId), NiceFor(priority));
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto state = StateOf(thread);
  return state ? state->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

namespace {
// Asked on every trace scope and lock; kept per thread so that it costs no
// system call. A forked child's thread has a new id, so the copy is dropped.
thread_local DWORD t_currentThreadId = 0;
void ForgetThreadIdInChild() { t_currentThreadId = 0; }
}  // namespace

DWORD GetCurrentThreadId() {
  if (t_currentThreadId == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);
    (void)registered;
    t_currentThreadId = static_cast<DWORD>(gettid());
  }
  return t_currentThreadId;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

namespace {
std::atomic<ce::kernel::SleepHook> g_sleepHook{nullptr};
}

void ce::kernel::SetSleepHook(SleepHook hook) { g_sleepHook.store(hook); }

void Sleep(DWORD milliseconds) {
  if (SleepHook hook = g_sleepHook.load(); hook && milliseconds != INFINITE && hook(milliseconds)) {
    return;
  }
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  ThreadState& state = CurrentThreadState();
  std::unique_lock lock(state.mutex);
  const auto aborted = [&] { return state.abortRequested.load(); };
  if (milliseconds == INFINITE) {
    state.changed.wait(lock, aborted);
  } else {
    state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), aborted);
  }
}
