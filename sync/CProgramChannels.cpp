/*
 * Links the running program with the other known programs over one message channel each.
 * CreateChannels sorts the channels into the own one, which the reader thread waits on, and the
 * others, which AskAll and SendToAll use under m_channelLock. The reader passes what it reads to
 * OnMessage, and Answer replies on the own channel. Channels are created before the reader starts,
 * and Shutdown wakes the reader and waits for it before the own channel is deleted.
 */
#include "sync/CProgramChannels.h"

#include <string>

#include "ce/seh.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/CMsgChannel.h"
#include "core/CrashReport.h"
#include "core/MVException.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

CProgramChannels::CProgramChannels(const char* className) : m_className(className) {
  CFileMgr::GetModuleFileName(m_processName);
}

CProgramChannels::~CProgramChannels() { Shutdown(); }

void CProgramChannels::CreateChannels(const Program* programs, int count) {
  for (int i = 0; i < count; ++i) AddChannel(programs[i].tag, programs[i].fileName);
}

void CProgramChannels::AddChannel(const WCHAR* tag, const WCHAR* fileName) {
  // Case is ignored, so a program started under a differently cased file name still opens its own
  // channel as owner.
  const bool own = m_processName.CompareNoCase(fileName) == 0;
  auto* channel = new CMsgChannel(tag, own);
  channel->SetLocation(m_processName);
  if (own) {
    // exchange returns the previous own channel, so a second entry with the same file name
    // replaces the first and frees it.
    delete m_ownChannel.exchange(channel);
    return;
  }
  std::lock_guard<std::mutex> guard(m_channelLock);
  m_otherChannels.Add(channel);
}

void CProgramChannels::DeleteChannels() {
  std::lock_guard<std::mutex> guard(m_channelLock);
  for (int i = 0; i < m_otherChannels.GetSize(); ++i) {
    delete static_cast<CMsgChannel*>(m_otherChannels.GetAt(i));
  }
  m_otherChannels.RemoveAll();
}

void CProgramChannels::StartReader() {
  m_readerThread = CreateThread(nullptr, 0, ThreadEntry, this, 0, &m_readerThreadId);
}

// May run twice, as a derived destructor calls it before the base destructor does: the second pass
// finds an empty list, no own channel and no thread handle.
void CProgramChannels::Shutdown() {
  DeleteChannels();
  // Null is stored before the event is set. In the other order the reader could wake, still find a
  // channel and go back into an endless wait.
  CMsgChannel* own = m_ownChannel.exchange(nullptr);
  // The reader sees no own channel once its wait returns; it is waited for
  // before the channel it may still be using goes.
  if (own != nullptr && own->GetReadQueue() != nullptr) EventModify(own->GetReadQueue(), EVENT_SET);
  if (m_readerThread != nullptr) {
    // A thread waiting for itself would never return, so the wait is skipped on the reader thread.
    if (GetCurrentThreadId() != m_readerThreadId) WaitForSingleObject(m_readerThread, INFINITE);
    CloseHandle(m_readerThread);
    m_readerThread = nullptr;
  }
  delete own;
}

// The lock is held for the whole round, so two askers cannot take each other's answers. The
// pointers in answered stay owned by m_otherChannels and are valid only until DeleteChannels.
bool CProgramChannels::AskAll(const CeString& message, SimpleArray<void*>& answered) {
  std::lock_guard<std::mutex> guard(m_channelLock);
  for (int i = 0; i < m_otherChannels.GetSize(); ++i) {
    auto* channel = static_cast<CMsgChannel*>(m_otherChannels.GetAt(i));
    // An answer that came after its asker stopped waiting is not the answer
    // to this question.
    DropWaiting(channel->GetReadQueue());
    if (channel->WriteMsg(message) && channel->ReadMsg()) answered.Add(channel);
  }
  return answered.GetSize() > 0;
}

