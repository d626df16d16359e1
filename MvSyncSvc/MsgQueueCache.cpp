/*
 * Turns reply queue names into open write handles and keeps them in a map, so that a repeated
 * reply reuses its handle. A counter, not a clock, stamps every successful lookup, and the lowest
 * stamp marks the entry to give up. The map owns the handles: a caller borrows one, and a later
 * lookup, removal or CloseAll may close it.
 */
#include "MvSyncSvc/MsgQueueCache.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

MsgQueueCache::~MsgQueueCache() { CloseAll(); }

HANDLE MsgQueueCache::GetMsgQueueFor(const std::u16string& name) {
  const auto found = m_queues.find(name);
  if (found != m_queues.end()) {
    found->second.lastUse = ++m_uses;
    return found->second.queue;
  }
  // Makes room before the open, so at 16 entries a new name costs the oldest one even if the open
  // then fails.
  if (m_queues.size() >= kMostQueues) CloseLeastRecentlyUsed();
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  // Lets the queue be written to while no reader has it open.
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = kMessageBytes;
  options.bReadAccess = FALSE;
  HANDLE queue = CreateMsgQueue(name.c_str(), &options);
  if (queue == nullptr) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"Sync--> MsgQueueCache::GetMsgQueueFor() error creating new queue", error);
    throw MVException(MVERR_OPEN_STORE_OR_QUEUE, static_cast<LONG>(error));
  }
  m_queues[name] = Entry{queue, ++m_uses};
  return queue;
}

void MsgQueueCache::CloseLeastRecentlyUsed() {
  // Needs a map that is not empty, which the size check in GetMsgQueueFor ensures.
  auto oldest = m_queues.begin();
  for (auto it = m_queues.begin(); it != m_queues.end(); ++it) {
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Sync--> MsgQueueCache: closing the least used queue %s",
                             oldest->first.c_str()),
                3);
  CloseMsgQueue(oldest->second.queue);
  m_queues.erase(oldest);
}

void MsgQueueCache::RemoveMsgQueue(const std::u16string& name) {
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Sync--> MsgQueueCache::RemoveMsgQueue(%s)",
                             name.empty() ? u"null" : name.c_str()),
                3);
  const auto found = m_queues.find(name);
  if (found == m_queues.end()) {
    TraceLog::Log(u"Sync--> MsgQueueCache::RemoveMsgQueue() didn't find queue", 3);
    return;
  }
  CloseMsgQueue(found->second.queue);
  m_queues.erase(found);
}

void MsgQueueCache::CloseAll() {
  for (const auto& [name, entry] : m_queues) CloseMsgQueue(entry.queue);
  m_queues.clear();
}
