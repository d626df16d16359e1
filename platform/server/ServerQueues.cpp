// Point-to-point message queues.
#include <algorithm>

#include "ce/msgqueue.h"
#include "ce/winerror.h"
#include "server/Server.h"

namespace ce::server {
namespace {

bool Broken(const Queue& queue) { return (queue.flags & MSGQUEUE_ALLOW_BROKEN) != 0; }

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
      existed = queue != nullptr;
    }
  }
  if (!queue) {
    if ((flags & ~(MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN)) || maxMessage == 0 ||
        maxMessage > kMaxQueueMessage) {
      ReplyError(link, ERROR_INVALID_PARAMETER);
      return;
    }
    auto fresh = std::make_shared<Queue>();
    fresh->flags = flags;
    fresh->maxMessages = maxMessages;
    fresh->maxMessage = maxMessage;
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
  auto w = ReplyWriter(0);
  w.Put(handle);
  w.Put<std::uint8_t>(existed ? 1 : 0);
  Reply(link, w);
}

bool Server::QueueFull(const Queue& queue, std::size_t incoming) const {
  return (queue.maxMessages && queue.messages.size() >= queue.maxMessages) ||
         queue.bytes + incoming > kMaxQueueBytes || queuedBytes_ + incoming > kMaxAllQueueBytes;
}

// A program's messages still queued count against its own share.
bool Server::OverShare(const Process& writer, std::size_t incoming) const {
  return writer.queuedBytes + incoming > kQueueBytesPerProcess;
}

void Server::PutMessage(Queue& queue, std::string data, std::uint32_t flags,
                        const std::shared_ptr<Process>& writer) {
  queue.bytes += data.size();
  queuedBytes_ += data.size();
  writer->queuedBytes += data.size();
  queue.messages.push_back(QueueMessage{std::move(data), flags & MSGQUEUE_MSGALERT, writer});
  queue.peak =
      std::max<std::uint32_t>(queue.peak, static_cast<std::uint32_t>(queue.messages.size()));
  queue.readSignal = true;
}

void Server::ReplyMessage(Link& link, Queue& queue, std::uint32_t bufferSize) {
  QueueMessage message = std::move(queue.messages.front());
  queue.messages.pop_front();
  queue.bytes -= message.data.size();
  queuedBytes_ -= message.data.size();
  message.writer->queuedBytes -= message.data.size();
  queue.readSignal = !queue.messages.empty();
  const bool cut = message.data.size() > bufferSize;
  if (cut) message.data.resize(bufferSize);
  auto w = ReplyWriter(cut ? ERROR_INSUFFICIENT_BUFFER : 0);
  w.Put(message.flags);
  w.PutBytes(message.data);
  Reply(link, w);
}

bool Server::TryCompleteQueue(Link& link) {
  Pending& pending = *link.pending;
  auto queue = std::static_pointer_cast<Queue>(pending.object);
  if (pending.kind == PendingKind::kReadQueue) {
    if (!queue->messages.empty()) {
      const std::uint32_t size = pending.size;
      Unpark(link);
      ReplyMessage(link, *queue, size);
      return true;
    }
    if (!Broken(*queue) && queue->writers == 0) {
      Unpark(link);
      ReplyError(link, ERROR_PIPE_NOT_CONNECTED);
      return true;
    }
    return false;
  }
  if (!Broken(*queue) && queue->readers == 0) {
    Unpark(link);
    ReplyError(link, ERROR_PIPE_NOT_CONNECTED);
    return true;
  }
  if (OverShare(*link.process, pending.data.size())) {
    Unpark(link);
    ReplyError(link, ERROR_NOT_ENOUGH_QUOTA);
    return true;
  }
  if (QueueFull(*queue, pending.data.size())) return false;
  std::string data = std::move(pending.data);
  const std::uint32_t flags = pending.flags;
  Unpark(link);
  PutMessage(*queue, std::move(data), flags, link.process);
  ReplyError(link, 0);
  return true;
}

void Server::HandleWriteQueue(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto milliseconds = reader.Get<std::uint32_t>();
  const auto flags = reader.Get<std::uint32_t>();
  auto data = reader.GetBytes(kMaxQueueMessage);
  if (!reader.Complete()) throw Violation("bad queue write");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kQueue) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  if (!(entry->access & kAccessWrite)) {
    ReplyError(link, ERROR_ACCESS_DENIED);
    return;
  }
  auto queue = std::static_pointer_cast<Queue>(entry->object);
  if (data.empty() || data.size() > queue->maxMessage) {
    ReplyError(link, ERROR_INSUFFICIENT_BUFFER);
    return;
  }
  if (!Broken(*queue) && queue->readers == 0) {
    ReplyError(link, ERROR_PIPE_NOT_CONNECTED);
    return;
  }
  if (OverShare(*link.process, data.size())) {
    ReplyError(link, ERROR_NOT_ENOUGH_QUOTA);
    return;
  }
  if (QueueFull(*queue, data.size())) {
    if (queue->maxMessages == 0 || queue->bytes + data.size() > kMaxQueueBytes ||
        queuedBytes_ + data.size() > kMaxAllQueueBytes) {
      ReplyError(link, ERROR_OUTOFMEMORY);
    } else if (milliseconds == 0) {
      ReplyError(link, ERROR_TIMEOUT);
    } else {
      Pending pending;
      pending.kind = PendingKind::kWriteQueue;
      pending.object = queue;
      pending.data = std::move(data);
      pending.flags = flags;
      Park(link, std::move(pending), milliseconds);
    }
    return;
  }
  PutMessage(*queue, std::move(data), flags, link.process);
  // A reader blocked on the queue is the one waiting longest: it goes first.
  Wake(*queue);
  ReplyError(link, 0);
}

void Server::HandleReadQueue(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto bufferSize = reader.Get<std::uint32_t>();
  const auto milliseconds = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad queue read");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kQueue) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  if (!(entry->access & kAccessRead)) {
    ReplyError(link, ERROR_ACCESS_DENIED);
    return;
  }
  if (bufferSize == 0) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  auto queue = std::static_pointer_cast<Queue>(entry->object);
  if (!queue->messages.empty()) {
    ReplyMessage(link, *queue, bufferSize);
    Wake(*queue);
    return;
  }
  if (!Broken(*queue) && queue->writers == 0) {
    ReplyError(link, ERROR_PIPE_NOT_CONNECTED);
    return;
  }
  if (milliseconds == 0) {
    ReplyError(link, ERROR_TIMEOUT);
    return;
  }
  Pending pending;
  pending.kind = PendingKind::kReadQueue;
  pending.object = queue;
  pending.size = bufferSize;
  Park(link, std::move(pending), milliseconds);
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
  auto w = ReplyWriter(0);
  w.Put(queue.flags);
  w.Put(queue.maxMessages);
  w.Put(queue.maxMessage);
  w.Put(static_cast<std::uint32_t>(queue.messages.size()));
  w.Put(queue.peak);
  w.Put(static_cast<std::uint16_t>(std::min<std::uint32_t>(queue.readers, 0xffff)));
  w.Put(static_cast<std::uint16_t>(std::min<std::uint32_t>(queue.writers, 0xffff)));
  Reply(link, w);
}

}  // namespace ce::server