bool CProgramChannels::SendToAll(const CeString& message) {
  std::lock_guard<std::mutex> guard(m_channelLock);
  bool any = false;
  for (int i = 0; i < m_otherChannels.GetSize(); ++i) {
    if (static_cast<CMsgChannel*>(m_otherChannels.GetAt(i))->WriteMsg(message)) any = true;
  }
  return any;
}

bool CProgramChannels::AnyAnswered(const SimpleArray<void*>& answered, const WCHAR* key,
                                   const WCHAR* value) {
  for (int i = 0; i < answered.GetSize(); ++i) {
    CeString found;
    const auto* channel = static_cast<const CMsgChannel*>(answered.GetAt(i));
    if (FindTag(channel->GetLastMessage(), key, found) && found == value) return true;
  }
  return false;
}

bool CProgramChannels::Answer(const CeString& message) {
  CMsgChannel* own = m_ownChannel.load();
  return own != nullptr && own->WriteMsg(message);
}

// For the key "id" the search text is "<id=", so "<idx=9><id=7>" yields "7". Without a closing
// bracket the rest of the message is the value. A failed search leaves value empty, not unchanged.
bool CProgramChannels::FindTag(const WCHAR* message, const WCHAR* key, CeString& value) {
  value.Empty();
  if (message == nullptr || key == nullptr) return false;
  const std::u16string text = message;
  std::u16string start = u"<";
  start += key;
  start += u"=";
  const size_t at = text.find(start);
  if (at == std::u16string::npos) return false;
  const size_t begin = at + start.size();
  const size_t end = text.find(u'>', begin);
  value =
      text.substr(begin, end == std::u16string::npos ? std::u16string::npos : end - begin).c_str();
  return true;
}

void CProgramChannels::DropWaiting(HANDLE readQueue) {
  if (readQueue == nullptr || CMsgChannel::HasWriters(readQueue)) return;
  BYTE buffer[CMsgChannel::kMessageBytes];
  DWORD read = 0;
  DWORD flags = 0;
  // The timeout of 0 makes the read fail as soon as the queue is empty, which ends the loop.
  while (ReadMsgQueue(readQueue, buffer, sizeof(buffer), &read, 0, &flags)) {
  }
}

DWORD WINAPI CProgramChannels::ThreadEntry(LPVOID object) {
  auto* self = static_cast<CProgramChannels*>(object);
  volatile DWORD result = 1;
  CE_SEH_TRY { result = self->ThreadProc(); }
  CE_SEH_EXCEPT(pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    ReportCrashAndExit(
        self->m_className,
        CrashDetails{record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                     record.NumberParameters, record.ExceptionInformation[0],
                     record.ExceptionInformation[1]});
  }
  CE_SEH_END
  return result;
}

// Returns 0 for an orderly end and 1 after an exception. The handlers stand outside the loop, so
// an exception from OnMessage ends the reader for good.
DWORD CProgramChannels::ThreadProc() {
  std::u16string line;
  try {
    for (;;) {
      CMsgChannel* own = m_ownChannel.load();
      if (own == nullptr) return 0;
      HANDLE queue = own->GetReadQueue();
      // Without a queue to wait on there is nothing to read, ever.
      if (queue == nullptr || WaitForSingleObject(queue, INFINITE) != WAIT_OBJECT_0) return 0;
      // The wake may come from Shutdown and not from a message, so the own channel is checked
      // again before it is read.
      if (m_ownChannel.load() == nullptr) return 0;
      if (!own->ReadMsg()) {
        DropWaiting(queue);
        continue;
      }
      OnMessage(own->GetLastMessage());
    }
  } catch (const MVException& e) {
    TraceLog::LogException(FormatString(line, u"%S::ThreadProc(): MVException", m_className),
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  } catch (...) {
    TraceLog::Log(FormatString(line, u"%S::ThreadProc(): Unknown exception", m_className), 1);
  }
  return 1;
}
