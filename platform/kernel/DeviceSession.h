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
  // Maps the region and the server's mark the server handed over with its
  // hello (taking both descriptors); null when they cannot be mapped.
  static std::shared_ptr<DeviceSession> Map(std::uint64_t id, int fd, int markFd,
                                            std::uint64_t size);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  std::uint64_t id() const { return id_; }
  void* base() const { return base_; }
  template <class T>
  T* Slot(std::uint32_t slot) const {
    return server::SlotAt<T>(base_, slot);
  }

  // Whether the server of this session has ended: cheap (it reads the
  // server's mark), for every call on one of its objects.
  bool KnownEnded() const {
    return ended_.load(std::memory_order_relaxed) ||
           server::ServerMarkEnded(mark_->load(std::memory_order_relaxed));
  }
  bool Ended() { return KnownEnded(); }
  // The programs of the device, as its server lists them in its mark.
  const server::ProgramList& programs() const { return server::ProgramListIn(mark_); }
  // Marks the session ended (its process link found the server gone).
  void MarkEnded() { ended_ = true; }

 private:
  DeviceSession(std::uint64_t id, void* base, const void* mark)
      : id_(id), base_(base), mark_(static_cast<const std::atomic<std::uint32_t>*>(mark)) {}

  std::uint64_t id_;
  void* base_;
  const std::atomic<std::uint32_t>* mark_;  // read-only
  std::atomic<bool> ended_{false};
};

}  // namespace ce::kernel
