// Point-to-point message queues: names, handles, reader and writer counts
// and the memory of each queue. Messages are written and read by the
// programs in the device's shared memory.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "ce/msgqueue.h"
#include "ce/winerror.h"
#include "kernel/SharedLock.h"
#include "server/Server.h"

namespace ce::server {
namespace {

// The product's own queues, which room is kept for (kReservedQueueBytes):
// the logging queue, the sync service's command queue and its clients'
// reply queues (the prefix, then the client's process and address).
bool HasReservedRoom(std::u16string_view name) {
  return name == u"Mirevo_LoggingQueue" || name == u"Mirevo_SyncProcessIncomingQueue" ||
         name.starts_with(u"Mirevo_SyncLibResponseQueue-");
}

}  // namespace

void Server::HandleCreateQueue(Link& link, WireReader& reader) {
  const bool named = reader.Get<std::uint8_t>() != 0;
  auto name = reader.GetText(kMaxNameUnits);
  const auto flags = reader.Get<std::uint32_t>();
  const auto maxMessages = reader.Get<std::uint32_t>();
  const auto maxMessage = reader.Get<std::uint32_t>();
  const bool read = reader.Get<std::uint8_t>() != 0;
  if (!reader.Complete()) throw Violation("bad queue creation");
  const std::uint8_t access = read ? kAccessRead : kAccessWrite;

  std::shared_ptr<Object> queue;
  bool existed = false;
  if (named) {
    ReapHangups();
    if (link.dead) return;
    auto it = queues_.find(name);
    if (it != queues_.end()) {
      queue = it->second.lock();
      if (queue) Mend(*queue);
      existed = queue != nullptr;
    }
  }
  if (!queue) {
    if ((flags & ~(MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN)) || maxMessage == 0 ||
        maxMessage > kMaxQueueMessage) {
      ReplyError(link, ERROR_INVALID_PARAMETER);
      return;
    }
    if (link.process->handles.size() >= kMaxHandlesPerProcess) {
      ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
      return;
    }
    auto fresh = std::make_shared<Queue>();
    fresh->flags = flags;
    fresh->maxMessages = maxMessages;
    fresh->maxMessage = maxMessage;
    fresh->blockPages = BlockPagesFor(maxMessage);
    fresh->reserved = named && HasReservedRoom(name);
    fresh->slot = memory_.AllocateSlot();
    if (!fresh->slot) {
      ReplyError(link, ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    // Its first block is the creator's.
    if (const std::uint32_t error = ChargeBlock(*fresh, link.process)) {
      memory_.FreeSlot(fresh->slot);
      ReplyError(link, error);
      return;
    }
    memory_.InitQueue(fresh->slot, fresh->blocks.front());
    queue = fresh;
  }
  const std::uint32_t handle = AddHandle(*link.process, queue, access);
  if (!handle) {
    ReplyError(link, ERROR_TOO_MANY_OPEN_FILES);
    return;
  }
  if (named && !existed) {
    queue->named = true;
    queue->name = std::move(name);
    queues_[queue->name] = queue;
  }
  const auto& made = static_cast<const Queue&>(*queue);
  auto w = ReplyWriter(0);
  w.Put(handle);
  w.Put<std::uint8_t>(existed ? 1 : 0);
  w.Put(made.slot);
  w.Put(made.flags);
  w.Put(made.maxMessages);
  w.Put(made.maxMessage);
  Reply(link, w);
}

bool Server::MendQueue(Queue& queue) {
  QueueSlot* shared = memory_.At<QueueSlot>(queue.slot);
  bool mended = false;
  if (shared->readers.load() != queue.readers || shared->writers.load() != queue.writers) {
    PublishQueueEnds(queue);
    mended = true;
  }
  void* base = memory_.base();
  auto ours = [&](std::uint32_t page) {
    return std::find(queue.blocks.begin(), queue.blocks.end(), page) != queue.blocks.end() &&
           OwnerOfBlock(base, page).load() == queue.slot;
  };
  const std::uint32_t blockBytes = queue.blockPages * static_cast<std::uint32_t>(kPageBytes);
  auto valid = [&](Position p) {
    return ours(p.page) && p.offset >= kBlockHeaderBytes && p.offset <= blockBytes &&
           p.offset % 8 == 0;
  };
  const std::uint64_t span = shared->span.load();
  const std::uint32_t spare = shared->spare.load();
  if (valid(SpanHead(span)) && valid(SpanTail(span)) && (spare == 0 || ours(spare)) &&
      std::all_of(queue.blocks.begin(), queue.blocks.end(), ours)) {
    return mended;
  }
  // Its chain cannot be walked: it starts again empty, with every block of
  // its own. Only under its guard, which a live holder may keep (in the
  // middle of a change, or for ever): then the programs' calls fail on it.
  const auto self = static_cast<std::uint32_t>(gettid());
  if (kernel::TryLockWord(shared->guard, self, memory_.programs()) == kernel::Locked::kNo) {
    return mended;
  }
  for (std::uint32_t page : queue.blocks) {
    NextBlockOf(base, page).store(0);
    OwnerOfBlock(base, page).store(queue.slot);
  }
  const Position start{queue.blocks.front(), kBlockHeaderBytes};
  shared->span = PackSpan(start, start);
  shared->count = 0;
  shared->spare = 0;
  for (std::size_t i = 1; i < queue.blocks.size(); ++i) PushSpare(base, *shared, queue.blocks[i]);
  shared->signal.state.fetch_and(~1u);
  kernel::UnlockWord(shared->guard, self);
  Announce(shared->changes, shared->waiters);
  return true;
}

// Adds a block to a queue for `process`: 0, or the error that stops it.
std::uint32_t Server::ChargeBlock(Queue& queue, const std::shared_ptr<Process>& process) {
  const std::uint64_t bytes = std::uint64_t{queue.blockPages} * kPageBytes;
  if (!queue.blocks.empty() && (queue.blocks.size() + 1) * bytes > kMaxQueueBytes) {
    return ERROR_OUTOFMEMORY;
  }
  if (process->queueBytes + bytes > kQueueBytesPerProcess) return ERROR_NOT_ENOUGH_QUOTA;
  const std::uint64_t room =
      queue.reserved ? kMaxAllQueueBytes : kMaxAllQueueBytes - kReservedQueueBytes;
  if (queueBytes_ + bytes > room) return ERROR_OUTOFMEMORY;
  const auto page = memory_.AllocateBlock(queue.blockPages, queue.slot);
  if (!page) return ERROR_OUTOFMEMORY;
  queue.blocks.push_back(*page);
  process->queueBytes += bytes;
  queueBytes_ += bytes;
  auto charge = std::find_if(queue.charges.begin(), queue.charges.end(),
                             [&](const auto& c) { return c.first == process; });
  if (charge == queue.charges.end()) {
    queue.charges.emplace_back(process, bytes);
  } else {
    charge->second += bytes;
  }
  return 0;
}

void Server::ReleaseQueueMemory(Queue& queue) {
  const std::uint64_t bytes = std::uint64_t{queue.blockPages} * kPageBytes;
  for (std::uint32_t page : queue.blocks) memory_.FreeBlock(page, queue.blockPages);
  queueBytes_ -= queue.blocks.size() * bytes;
  queue.blocks.clear();
  for (auto& [process, charged] : queue.charges) process->queueBytes -= charged;
  queue.charges.clear();
}

void Server::HandleGrowQueue(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad queue growth");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kQueue || !(entry->access & kAccessWrite)) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  auto& queue = static_cast<Queue&>(*entry->object);
  QueueSlot* shared = memory_.At<QueueSlot>(queue.slot);
  // Another writer was given blocks a moment ago; a stack that starts
  // nowhere in the queue's blocks has been damaged and starts afresh.
  std::uint32_t spare = shared->spare.load();
  if (spare != 0 &&
      std::find(queue.blocks.begin(), queue.blocks.end(), spare) != queue.blocks.end() &&
      OwnerOfBlock(memory_.base(), spare).load() == queue.slot) {
    ReplyError(link, 0);
    return;
  }
  shared->spare.compare_exchange_strong(spare, 0);
  // A queue that grows is given a quarter more at a time, so that a large
  // one does not come back for every block.
  const std::size_t grant = std::max<std::size_t>(1, queue.blocks.size() / 4);
  std::uint32_t error = 0;
  for (std::size_t i = 0; i < grant; ++i) {
    error = ChargeBlock(queue, link.process);
    if (error) break;
    PushSpare(memory_.base(), *shared, queue.blocks.back());
  }
  if (error && shared->spare.load() == 0) {
    if (error == ERROR_NOT_ENOUGH_QUOTA) {
      std::fprintf(stderr, "ceserver: pid %d is past its share of queue memory\n", link.pid);
    }
    ReplyError(link, error);
    return;
  }
  ReplyError(link, 0);
}

void Server::HandleQueueInfo(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad queue information request");
  // Readers and writers of programs that just died must not be counted.
  ReapHangups();
  if (link.dead) return;
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kQueue) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  const auto& queue = static_cast<const Queue&>(*entry->object);
  const QueueSlot* shared = memory_.At<QueueSlot>(queue.slot);
  auto w = ReplyWriter(0);
  w.Put(queue.flags);
  w.Put(queue.maxMessages);
  w.Put(queue.maxMessage);
  w.Put(shared->count.load());
  w.Put(shared->peak.load());
  w.Put(static_cast<std::uint16_t>(std::min<std::uint32_t>(queue.readers, 0xffff)));
  w.Put(static_cast<std::uint16_t>(std::min<std::uint32_t>(queue.writers, 0xffff)));
  Reply(link, w);
}

// The queue's readers or writers changed: those who wait on it look again
// (a queue without broken links fails them when the other side is gone).
void Server::PublishQueueEnds(Queue& queue) {
  QueueSlot* shared = memory_.At<QueueSlot>(queue.slot);
  shared->readers = queue.readers;
  shared->writers = queue.writers;
  Announce(shared->changes, shared->waiters);
}

}  // namespace ce::server
