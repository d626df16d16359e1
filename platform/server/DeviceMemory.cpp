/*
 * Creates two sealed memory files, the region for objects and messages and the server's mark, and
 * manages what is handed out of the region. Slots and heap blocks come from free lists first and
 * from unused space after that; their numbers start at 1, which leaves 0 to mean none. Create must
 * succeed before anything is allocated. The free lists and the list of waiting programs have no
 * lock, so calls must come from one thread at a time.
 */
#include "server/DeviceMemory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ce::server {
namespace {

// Placement new starts the atomics' lifetime in raw shared memory, where no constructor has run.
void InitEventState(EventState& event, bool signalled) {
  new (&event.state) std::atomic<std::uint32_t>(signalled ? 1 : 0);
  new (&event.waiters) std::atomic<std::uint32_t>(0);
  new (&event.tokens) std::atomic<std::uint32_t>(0);
}

// The mutex sits at the start of the mark and must end before the program list begins.
static_assert(sizeof(pthread_mutex_t) <= kProgramListOffset);

}  // namespace

DeviceMemory::~DeviceMemory() {
  if (base_) munmap(base_, kDeviceMemoryBytes);
  if (fd_ >= 0) close(fd_);
  // The mark stays mapped and locked: it must be marked only when the
  // server ends.
}

bool DeviceMemory::Create() {
  fd_ = memfd_create("ce-device", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // The size is set before sealing, because F_SEAL_GROW would refuse it afterwards.
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(kDeviceMemoryBytes)) != 0) return false;
  // A program that shrank the region would make every other one fault.
  fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* base =
      mmap(nullptr, kDeviceMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd_, 0);
  if (base == MAP_FAILED) return false;
  base_ = base;
  HeaderAt(base_)->magic = kDeviceMagic;

  markFd_ = memfd_create("ce-device-server", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (markFd_ < 0 || ftruncate(markFd_, static_cast<off_t>(kServerMarkBytes)) != 0) return false;
  // This writable mapping has to exist before the seals: F_SEAL_FUTURE_WRITE spares it but refuses
  // later ones.
  void* mark = mmap(nullptr, kServerMarkBytes, PROT_READ | PROT_WRITE, MAP_SHARED, markFd_, 0);
  if (mark == MAP_FAILED) return false;
  mark_ = mark;
  auto* alive = static_cast<pthread_mutex_t*>(mark_);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  // Robust, so that the kernel marks the mutex when the thread holding it ends, even by a kill.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(alive, &attributes);
  pthread_mutexattr_destroy(&attributes);
  programs_ = reinterpret_cast<ProgramList*>(static_cast<char*>(mark_) + kProgramListOffset);
  // The server's own thread takes a queue's guard to mend it.
  ListProgram(getpid());
  // Sealed once locked: nobody maps it writable any more.
  return pthread_mutex_lock(alive) == 0 &&
         fcntl(markFd_, F_ADD_SEALS,
               F_SEAL_FUTURE_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
}

void DeviceMemory::ListProgram(pid_t pid) {
  if (!programs_ || pid <= 0 ||
      std::find(unlisted_.begin(), unlisted_.end(), pid) != unlisted_.end()) {
    return;
  }
  const auto id = static_cast<std::uint32_t>(pid);
  const std::uint32_t end = programs_->end.load();
  // While free equals end, no gap has been found. The scan goes on past a gap because the pid may
  // be listed further on. With 10, 0, 12 listed, 14 takes index 1 and end stays 3.
  std::uint32_t free = end;
  for (std::uint32_t i = 0; i < end; ++i) {
    const std::uint32_t listed = programs_->pids[i].load();
    if (listed == id) return;
    if (listed == 0 && free == end) free = i;
  }
  if (free == kProgramListRoom) {
    unlisted_.push_back(pid);
    programs_->unlisted = static_cast<std::uint32_t>(unlisted_.size());
    return;
  }
  // The entry first, then the end that takes it in.
  programs_->pids[free] = id;
  if (free == end) programs_->end = end + 1;
}

void DeviceMemory::StrikeProgram(pid_t pid) {
  if (!programs_) return;
  // A program still waiting for room has no entry in the mark, so there is nothing else to strike.
  if (std::erase(unlisted_, pid) != 0) {
    programs_->unlisted = static_cast<std::uint32_t>(unlisted_.size());
    return;
  }
  const auto id = static_cast<std::uint32_t>(pid);
  std::uint32_t end = programs_->end.load();
  for (std::uint32_t i = 0; i < end; ++i) {
    if (programs_->pids[i].load() == id) {
      programs_->pids[i] = 0;
      break;
    }
  }
  while (end > 0 && programs_->pids[end - 1].load() == 0) --end;
  // Gaps at the tail are trimmed: striking 12 from 10, 0, 12 takes end from 3 to 1.
  programs_->end = end;
  // A waiting program takes the room; the list can tell again once none waits.
  if (!unlisted_.empty()) {
    const pid_t waiting = unlisted_.back();
    // Popped first, since ListProgram ignores a pid that is in unlisted_; without room it puts the
    // pid back.
    unlisted_.pop_back();
    ListProgram(waiting);
    programs_->unlisted = static_cast<std::uint32_t>(unlisted_.size());
  }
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
  // A reused slot still holds the words of its former object.
  std::memset(At<char>(slot), 0, kSlotBytes);
  return slot;
}

void DeviceMemory::FreeSlot(std::uint32_t slot) {
  if (slot != 0) freeSlots_.push_back(slot);
}

std::optional<std::uint32_t> DeviceMemory::AllocateBlock(std::uint32_t pages, std::uint32_t slot) {
  // Lists are by exact size; blocks are neither split nor joined, so a free block of 4 pages does
  // not serve a request for 2.
  auto& free = freeBlocks_[pages];
  std::uint32_t page = 0;
  if (!free.empty()) {
    page = free.back();
    free.pop_back();
  } else if (pages <= kHeapPages - nextPage_) {
    page = nextPage_;
    nextPage_ += pages;
  } else {
    return std::nullopt;
  }
  NextBlockOf(base_, page).store(0);
  OwnerOfBlock(base_, page).store(slot);
  return page;
}

void DeviceMemory::FreeBlock(std::uint32_t page, std::uint32_t pages) {
  // The hole leaves the sealed size alone, and its pages read as zero when next used. The page
  // count must be the one the block was allocated with, or it lands in the wrong list.
  fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            static_cast<off_t>(kHeapOffset + std::size_t{page} * kPageBytes),
            static_cast<off_t>(std::size_t{pages} * kPageBytes));
  freeBlocks_[pages].push_back(page);
}

