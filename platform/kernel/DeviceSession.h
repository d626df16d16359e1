// A program's view of its device's shared memory (server/SharedMemory.h):
// mapped when the process link says hello, for as long as that server
// session lasts and anything of this program still uses an object in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "server/SharedMemory.h"

namespace ce::kernel {

class DeviceSession {
 public:
  // Maps the region the server handed over with its hello; null when it
  // cannot be mapped or is not a device's region. Takes `fd`.
  static std::shared_ptr<DeviceSession> Map(std::uint64_t id, int fd, std::uint64_t size);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  std::uint64_t id() const { return id_; }
  void* base() const { return base_; }
  template <class T>
  T* Slot(std::uint32_t slot) const {
    return server::SlotAt<T>(base_, slot);
  }

  // Whether the server of this session is known to have ended: cheap, for
  // every call on one of its objects.
  bool KnownEnded() const {
    return ended_.load(std::memory_order_relaxed) ||
           server::HeaderAt(base_)->ended.load(std::memory_order_relaxed) != 0;
  }
  // Finds out whether the server has ended (its alive mutex was left by a
  // dead owner): for waits that have slept a while and calls that found
  // nothing.
  bool Ended();
  // Marks the session ended (its process link found the server gone).
  void MarkEnded() { ended_ = true; }

 private:
  DeviceSession(std::uint64_t id, void* base) : id_(id), base_(base) {}

  std::uint64_t id_;
  void* base_;
  std::atomic<bool> ended_{false};
};

}  // namespace ce::kernel
