// The device's shared memory: one region the device server makes and hands
// to every program of the device with the answer to its process link's
// hello (a memory file descriptor). The server keeps names, handles and
// lifetimes; the objects' state lives here, so that waits, releases and
// queue reads and writes run in the programs themselves, on lock words
// with futex waits and wakes.
//
//   page 0              DeviceHeader
//   slots               one 128-byte slot per object (slot 0 unused)
//   heap                4 KB pages; queues keep their messages in blocks of
//                       whole pages taken from it (page 0 unused)
//
// What a program that is killed half-way leaves behind must not stop the
// others: a mutex is a robust one (the kernel marks it when its owner's
// thread ends), semaphores and events are single words changed atomically,
// and a queue changes under a robust guard whose every change is published
// by one store, so that the next holder can tell a dead holder's half-made
// change from the state before it.
#pragma once

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace ce::server {

inline constexpr std::size_t kPageBytes = 4096;
inline constexpr std::uint32_t kSlotBytes = 128;
inline constexpr std::uint32_t kSlotCount = 64 * 1024;
inline constexpr std::uint32_t kHeapPages = 64 * 1024;  // 256 MB
inline constexpr std::size_t kSlotsOffset = kPageBytes;
inline constexpr std::size_t kHeapOffset = kSlotsOffset + std::size_t{kSlotCount} * kSlotBytes;
inline constexpr std::size_t kDeviceMemoryBytes =
    kHeapOffset + std::size_t{kHeapPages} * kPageBytes;
inline constexpr std::uint32_t kDeviceMagic = 0x4d564431;  // "MVD1"

struct DeviceHeader {
  std::uint32_t magic;
  // Locked by the server for its whole life and never released: a robust
  // mutex, so that the kernel marks it when the server ends, however it
  // ends. Programs try it to learn whether their objects still have a server.
  pthread_mutex_t alive;
  std::atomic<std::uint32_t> ended;  // set by the first program that finds it so
};

struct MutexSlot {
  pthread_mutex_t lock;  // robust, error checking, shared between processes
  // Set by a thread that ends owning the mutex, just before it lets go: the
  // next owner gets WAIT_ABANDONED as when the kernel marks a dead owner.
  std::atomic<std::uint32_t> abandoned;
};

struct SemaphoreSlot {
  std::atomic<std::uint32_t> count;  // the futex word
  std::uint32_t maximum;
  std::atomic<std::uint32_t> waiters;
};

// An event's state word (the futex word): bit 0 is set while signalled, the
// bits above count pulses. A wait that began before a pulse is released by
// it; an auto-reset pulse releases one such wait, through its token.
struct EventState {
  std::atomic<std::uint32_t> state;
  std::atomic<std::uint32_t> waiters;
  std::atomic<std::uint32_t> tokens;
  std::uint32_t manualReset;
};

struct EventSlot {
  EventState event;
};

// A message queue. Its messages lie in a chain of blocks from the heap,
// from the head position to the tail position; each block begins with the
// page of the next one. A message is a BlockMessage header and its bytes,
// padded to 8; a block ends at its end or at a header of kEndOfBlock. Blocks
// the queue has and does not use wait on the `spare` stack: the server
// pushes the blocks it grants there, readers push the blocks they leave.
struct QueueSlot {
  pthread_mutex_t guard;  // robust: held while messages are put or taken
  // The head position in the low half, the tail position in the high half:
  // each change of the queue is published by one store of both.
  std::atomic<std::uint64_t> span;
  std::atomic<std::uint32_t> changes;  // the futex word: bumped on every change
  std::atomic<std::uint32_t> waiters;  // threads asleep on `changes`
  std::atomic<std::uint32_t> count;    // messages (counted again after a dead holder)
  std::atomic<std::uint32_t> peak;
  std::atomic<std::uint32_t> spare;    // first page of the top spare block, 0 if none
  std::atomic<std::uint32_t> readers;  // kept by the server
  std::atomic<std::uint32_t> writers;
  std::uint32_t flags;
  std::uint32_t maxMessages;
  std::uint32_t maxMessage;
  std::uint32_t blockPages;
  EventState signal;  // the read handles' signal, auto reset
};

static_assert(sizeof(MutexSlot) <= kSlotBytes && sizeof(SemaphoreSlot) <= kSlotBytes &&
              sizeof(EventSlot) <= kSlotBytes && sizeof(QueueSlot) <= kSlotBytes);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

struct BlockMessage {
  std::uint32_t length;
  std::uint32_t flags;
};
inline constexpr std::uint32_t kEndOfBlock = 0xffffffff;
inline constexpr std::uint32_t kBlockHeaderBytes = 8;  // the next block's page, and padding

inline std::uint32_t Padded(std::uint32_t bytes) { return (bytes + 7) & ~7u; }

// The pages of one block of a queue whose messages hold up to `maxMessage`
// bytes: room for one message at least.
inline std::uint32_t BlockPagesFor(std::uint32_t maxMessage) {
  const std::size_t bytes = kBlockHeaderBytes + sizeof(BlockMessage) + Padded(maxMessage);
  return static_cast<std::uint32_t>((bytes + kPageBytes - 1) / kPageBytes);
}

// A position: the block's first page and an offset in it (a multiple of 8).
struct Position {
  std::uint32_t page = 0;
  std::uint32_t offset = 0;
  bool operator==(const Position&) const = default;
};
inline std::uint32_t Pack(Position p) { return p.page << 14 | p.offset >> 3; }
inline Position Unpack(std::uint32_t packed) { return {packed >> 14, (packed & 0x3fff) << 3}; }
inline std::uint64_t PackSpan(Position head, Position tail) {
  return std::uint64_t{Pack(tail)} << 32 | Pack(head);
}
inline Position SpanHead(std::uint64_t span) { return Unpack(static_cast<std::uint32_t>(span)); }
inline Position SpanTail(std::uint64_t span) {
  return Unpack(static_cast<std::uint32_t>(span >> 32));
}

// Views of the region at `base`.
inline DeviceHeader* HeaderAt(void* base) { return static_cast<DeviceHeader*>(base); }
template <class T>
T* SlotAt(void* base, std::uint32_t slot) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + kSlotsOffset +
                              std::size_t{slot} * kSlotBytes);
}
inline char* PageAt(void* base, std::uint32_t page) {
  return static_cast<char*>(base) + kHeapOffset + std::size_t{page} * kPageBytes;
}
inline std::atomic<std::uint32_t>& NextBlockOf(void* base, std::uint32_t page) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(PageAt(base, page));
}
// Whether a block of `pages` pages may start at `page`.
inline bool ValidBlock(std::uint32_t page, std::uint32_t pages) {
  return page != 0 && page < kHeapPages && pages <= kHeapPages - page;
}

// Pushes a block on a queue's spare stack (the server and the guard's
// holder push; only the guard's holder pops).
inline void PushSpare(void* base, QueueSlot& queue, std::uint32_t page) {
  std::uint32_t top = queue.spare.load();
  do {
    NextBlockOf(base, page).store(top);
  } while (!queue.spare.compare_exchange_weak(top, page));
}

// Futex calls on words of the shared region (never private: other
// processes wait on them too).
inline void FutexWakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
          0);
}

// Sleeps while `word` holds `expected`, until woken or the monotonic clock
// reaches `until`. False when it returned because the time came.
inline bool FutexWaitUntil(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                           const timespec& until) {
  const long result = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET,
                              expected, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
  return !(result != 0 && errno == ETIMEDOUT);
}

// Bumps a change counter and wakes whoever sleeps on it.
inline void Announce(std::atomic<std::uint32_t>& changes, std::atomic<std::uint32_t>& waiters) {
  changes.fetch_add(1);
  if (waiters.load() != 0) FutexWakeAll(changes);
}

}  // namespace ce::server