void DeviceMemory::InitMutex(std::uint32_t slot) {
  auto* mutex = At<MutexSlot>(slot);
  new (&mutex->lock) std::atomic<std::uint32_t>(0);
  new (&mutex->abandoned) std::atomic<std::uint32_t>(0);
}

void DeviceMemory::InitSemaphore(std::uint32_t slot, std::int32_t count) {
  auto* semaphore = At<SemaphoreSlot>(slot);
  new (&semaphore->count) std::atomic<std::uint32_t>(static_cast<std::uint32_t>(count));
  new (&semaphore->waiters) std::atomic<std::uint32_t>(0);
}

void DeviceMemory::InitEvent(std::uint32_t slot, bool signalled) {
  InitEventState(At<EventSlot>(slot)->event, signalled);
}

void DeviceMemory::InitQueue(std::uint32_t slot, std::uint32_t firstBlock) {
  auto* queue = At<QueueSlot>(slot);
  new (&queue->guard) std::atomic<std::uint32_t>(0);
  // Both ends start at the same place, just after the first block's header, which makes the queue
  // empty.
  const Position start{firstBlock, kBlockHeaderBytes};
  new (&queue->span) std::atomic<std::uint64_t>(PackSpan(start, start));
  for (auto* word : {&queue->changes, &queue->waiters, &queue->count, &queue->peak, &queue->spare,
                     &queue->readers, &queue->writers}) {
    new (word) std::atomic<std::uint32_t>(0);
  }
  InitEventState(queue->signal, false);
}

}  // namespace ce::server
