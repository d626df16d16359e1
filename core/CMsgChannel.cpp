/*
 * Carries short tagged text messages between two programs over a pair of one-way message queues.
 * Both ends are opened in the constructor and held until the destructor. Reading and writing first
 * check that the other side is present and then share one buffer, so two threads must not use the
 * same channel object at once. The last message read stays in the object for the tag lookup, and
 * failed queue calls and overlong texts go to the trace log.
 */
#include "core/CMsgChannel.h"

#include <cstring>

#include "ce/windows.h"
#include "core/TraceLog.h"
#include "ui/forms/TagString.h"

namespace {

// Two spare bytes past the message stay zero, so even a received message that fills all 102 bytes
// ends in a terminator.
constexpr size_t kBufferBytes = CMsgChannel::kMessageBytes + 2;

HANDLE CreateQueue(const CeString& name, bool read) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = CMsgChannel::kMessageBytes;
  options.bReadAccess = read ? TRUE : FALSE;
  return CreateMsgQueue(name, &options);
}

}  // namespace

CMsgChannel::CMsgChannel(CeString base, bool isOwner)
    : m_readQueue(nullptr), m_writeQueue(nullptr), m_buffer(new BYTE[kBufferBytes]) {
  std::memset(m_buffer, 0, kBufferBytes);
  m_readName = base;
  m_writeName = base;
  m_readName += isOwner ? u"1" : u"2";
  m_writeName += isOwner ? u"2" : u"1";
  // A queue that cannot be created leaves a null handle, and reading or writing then returns
  // false.
  m_readQueue = CreateQueue(m_readName, true);
  m_writeQueue = CreateQueue(m_writeName, false);
}

CMsgChannel::~CMsgChannel() {
  if (m_readQueue != nullptr) CloseMsgQueue(m_readQueue);
  if (m_writeQueue != nullptr) CloseMsgQueue(m_writeQueue);
  delete[] m_buffer;
}

bool CMsgChannel::HasReaders(HANDLE writeQueue) {
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  return writeQueue != nullptr && GetMsgQueueInfo(writeQueue, &info) && info.wNumReaders > 0;
}

bool CMsgChannel::HasWriters(HANDLE readQueue) {
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  return readQueue != nullptr && GetMsgQueueInfo(readQueue, &info) && info.wNumWriters > 0;
}

void CMsgChannel::ReportFailure(const CeString& queueName, DWORD error, const WCHAR* sentText,
                                const WCHAR* operation) {
  CeString systemText;
  systemText.FormatSystemError(error);
  CeString code;
  code.Format(u"%s  %d : %s%s", static_cast<const WCHAR*>(queueName), error,
              static_cast<const WCHAR*>(systemText), sentText);
  CeString location = m_location;
  location += operation;
  TraceLog::LogHttpError(0, code, m_lastMessage, location, 1);
}

bool CMsgChannel::ReadMsg() {
  if (m_readQueue == nullptr || !HasWriters(m_readQueue)) return false;
  std::memset(m_buffer, 0, kBufferBytes);
  DWORD read = 0;
  DWORD flags = 0;
  const BOOL ok = ReadMsgQueue(m_readQueue, m_buffer, kMessageBytes, &read, kReadWaitMs, &flags);
  // Taken before the assignment below, which can allocate and change the last error. That
  // assignment also runs after a failed read, so the previous message is replaced then; the early
  // return above keeps it.
  const DWORD error = GetLastError();
  m_lastMessage = reinterpret_cast<const WCHAR*>(m_buffer);
  if (!ok) {
    ReportFailure(m_readName, error, u"", u" : ReadMsg");
    return false;
  }
  return true;
}

bool CMsgChannel::WriteMsg(CeString text) {
  if (m_writeQueue == nullptr || !HasReaders(m_writeQueue)) return false;
  // 50 characters take 100 of the 102 bytes and the last two hold the terminator; a 51st would
  // leave no room for it.
  if (text.GetLength() > kMaxTextChars) {
    ReportFailure(m_writeName, ERROR_INSUFFICIENT_BUFFER, text, u" : WriteMsg");
    return false;
  }
  std::memset(m_buffer, 0, kBufferBytes);
  std::memcpy(m_buffer, static_cast<const WCHAR*>(text), text.GetLength() * sizeof(WCHAR));
  if (!WriteMsgQueue(m_writeQueue, m_buffer, kMessageBytes, 0, 0)) {
    ReportFailure(m_writeName, GetLastError(), text, u" : WriteMsg");
    return false;
  }
  return true;
}

bool CMsgChannel::GetTagValue(const WCHAR* message, const WCHAR* key, CeString& value) {
  return ::GetTagValue(message, key, value);
}

bool CMsgChannel::AnyHasTagValue(const SimpleArray<void*>& channels, CeString key, CeString value) {
  for (int i = 0; i < channels.GetSize(); ++i) {
    // The list is untyped, so every entry must be a CMsgChannel pointer or null.
    const auto* channel = static_cast<const CMsgChannel*>(channels.GetAt(i));
    if (channel == nullptr) continue;
    CeString found;
    if (GetTagValue(channel->GetLastMessage(), key, found) && found == value) return true;
  }
  return false;
}
