// The server's side of the device's shared memory (SharedMemory.h): it
// makes the region and the server's mark, and gives out and takes back
// object slots and heap blocks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "server/SharedMemory.h"

namespace ce::server {

class DeviceMemory {
 public:
  DeviceMemory() = default;
  ~DeviceMemory();
  DeviceMemory(const DeviceMemory&) = delete;
  DeviceMemory& operator=(const DeviceMemory&) = delete;

  // Makes the region and the mark, whose lock the calling thread takes: it
  // must live as long as the server. False when it cannot.
  bool Create();
  int fd() const { return fd_; }
  int markFd() const { return markFd_; }
  void* base() const { return base_; }

  // The list of the device's programs in the mark (SharedMemory.h): a
  // program is listed before it is handed the region, and struck off once
  // it has ended. Listing a listed program again changes nothing.
  void ListProgram(pid_t pid);
  void StrikeProgram(pid_t pid);
  const ProgramList& programs() const { return ProgramListIn(mark_); }

  // A zeroed slot, or 0 when every slot is taken.
  std::uint32_t AllocateSlot();
  void FreeSlot(std::uint32_t slot);
  template <class T>
  T* At(std::uint32_t slot) const {
    return SlotAt<T>(base_, slot);
  }

  // The first page of a free block of `pages` pages, given to the queue in
  // `slot`, or nothing.
  std::optional<std::uint32_t> AllocateBlock(std::uint32_t pages, std::uint32_t slot);
  // Gives a block back; its memory is returned to the host.
  void FreeBlock(std::uint32_t page, std::uint32_t pages);

  // Initialisations of a fresh slot for each kind of object.
  void InitMutex(std::uint32_t slot);
  void InitSemaphore(std::uint32_t slot, std::int32_t count);
  void InitEvent(std::uint32_t slot, bool signalled);
  void InitQueue(std::uint32_t slot, std::uint32_t firstBlock);

 private:
  int fd_ = -1;
  void* base_ = nullptr;
  int markFd_ = -1;
  void* mark_ = nullptr;
  ProgramList* programs_ = nullptr;  // in the mark, written only here
  std::vector<pid_t> unlisted_;      // programs the list had no room for
  std::vector<std::uint32_t> freeSlots_;
  std::uint32_t nextSlot_ = 1;
  std::map<std::uint32_t, std::vector<std::uint32_t>> freeBlocks_;  // by size in pages
  std::uint32_t nextPage_ = 1;
};

}  // namespace ce::server
