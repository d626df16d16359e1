/*
 * Maps a device's shared memory and its server's mark into this process, and unmaps both when the
 * session object goes. A session exists only with both mappings in place.
 */
#include "kernel/DeviceSession.h"

#include <sys/mman.h>
#include <unistd.h>

namespace ce::kernel {

std::shared_ptr<DeviceSession> DeviceSession::Map(std::uint64_t id, int fd, int markFd,
                                                  std::uint64_t size) {
  void* base = fd >= 0 && size == server::kDeviceMemoryBytes
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0)
                   : MAP_FAILED;
  void* mark = markFd >= 0
                   ? mmap(nullptr, server::kServerMarkBytes, PROT_READ, MAP_SHARED, markFd, 0)
                   : MAP_FAILED;
  // A mapping outlives its descriptor, so both are closed on success and failure alike; the caller
  // must not use them afterwards.
  if (fd >= 0) close(fd);
  if (markFd >= 0) close(markFd);
  if (base == MAP_FAILED || mark == MAP_FAILED) {
    if (base != MAP_FAILED) munmap(base, size);
    if (mark != MAP_FAILED) munmap(mark, server::kServerMarkBytes);
    return nullptr;
  }
  return std::shared_ptr<DeviceSession>(new DeviceSession(id, base, mark));
}

DeviceSession::~DeviceSession() {
  munmap(base_, server::kDeviceMemoryBytes);
  munmap(const_cast<std::atomic<std::uint32_t>*>(mark_), server::kServerMarkBytes);
}

}  // namespace ce::kernel
