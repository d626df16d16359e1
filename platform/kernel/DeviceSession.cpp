#include "kernel/DeviceSession.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace ce::kernel {

std::shared_ptr<DeviceSession> DeviceSession::Map(std::uint64_t id, int fd, std::uint64_t size) {
  if (fd < 0) return nullptr;
  void* base = size == server::kDeviceMemoryBytes
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0)
                   : MAP_FAILED;
  close(fd);
  if (base == MAP_FAILED) return nullptr;
  if (server::HeaderAt(base)->magic != server::kDeviceMagic) {
    munmap(base, size);
    return nullptr;
  }
  return std::shared_ptr<DeviceSession>(new DeviceSession(id, base));
}

DeviceSession::~DeviceSession() { munmap(base_, server::kDeviceMemoryBytes); }

bool DeviceSession::Ended() {
  if (KnownEnded()) return true;
  server::DeviceHeader* header = server::HeaderAt(base_);
  const int result = pthread_mutex_trylock(&header->alive);
  if (result == EBUSY) return false;
  // Ours now, from a dead server: let it go at once (never keep a robust
  // mutex of a region that may be unmapped), and tell the others.
  if (result == 0 || result == EOWNERDEAD) pthread_mutex_unlock(&header->alive);
  header->ended = 1;
  ended_ = true;
  return true;
}

}  // namespace ce::kernel
