// The device server's part in emptying the registry's log of secrets that
// were replaced or deleted (registry/RegistryStore.h): a flush still owed
// once the programs that could do it have ended or been killed is tried
// here, looked for every half second, on a thread of its own, so that the
// server's loop never waits for the disk.
#pragma once

#include <atomic>
#include <thread>

#include "server/Objects.h"

namespace ce::server {

class OwedFlush {
 public:
  OwedFlush() = default;
  ~OwedFlush();
  OwedFlush(const OwedFlush&) = delete;
  OwedFlush& operator=(const OwedFlush&) = delete;

  // Starts a try when it is time to look and a flush is owed.
  void Poll();
  // The loop's time-out in milliseconds (-1: none), shortened to the next
  // time to look.
  int Timeout(int timeout) const;
  // Before the server ends: one last try, waited for.
  void Finish();

 private:
  std::thread worker_;
  std::atomic<bool> running_{false};
  Clock::time_point next_{};
};

}  // namespace ce::server
