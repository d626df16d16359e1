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
// Every program maps the region writable, so any of them can leave any
// word in it: a program killed half-way, or a faulty one. Nothing read from
// here is trusted by the others. What an object never changes (its sizes,
// its kind, a semaphore's maximum) each program keeps from the server's
// answer; every index, position and chain is checked before it is used; a
// lock word whose holder is gone, that names no thread at all, or a thread
// of no program of the device, is taken over by the next thread that wants
// it; and the server mends the words of
// an object that cannot be its own before it hands the object out again
// (a queue whose chain cannot be walked starts again empty: one object
// stays behind each name, for the programs that hold it and those that open
// it). A queue changes under its guard, and publishes each
// change by one store, so that the next holder can tell a dead holder's
// half-made change from the state before it.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "server/Protocol.h"

namespace ce::server {

inline constexpr std::size_t kPageBytes = 4096;
inline constexpr std::uint32_t kSlotBytes = 128;
inline constexpr std::uint32_t kSlotCount = 64 * 1024;
inline constexpr std::uint32_t kHeapPages = 64 * 1024;  // 256 MB
inline constexpr std::size_t kSlotsOffset = kPageBytes;
inline constexpr std::size_t kHeapOffset = kSlotsOffset + std::size_t{kSlotCount} * kSlotBytes;
inline constexpr std::size_t kDeviceMemoryBytes =
    kHeapOffset + std::size_t{kHeapPages} * kPageBytes;
inline constexpr std::uint32_t kDeviceMagic = 0x4d564432;  // "MVD2"

// For whoever inspects the region; programs read nothing here.
struct DeviceHeader {
  std::uint32_t magic;
};

// The server's mark: a page of its own beside the region, which only the
// server can write (it is sealed against writable mappings but the server's
// own, so the programs map it read-only). Its first word is the futex word
// of a robust lock the server holds for its whole life: when the server
// ends, however it ends, the kernel marks its holder dead there. Programs
// learn from it, without a system call, that their objects have no server.
inline constexpr std::size_t kServerMarkBytes = kPageBytes;
inline bool ServerMarkEnded(std::uint32_t word) {
  return (word & FUTEX_OWNER_DIED) != 0 || (word & FUTEX_TID_MASK) == 0;
}

// The device's programs, which the server lists in its mark after the
// lock: the processes whose threads may hold a lock word (the server's own
// among them). A word whose holder is a thread of none of them has no
// holder, whatever else that thread may be. A program is listed before the
// server hands it the region, so before any of its threads can take a
// word, and struck off once it has ended; an entry never moves while it is
// listed. A program the list has no room for is counted in `unlisted`:
// while any is, the list cannot tell.
inline constexpr std::size_t kProgramListOffset = 64;
inline constexpr std::uint32_t kProgramListRoom =
    static_cast<std::uint32_t>((kServerMarkBytes - kProgramListOffset) / 4) - 2;
struct ProgramList {
  std::atomic<std::uint32_t> unlisted;
  std::atomic<std::uint32_t> end;                     // entries from `end` on are free
  std::atomic<std::uint32_t> pids[kProgramListRoom];  // 0: a free entry
};
static_assert(kProgramListOffset + sizeof(ProgramList) <= kServerMarkBytes);
inline const ProgramList& ProgramListIn(const void* mark) {
  return *reinterpret_cast<const ProgramList*>(static_cast<const char*>(mark) + kProgramListOffset);
}

// A lock word (a mutex's lock, a queue's guard): 0 while free, otherwise
// the id of the thread that holds it, with kLockSleepers set while other
// threads may sleep on it. Thread ids stay below kThreadIdLimit (the
// kernel's own limit), so a word with other bits set names no thread.
inline constexpr std::uint32_t kLockSleepers = 0x80000000u;
inline constexpr std::uint32_t kThreadIdLimit = 1u << 22;
inline std::uint32_t LockHolder(std::uint32_t word) { return word & ~kLockSleepers; }
inline bool NamesAThread(std::uint32_t holder) { return holder != 0 && holder < kThreadIdLimit; }

struct MutexSlot {
  std::atomic<std::uint32_t> lock;
  // Set by a thread that ends owning the mutex, just before it lets go: the
  // next owner gets WAIT_ABANDONED, as when it takes over from a dead one.
  std::atomic<std::uint32_t> abandoned;
};

struct SemaphoreSlot {
  std::atomic<std::uint32_t> count;  // the futex word
  std::atomic<std::uint32_t> waiters;
};

// An event's state word (the futex word): bit 0 is set while signalled, the
// bits above count pulses. A wait that began before a pulse is released by
// it; an auto-reset pulse releases one such wait, through its token (0 or 1).
struct EventState {
  std::atomic<std::uint32_t> state;
  std::atomic<std::uint32_t> waiters;
  std::atomic<std::uint32_t> tokens;
};

struct EventSlot {
  EventState event;
};

// A message queue. Its messages lie in a chain of blocks from the heap,
// from the head position to the tail position; each block begins with the
// page of the next one and the slot of the queue it was given to (written
// by the server). A message is a BlockMessage header and its bytes, padded
// to 8; a block ends at its end or at a header of kEndOfBlock. Blocks the
// queue has and does not use wait on the `spare` stack: the server pushes
// the blocks it grants there, readers push the blocks they leave.
struct QueueSlot {
  std::atomic<std::uint32_t> guard;  // a lock word: held while messages are put or taken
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
inline constexpr std::uint32_t kBlockHeaderBytes = 8;  // the next block's page, the owner's slot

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
inline std::atomic<std::uint32_t>& OwnerOfBlock(void* base, std::uint32_t page) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(PageAt(base, page) + 4);
}
// Whether a block of `pages` pages may start at `page`.
inline bool ValidBlock(std::uint32_t page, std::uint32_t pages) {
  return page != 0 && page < kHeapPages && pages <= kHeapPages - page;
}
// Whether `page` starts a block of `pages` pages that was given to the
// queue in `slot`: checked before any page read from the region is used.
inline bool BlockOfQueue(void* base, std::uint32_t page, std::uint32_t pages, std::uint32_t slot) {
  return ValidBlock(page, pages) && OwnerOfBlock(base, page).load() == slot;
}
// The most blocks one queue may hold (kMaxQueueBytes), and one more: a
// bound for every walk along a queue's chain.
inline std::uint32_t MostBlocks(std::uint32_t pages) {
  return static_cast<std::uint32_t>(kMaxQueueBytes / (std::size_t{pages} * kPageBytes)) + 1;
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
