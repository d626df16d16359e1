#include "MvSyncSvc/MsgQueueCache.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

MsgQueueCache::~MsgQueueCache() { CloseAll(); }

HANDLE MsgQueueCache::GetMsgQueueFor(const std::u16string& name) {
  const auto found = m_queues.find(name);
  if (found != m_queues.end()) return found->second;
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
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
  m_queues[name] = queue;
  return queue;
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
  CloseMsgQueue(found->second);
  m_queues.erase(found);
}

void MsgQueueCache::CloseAll() {
  for (const auto& [name, queue] : m_queues) CloseMsgQueue(queue);
  m_queues.clear();
}
