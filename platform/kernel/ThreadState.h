// What the layer keeps about each thread: its id, priority, end and exit
// code, the abort request and hooks of TerminateThread, its server link and
// the mutexes it owns (abandoned when it ends).
//
// Threads made by CreateThread get their state before they run; any other
// thread (the main thread, a std::thread) gets one on first need. A thread
// that ends runs EndThread through its thread-specific data, so even
// threads the layer did not create close their server link when they end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ce/types.h"

namespace ce::kernel {

class ServerLink;
class LocalMutex;
class ServerObject;

// A named mutex the thread owns, through one of its handles (which stays
// open with the server while it is owned).
struct OwnedSharedMutex {
  std::shared_ptr<ServerObject> handle;
  DWORD recursion = 0;
};

class ThreadState {
 public:
  DWORD threadId = 0;
  std::atomic<bool> abortRequested{false};
  std::atomic<int> priority{3};

  // Guards what follows; the abort hooks run under it.
  std::mutex mutex;
  std::condition_variable changed;  // start, end, abort
  bool started = false;
  bool ended = false;
  DWORD exitCode = 0;
  std::optional<DWORD> terminateCode;
  ServerLink* link = nullptr;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> hooks;

  // Touched only by the thread itself.
  std::vector<std::shared_ptr<LocalMutex>> ownedMutexes;
  std::vector<OwnedSharedMutex> ownedSharedMutexes;

  // Marks the thread aborted: hooks run, its server link breaks, Sleep wakes.
  void Abort(DWORD code);
  // Runs once as the thread ends: abandons its mutexes and closes its server
  // link.
  void EndThread();
};

// The calling thread's state, made on first need.
ThreadState& CurrentThreadState();
std::shared_ptr<ThreadState> CurrentThreadStateShared();
// The calling thread's state when it has one; never makes one.
ThreadState* CurrentThreadStateIfAny();

// Makes `state` the calling thread's (the first thing a CreateThread thread
// does), and lets it go again when the thread has ended.
void AttachThreadState(std::shared_ptr<ThreadState> state);
void DetachThreadState();
// In a child made by fork: the calling thread has no state any more; the
// parent's is left behind without being freed (see AfterForkInChild).
void ForgetThreadStateInForkedChild();

}  // namespace ce::kernel
