// A two-way channel between the product's programs over two message queues.
//
// For a base name B, "B1" carries messages into the channel's owner and "B2"
// out of it: the owner reads B1 and writes B2, everyone else the reverse.
// A message is 102 bytes: at most 50 UTF-16 characters, a terminator and
// zero padding, made of tags "<KEY=value>".
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CMsgChannel {
 public:
  static constexpr DWORD kMessageBytes = 102;
  static constexpr int kMaxTextChars = 50;
  static constexpr DWORD kReadWaitMs = 250;

  CMsgChannel(CeString base, bool isOwner);
  ~CMsgChannel();
  CMsgChannel(const CMsgChannel&) = delete;
  CMsgChannel& operator=(const CMsgChannel&) = delete;

  // One message, waiting up to 250 ms; at once false while nobody has the
  // queue open for writing.
  bool ReadMsg();
  // Without waiting for room; false while nobody reads the queue, and for a
  // text longer than a message holds (it is not cut).
  bool WriteMsg(CeString text);
  static bool HasReaders(HANDLE writeQueue);
  static bool HasWriters(HANDLE readQueue);
  // The value of the tag key in message (the tag-string rule of the forms).
  static bool GetTagValue(const WCHAR* message, const WCHAR* key, CeString& value);
  // True when the last message of any channel in the list carries key with
  // exactly value.
  static bool AnyHasTagValue(const SimpleArray<void*>& channels, CeString key, CeString value);

  const CeString& GetLastMessage() const { return m_lastMessage; }
  void SetLocation(const CeString& location) { m_location = location; }
  HANDLE GetReadQueue() const { return m_readQueue; }
  HANDLE GetWriteQueue() const { return m_writeQueue; }

 private:
  void ReportFailure(const CeString& queueName, DWORD error, const WCHAR* sentText,
                     const WCHAR* operation);

  CeString m_readName;
  CeString m_writeName;
  HANDLE m_readQueue;
  HANDLE m_writeQueue;
  CeString m_lastMessage;
  CeString m_location;
  BYTE* m_buffer;
};
