// Unnamed mutexes, semaphores and events: they belong to one process and
// live in it, built on std::mutex and std::condition_variable.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "kernel/HandleTable.h"

namespace ce::kernel {

class ThreadState;

class LocalMutex : public KernelObject, public std::enable_shared_from_this<LocalMutex> {
 public:
  const char* TypeName() const override { return "mutex"; }
  DWORD Wait(DWORD milliseconds) override;
  // Takes it for the calling thread without waiting (an initial owner).
  void TakeNow();
  BOOL Release();
  // The owning thread ended: the next waiter gets WAIT_ABANDONED.
  void Abandon(ThreadState* owner);

 private:
  bool TryTake(DWORD& result);

  std::mutex mutex_;
  std::condition_variable released_;
  ThreadState* owner_ = nullptr;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

class LocalSemaphore : public KernelObject {
 public:
  LocalSemaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}
  const char* TypeName() const override { return "semaphore"; }
  DWORD Wait(DWORD milliseconds) override;
  BOOL Release(LONG count, LPLONG previous);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  LONG count_;
  LONG maximum_;
};

class LocalEvent : public KernelObject {
 public:
  LocalEvent(bool manualReset, bool signalled) : manual_(manualReset), signalled_(signalled) {}
  const char* TypeName() const override { return "event"; }
  DWORD Wait(DWORD milliseconds) override;
  BOOL Modify(DWORD function);

 private:
  std::mutex mutex_;
  std::condition_variable set_;
  bool manual_;
  bool signalled_;
  unsigned waiters_ = 0;
  unsigned long generation_ = 0;  // a manual-reset pulse releases older waits
  unsigned pulses_ = 0;           // an auto-reset pulse releases one wait
};

}  // namespace ce::kernel
