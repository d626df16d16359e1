#include "server/DeviceMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace ce::server {
namespace {

void InitRobustMutex(pthread_mutex_t& mutex, int type) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, type);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void InitEventState(EventState& event, bool manualReset, bool signalled) {
  new (&event.state) std::atomic<std::uint32_t>(signalled ? 1 : 0);
  new (&event.waiters) std::atomic<std::uint32_t>(0);
  new (&event.tokens) std::atomic<std::uint32_t>(0);
  event.manualReset = manualReset ? 1 : 0;
}

}  // namespace

DeviceMemory::~DeviceMemory() {
  if (base_) munmap(base_, kDeviceMemoryBytes);
  if (fd_ >= 0) close(fd_);
}

bool DeviceMemory::Create() {
  fd_ = memfd_create("ce-device", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kDeviceMemoryBytes)) != 0) return false;
  // A program that shrank the region would make every other one fault.
  fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* base =
      mmap(nullptr, kDeviceMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd_, 0);
  if (base == MAP_FAILED) return false;
  base_ = base;
  DeviceHeader* header = HeaderAt(base_);
  header->magic = kDeviceMagic;
  InitRobustMutex(header->alive, PTHREAD_MUTEX_NORMAL);
  new (&header->ended) std::atomic<std::uint32_t>(0);
  return pthread_mutex_lock(&header->alive) == 0;
}

std::uint32_t DeviceMemory::AllocateSlot() {
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else if (nextSlot_ < kSlotCount) {
    slot = nextSlot_++;
  } else {
    return 0;
  }
  std::memset(At<char>(slot), 0, kSlotBytes);
  return slot;
}

void DeviceMemory::FreeSlot(std::uint32_t slot) {
  if (slot != 0) freeSlots_.push_back(slot);
}

std::optional<std::uint32_t> DeviceMemory::AllocateBlock(std::uint32_t pages) {
  auto& free = freeBlocks_[pages];
  if (!free.empty()) {
    const std::uint32_t page = free.back();
    free.pop_back();
    return page;
  }
  if (pages > kHeapPages - nextPage_) return std::nullopt;
  const std::uint32_t page = nextPage_;
  nextPage_ += pages;
  return page;
}

void DeviceMemory::FreeBlock(std::uint32_t page, std::uint32_t pages) {
  fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(kHeapOffset + std::size_t{page} * kPageBytes),
            static_cast<off_t>(std::size_t{pages} * kPageBytes));
  freeBlocks_[pages].push_back(page);
}

void DeviceMemory::InitMutex(std::uint32_t slot) {
  auto* mutex = At<MutexSlot>(slot);
  InitRobustMutex(mutex->lock, PTHREAD_MUTEX_ERRORCHECK);
  new (&mutex->abandoned) std::atomic<std::uint32_t>(0);
}

void DeviceMemory::InitSemaphore(std::uint32_t slot, std::int32_t count, std::int32_t maximum) {
  auto* semaphore = At<SemaphoreSlot>(slot);
  new (&semaphore->count) std::atomic<std::uint32_t>(static_cast<std::uint32_t>(count));
  semaphore->maximum = static_cast<std::uint32_t>(maximum);
  new (&semaphore->waiters) std::atomic<std::uint32_t>(0);
}

void DeviceMemory::InitEvent(std::uint32_t slot, bool manualReset, bool signalled) {
  InitEventState(At<EventSlot>(slot)->event, manualReset, signalled);
}

void DeviceMemory::InitQueue(std::uint32_t slot, std::uint32_t flags, std::uint32_t maxMessages,
                             std::uint32_t maxMessage, std::uint32_t firstBlock) {
  auto* queue = At<QueueSlot>(slot);
  InitRobustMutex(queue->guard, PTHREAD_MUTEX_NORMAL);
  NextBlockOf(base_, firstBlock).store(0);
  const Position start{firstBlock, kBlockHeaderBytes};
  new (&queue->span) std::atomic<std::uint64_t>(PackSpan(start, start));
  for (auto* word : {&queue->changes, &queue->waiters, &queue->count, &queue->peak, &queue->spare,
                     &queue->readers, &queue->writers}) {
    new (word) std::atomic<std::uint32_t>(0);
  }
  queue->flags = flags;
  queue->maxMessages = maxMessages;
  queue->maxMessage = maxMessage;
  queue->blockPages = BlockPagesFor(maxMessage);
  InitEventState(queue->signal, false, false);
}

}  // namespace ce::server
