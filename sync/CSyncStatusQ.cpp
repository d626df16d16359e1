/*
 * Turns sync progress, results, questions and commands into tagged text messages for the other
 * programs, and turns received ones back into calls on a listener or cancel handler. The Send
 * methods keep the latest status and progress, so that ResendStatus can repeat them when another
 * program sends a refresh request. Received messages enter through OnMessage, which holds
 * m_listenerLock while it calls out. The kept values have their own lock, which is released before
 * anything is sent.
 */
#include "sync/CSyncStatusQ.h"

#include "ce/windows.h"
#include "sync/SyncCancelHandler.h"
#include "ui/ProgressListener.h"

namespace {

constexpr CProgramChannels::Program kPrograms[] = {
    {u"Mirevo.exe", u"MIREVO_STATUS"},
    {u"MvBkSync.exe", u"MVBACK_STATUS"},
    {u"rapiclnt.exe", u"MVDESK_STATUS"},
};

}  // namespace

CSyncStatusQ::CSyncStatusQ() : CProgramChannels("CSyncStatusQ") {
  CreateChannels(kPrograms, static_cast<int>(std::size(kPrograms)));
  // The reader starts after the channels exist, and the destructor shuts it down before the
  // members it uses are destroyed.
  StartReader();
}

CSyncStatusQ::~CSyncStatusQ() { Shutdown(); }

void CSyncStatusQ::SetListener(ProgressListener* listener) {
  // OnMessage holds this lock through its callbacks, so a call from another thread waits until a
  // running one is over. It is recursive, so a listener may replace itself from within a callback.
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  m_listener = listener;
}

void CSyncStatusQ::SetCancelHandler(SyncCancelHandler* handler) {
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  m_cancelHandler = handler;
}

bool CSyncStatusQ::Send(const CeString& message) { return SendToAll(message); }

// The result is not kept, so ResendStatus does not repeat it.
bool CSyncStatusQ::SendSyncComplete(LONG result) {
  CeString message;
  message.Format(u"<%s=%d>", kSyncCompleteKey, result);
  return Send(message);
}

bool CSyncStatusQ::SendStatus(const CeString& text) {
  CeString message;
  {
    std::lock_guard<std::mutex> guard(m_keptLock);
    // Kept before sending and whatever the send returns, so a program that missed the message can
    // still get the text by a refresh.
    m_lastStatus = text;
    message.Format(u"<%s=%s>", kStatusKey, static_cast<const WCHAR*>(text));
    m_message = message;
  }
  return Send(message);
}

bool CSyncStatusQ::SendSourceStatus(const CeString& text) {
  CeString message;
  {
    std::lock_guard<std::mutex> guard(m_keptLock);
    m_lastSourceStatus = text;
    message.Format(u"<%s=%s>", kSourceStatusKey, static_cast<const WCHAR*>(text));
    m_message = message;
  }
  return Send(message);
}

bool CSyncStatusQ::SendProgress(LONG position, LONG total) {
  CeString message;
  {
    std::lock_guard<std::mutex> guard(m_keptLock);
    m_lastPosition = position;
    m_lastTotal = total;
    // Position and total travel in one message: 3 of 10 becomes <UPDATEPROG=3><PROGTOT=10>.
    message.Format(u"<%s=%d><%s=%d>", kProgressKey, position, kTotalKey, total);
    m_message = message;
  }
  return Send(message);
}

bool CSyncStatusQ::SendSourceProgress(LONG position, LONG total) {
  CeString message;
  {
    std::lock_guard<std::mutex> guard(m_keptLock);
    m_lastSourcePosition = position;
    m_lastSourceTotal = total;
    message.Format(u"<%s=%d><%s=%d>", kSourceProgressKey, position, kTotalKey, total);
    m_message = message;
  }
  return Send(message);
}

bool CSyncStatusQ::IsCancelled() {
  CeString message;
  message.Format(u"<%s=%s>", kIsCancelledKey, kAsk);
  SimpleArray<void*> answered;
  // If nobody answers, this is false, so a sync without a displaying program is not taken for
  // cancelled.
  return AskAll(message, answered) && AnyAnswered(answered, kIsCancelledKey, kTrue);
}

bool CSyncStatusQ::SendCancel() {
  CeString message;
  message.Format(u"<%s=%s>", kCancelKey, kTrue);
  return Send(message);
}

bool CSyncStatusQ::SendRefreshStatus() {
  CeString message;
  message.Format(u"<%s=%s>", kRefreshKey, kTrue);
  return Send(message);
}

void CSyncStatusQ::ResendStatus() {
  CeString status;
  CeString sourceStatus;
  LONG position, total, sourcePosition, sourceTotal;
  {
    // The values are copied out in one hold, so they belong together. The lock must be free before
    // the calls below, because each takes it again and it is not recursive.
    std::lock_guard<std::mutex> guard(m_keptLock);
    status = m_lastStatus;
    sourceStatus = m_lastSourceStatus;
    position = m_lastPosition;
    total = m_lastTotal;
    sourcePosition = m_lastSourcePosition;
    sourceTotal = m_lastSourceTotal;
  }
  SendStatus(status);
  SendSourceStatus(sourceStatus);
  SendProgress(position, total);
  SendSourceProgress(sourcePosition, sourceTotal);
}

void CSyncStatusQ::OnMessage(const CeString& message) {
  // When a refresh request leads to ResendStatus, m_keptLock is taken inside this lock. The Send
  // methods let go of m_keptLock before they send, so the two are not taken in the opposite order.
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  CeString value;
  if (FindTag(message, kSyncCompleteKey, value)) {
    if (m_listener != nullptr) m_listener->SyncComplete(_wtol(value));
  } else if (FindTag(message, kStatusKey, value)) {
    if (m_listener != nullptr) m_listener->SetText1(value);
  } else if (FindTag(message, kSourceStatusKey, value)) {
    if (m_listener != nullptr) m_listener->SetText2(value);
  } else if (FindTag(message, kProgressKey, value) || FindTag(message, kSourceProgressKey, value)) {
    const LONG position = _wtol(value);
    CeString ignored;
    // The condition above is true for either kind of progress, so the main key is looked up again
    // to choose between SetProgress1 and SetProgress2.
    const bool main = FindTag(message, kProgressKey, ignored);
    CeString total;
    // A message without a total uses the last one read: after 3 of 10, a bare <UPDATEPROG=4> is
    // shown as 4 of 10. Both kinds of progress share this value.
    if (FindTag(message, kTotalKey, total)) m_decodedTotal = _wtol(total);
    if (m_listener != nullptr) {
      if (main) {
        m_listener->SetProgress1(position, m_decodedTotal);
      } else {
        m_listener->SetProgress2(position, m_decodedTotal);
      }
    }
  } else if (FindTag(message, kIsCancelledKey, value)) {
    if (value == kAsk) {
      // Without a listener the answer is FALSE, so the asking program still gets a reply.
      const bool cancelled = m_listener != nullptr && m_listener->IsCancelled();
      CeString answer;
      answer.Format(u"<%s=%s>", kIsCancelledKey, cancelled ? kTrue : kFalse);
      Answer(answer);
    }
  } else if (FindTag(message, kCancelKey, value)) {
    if (value == kTrue && m_cancelHandler != nullptr) m_cancelHandler->OnCancel();
  } else if (FindTag(message, kRefreshKey, value)) {
    if (value == kTrue) ResendStatus();
  }
}
