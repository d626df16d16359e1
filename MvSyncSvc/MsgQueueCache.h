// Write handles of the clients' reply queues, opened on first use and kept
// until removed. Each of the service's two threads has its own cache.
//
// Any program can name a reply queue in a command, so a cache holds at most
// kMostQueues handles: opening one more closes the one used longest ago
// (opened again when it is used again).
#pragma once

#include <map>
#include <string>

#include "ce/types.h"
#include "sync/SyncProtocol.h"

class MsgQueueCache {
 public:
  static constexpr DWORD kMessageBytes = sync_protocol::kMaxMessageBytes;
  static constexpr size_t kMostQueues = 16;

  MsgQueueCache() = default;
  ~MsgQueueCache();
  MsgQueueCache(const MsgQueueCache&) = delete;
  MsgQueueCache& operator=(const MsgQueueCache&) = delete;

  // Opens (creating when missing) the queue for writing on first use;
  // MVException 56 with the system error when it cannot be.
  HANDLE GetMsgQueueFor(const std::u16string& name);
  void RemoveMsgQueue(const std::u16string& name);
  void CloseAll();
  size_t GetCount() const { return m_queues.size(); }

 private:
  struct Entry {
    HANDLE queue;
    unsigned long long lastUse;
  };
  void CloseLeastRecentlyUsed();

  std::map<std::u16string, Entry> m_queues;
  unsigned long long m_uses = 0;
};
