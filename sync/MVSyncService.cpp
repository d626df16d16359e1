#include "sync/MVSyncService.h"

#include <cstring>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"

using namespace sync_protocol;

namespace {

// However many Progress replies arrive meanwhile, the wait for an Ack ends
// after this long, so that a peer writing without end cannot hold a caller.
constexpr DWORD kAckWaitLimitMs = 2000;

MSGQUEUEOPTIONS QueueOptions(bool read) {
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = kMaxMessageBytes;
  options.bReadAccess = read ? TRUE : FALSE;
  return options;
}

void AppendHex(std::u16string& out, unsigned long long value) {
  char16_t digits[17];
  int n = 0;
  do {
    const unsigned digit = static_cast<unsigned>(value & 0xF);
    digits[n++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

void Trace(int level, const WCHAR* format, const char* text = "") {
  std::u16string line;
  TraceLog::Log(FormatString(line, format, text), level);
}

void TraceError(const WCHAR* format, const char* text, DWORD error) {
  std::u16string line;
  TraceLog::LogError(FormatString(line, format, text), static_cast<LONG>(error));
}

// The reply element of a message, or null; a text that does not parse has
// none.
TiXmlElement* FindReply(TiXmlDocument& document) {
  if (document.Error()) return nullptr;
  for (TiXmlNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
    TiXmlElement* element = node->ToElement();
    if (element != nullptr && std::strcmp(element->Value(), kReplyElement) == 0) return element;
  }
  return nullptr;
}

// The kind text right inside the reply element, or null.
const char* ReplyKind(TiXmlElement* reply) {
  TiXmlNode* first = reply->FirstChild();
  const TiXmlText* text = first != nullptr ? first->ToText() : nullptr;
  if (text == nullptr || text->Value() == nullptr || text->Value()[0] == 0) return nullptr;
  return text->Value();
}

const char* ChildText(TiXmlElement* reply, const char* name) {
  TiXmlElement* child = reply->FirstChildElement(name);
  return child != nullptr ? child->GetText() : nullptr;
}

DWORD ReadObjId(TiXmlElement* reply, const char* name) {
  DWORD id = 0xFFFFFFFF;
  ParseObjId(ChildText(reply, name), &id);
  return id;
}

}  // namespace

MVSyncService::MVSyncService(DWORD clientId) : m_clientId(clientId) {
  Scoper scope("Sync--> MVSyncService::MVSyncService()");
  m_serviceMutex = CreateMutexW(nullptr, FALSE, kServiceMutexName);
  if (m_serviceMutex == nullptr) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"Sync--> Error creating sync_svc_mutex_", static_cast<LONG>(error));
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(error));
  }
  m_isSyncingMutex = CreateMutexW(nullptr, FALSE, kIsSyncingMutexName);
  if (m_isSyncingMutex == nullptr) {
    const DWORD error = GetLastError();
    TraceLog::LogError(u"Sync--> Error creating is_syncing_mutex_", static_cast<LONG>(error));
    CloseHandle(m_serviceMutex);
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(error));
  }
}

MVSyncService::~MVSyncService() {
  Scoper scope("Sync--> MVSyncService::~MVSyncService()");
  try {
    SendMsg(0, kCloseQueueWord, false, false);
  } catch (const MVException& e) {
    TraceLog::LogException(u"Sync--> MVSyncService::~MVSyncService(): caught exception",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  } catch (...) {
    TraceLog::Log(u"Sync--> MVSyncService::~MVSyncService(): caught unknown exception", 1);
  }
  CloseHandles();
}

void MVSyncService::CloseHandles() {
  if (m_commandQueue != nullptr) CloseMsgQueue(m_commandQueue);
  if (m_replyQueue != nullptr) CloseMsgQueue(m_replyQueue);
  if (m_isSyncingMutex != nullptr) CloseHandle(m_isSyncingMutex);
  if (m_serviceMutex != nullptr) CloseHandle(m_serviceMutex);
  m_commandQueue = m_replyQueue = m_isSyncingMutex = m_serviceMutex = nullptr;
}

DWORD MVSyncService::Init(SyncServiceListener* listener, bool registerQueue) {
  Scoper scope("Sync--> MVSyncService::Init()");
  std::string narrow;
  MSGQUEUEOPTIONS write = QueueOptions(false);
  m_commandQueue = CreateMsgQueue(kCommandQueueName, &write);
  if (m_commandQueue == nullptr) {
    TraceError(u"Sync--> MVSyncService::Init() failed to create cmd queue [%S]",
               WideToNarrow(narrow, kCommandQueueName), GetLastError());
    return MVERR_SYNC_COMMAND_SEND;
  }
  Trace(3, u"Sync--> MVSyncService::Init() created cmd queue [%S]",
        WideToNarrow(narrow, kCommandQueueName));

  std::u16string name = kReplyQueuePrefix;
  AppendHex(name, GetCurrentProcessId());
  name.push_back(u'-');
  AppendHex(name, reinterpret_cast<uintptr_t>(this));
  MSGQUEUEOPTIONS read = QueueOptions(true);
  m_replyQueue = CreateMsgQueue(name.c_str(), &read);
  if (m_replyQueue == nullptr) {
    TraceError(u"Sync--> MVSyncService::Init() failed to create rsp queue [%S]",
               WideToNarrow(narrow, name.c_str()), GetLastError());
    CloseMsgQueue(m_commandQueue);
    m_commandQueue = nullptr;
    return MVERR_SYNC_COMMAND_SEND;
  }
  WideToNarrow(m_replyQueueName, name.c_str());
  Trace(3, u"Sync--> MVSyncService::Init() created rsp queue [%S]", m_replyQueueName.c_str());

  m_register = registerQueue;
  // Registering never starts the service: a program that only starts up
  // (or is told to close at once) must not wait for it. A service this
  // client starts later is registered with before its first command.
  if (registerQueue) SendMsg(0, kRegQueueWord, false, false);
  m_listener = listener;
  return 0;
}

int MVSyncService::LaunchProcess(bool noLaunch, bool noWait) {
  Scoper scope("Sync--> MVSyncService::LaunchProcess()");
  {
    MutexLocker probe(m_serviceMutex, 0, u"MVSyncService::LaunchProcess()", u"sync_svc_mutex_",
                      false, MutexLocker::kNoCode, MutexLocker::kNoCode);
    if (!probe.IsLocked()) return 1;
    probe.Unlock(MVERR_MUTEX_RELEASE);
  }
  if (noLaunch) return 0;

  std::u16string path;
  mvpath().GetInstallDir(path);
  JoinPath(path, kServiceProgram);
  // Made before the start, so the service finds it to set.
  HANDLE ready = noWait ? nullptr : CreateEventW(nullptr, FALSE, FALSE, kServiceReadyEventName);
  std::u16string commandLine;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &info)) {
    std::string narrow;
    TraceError(u"Sync--> Error launching [%S]", WideToNarrow(narrow, path.c_str()), GetLastError());
    if (ready != nullptr) CloseHandle(ready);
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (noWait) return 0;

  const DWORD start = GetTickCount();
  do {
    MutexLocker probe(m_serviceMutex, 0, u"MVSyncService::LaunchProcess() wait", u"sync_svc_mutex_",
                      false, MutexLocker::kNoCode, MutexLocker::kNoCode);
    // The service takes its mutex before it settles what an ended copy left
    // and opens its command queue: a command written in between would wait
    // there longer than its answer is waited for.
    if (!probe.IsLocked() && IsCommandQueueRead()) break;
    // Released before the pause, so that the starting service can take it.
    if (probe.IsLocked()) probe.Unlock(MutexLocker::kNoCode);
    // The pause ends early when the service says it holds its mutex.
    if (ready != nullptr) {
      WaitForSingleObject(ready, kLaunchProbeMs);
    } else {
      Sleep(kLaunchProbeMs);
    }
  } while (GetTickCount() - start < kLaunchWaitMs);
  if (ready != nullptr) CloseHandle(ready);
  return 0;
}

bool MVSyncService::IsCommandQueueRead() const {
  if (m_commandQueue == nullptr) return true;
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  return !GetMsgQueueInfo(m_commandQueue, &info) || info.wNumReaders > 0;
}

bool MVSyncService::WriteCommand(DWORD objId, const char* word) {
  const std::string text = BuildCommand(word, objId, m_replyQueueName.c_str(), m_clientId);
  Trace(4, u"Sync--> MVSyncService::SendMsg() sending [%S]", text.c_str());
  if (!WriteMsgQueue(m_commandQueue, const_cast<char*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1), 0, 0)) {
    TraceLog::LogError(u"Sync--> Error writing to msg queue", static_cast<LONG>(GetLastError()));
    return false;
  }
  return true;
}

bool MVSyncService::ReadReply(DWORD timeoutMs, std::string& text) {
  char buffer[kMaxMessageBytes + 1] = {};
  DWORD read = 0;
  DWORD flags = 0;
  text.clear();
  if (!ReadMsgQueue(m_replyQueue, buffer, kMaxMessageBytes, &read, timeoutMs, &flags)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    // Longer than any reply: taken from the queue and dropped.
    TraceLog::Log(u"Sync--> MVSyncService: dropped an oversized reply", 1);
    return true;
  }
  text.assign(buffer, strnlen(buffer, read));
  return true;
}

DWORD MVSyncService::SendMsg(DWORD objId, const char* word, bool wait, bool launch) {
  Scoper scope("Sync--> MVSyncService::SendMsg()");
  const int running = LaunchProcess(!launch, false);
  if (running == 0 && !launch) {
    TraceLog::Log(
        u"Sync--> MVSyncService::SendMsg() exiting without launching sync service process", 2);
    return MVERR_SYNC_COMMAND_SEND;
  }
  // A service that did not run knows nothing of this client's registration,
  // and neither does the fresh copy a service starts after each session:
  // a Sync is preceded by the registration every time, so that the session
  // it starts reports to this client from its first step to its end.
  const int command = CommandFromWord(word);
  if (m_register &&
      (command == kSync || (running == 0 && (command == kIsSyncing || command == kStop)))) {
    WriteCommand(0, kRegQueueWord);
  }
  // A command that never reached the service is not waited for as if it had:
  // its caller learns it was not sent.
  if (!WriteCommand(objId, word)) return MVERR_SYNC_COMMAND_SEND;
  if (!wait) {
    TraceLog::Log(u"Sync--> Falling through to 0 return", 3);
    return 0;
  }

  TraceLog::Log(u"Sync--> Waiting for result...", 3);
  const DWORD start = GetTickCount();
  for (;;) {
    std::string text;
    const bool overdue = GetTickCount() - start > kAckWaitLimitMs;
    if (overdue || !ReadReply(kAckWaitMs, text)) {
      const DWORD error = overdue ? ERROR_TIMEOUT : GetLastError();
      TraceLog::LogError(u"Sync--> Error reading response message", static_cast<LONG>(error));
      throw MVException(MVERR_REPLY_READ, static_cast<LONG>(error));
    }
    if (text.empty()) continue;
    Trace(3, u"Sync--> Received msg [%S]", text.c_str());
    // Replies come from another program: one that cannot be read is logged
    // and passed over, never taken for the answer.
    TiXmlDocument document;
    document.Parse(text.c_str());
    TiXmlElement* reply = FindReply(document);
    if (reply == nullptr) {
      TraceLog::Log(u"Sync--> Unable to find response element", 1);
      continue;
    }
    const char* kind = ReplyKind(reply);
    if (kind == nullptr) {
      TraceLog::Log(u"Sync--> Unable to find response text", 1);
      continue;
    }
    if (std::strcmp(kind, kProgressKind) == 0) {
      TraceLog::Log(u"Sync--> queuing up progress report", 3);
      m_pendingReports.push_back(text);
      continue;
    }
    if (std::strcmp(kind, kAckKind) != 0) {
      TraceLog::Log(u"Sync--> Unexpected response message", 1);
      continue;
    }
    // An Ack of an earlier command that came too late is not this one's
    // answer; it reaches the listener like a report.
    const char* ackedWord = ChildText(reply, kCommandElement);
    if (ackedWord == nullptr || std::strcmp(ackedWord, word) != 0 ||
        ReadObjId(reply, kObjIdElement) != objId) {
      TraceLog::Log(u"Sync--> queuing up progress report", 3);
      m_pendingReports.push_back(text);
      continue;
    }
    const char* status = ChildText(reply, kStatusElement);
    Trace(3, u"Sync--> returning ack/nak: %S", status != nullptr ? status : "");
    return status != nullptr && std::strcmp(status, kSuccessWord) == 0 ? 0
                                                                       : MVERR_SYNC_COMMAND_SEND;
  }
}

DWORD MVSyncService::RequestSync(DWORD objId) {
  Scoper scope("Sync--> MVSyncService::RequestSync()");
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Sync--> MVSyncService::RequestSync(%lx)", objId), 3);
  return SendMsg(objId, kSyncWord, false, true);
}

DWORD MVSyncService::StopSync(DWORD objId) {
  Scoper scope("Sync--> MVSyncService::StopSync()");
  std::u16string line;
  TraceLog::Log(FormatString(line, u"Sync--> MVSyncService::StopSync(%d)", objId), 3);
  return SendMsg(objId, kStopWord, false, true);
}

DWORD MVSyncService::RegQueue() { return SendMsg(0, kRegQueueWord, false, true); }

DWORD MVSyncService::KillProcess(bool launch) {
  Scoper scope("Sync--> MVSyncService::KillProcess()");
  return SendMsg(0, kExitWord, false, launch);
}

DWORD MVSyncService::IsSyncing(DWORD objId) {
  if (objId != 0) return SendMsg(objId, kIsSyncingWord, true, true);
  MutexLocker probe(m_isSyncingMutex, 0, nullptr, nullptr, false, MutexLocker::kNoCode,
                    MutexLocker::kNoCode);
  return probe.IsLocked() ? MVERR_SYNC_COMMAND_SEND : 0;
}

bool MVSyncService::IsClientSyncing() {
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  DWORD clients = 0;
  key.GetDword(kSyncingClientsValue, &clients);
  return (clients & m_clientId) != 0;
}

DWORD MVSyncService::CheckForResults() {
  TakeReports();
  const DWORD now = GetTickCount();
  if (now - m_lastServiceTest > kServiceCheckMs) {
    m_lastServiceTest = now;
    LaunchProcess(false, true);
  }
  return 0;
}

void MVSyncService::TakeReports() {
  // Taken out first: the listener may send commands, which add to the list.
  std::vector<std::string> pending;
  pending.swap(m_pendingReports);
  for (const std::string& text : pending) {
    Trace(3, u"Sync--> MVSyncService::CheckForResults() processing queued progress report [%S]",
          text.c_str());
    ProcessProgressReport(text.c_str());
  }
  std::string text;
  while (m_replyQueue != nullptr && ReadReply(0, text)) {
    if (text.empty()) continue;
    Trace(4, u"Sync--> MVSyncService::CheckForResults() processing live progress report [%S]",
          text.c_str());
    ProcessProgressReport(text.c_str());
  }
}

void MVSyncService::ProcessProgressReport(const char* text) {
  Scoper scope("Sync--> MVSyncService::ProcessProgressReport()");
  TiXmlDocument document;
  document.Parse(text);
  TiXmlElement* reply = FindReply(document);
  // A report that cannot be read is dropped, so that it cannot hold up the
  // ones behind it.
  if (reply == nullptr) {
    TraceLog::Log(
        u"Sync--> MVSyncService::ProcessProgressReport() Unable to find progress report response "
        u"element",
        1);
    return;
  }
  if (ReplyKind(reply) == nullptr) {
    TraceLog::Log(
        u"Sync--> MVSyncService::ProcessProgressReport() Unable to find progress report response "
        u"text",
        1);
    return;
  }
  const DWORD objId = ReadObjId(reply, kObjIdElement);
  const DWORD initObjId = ReadObjId(reply, kInitObjElement);
  const LONG status = StatusFromWord(ChildText(reply, kStatusElement));
  const LONG pctDone = ParseDecimal(ChildText(reply, kPctDoneElement));
  const LONG pctAll = ParseDecimal(ChildText(reply, kPctAllElement));
  const LONG mvError = ParseDecimal(ChildText(reply, kMvErrorElement));
  const LONG sysError = ParseDecimal(ChildText(reply, kSysErrorElement));
  if (m_listener != nullptr) {
    m_listener->SyncProgress(objId, initObjId, status, pctDone, pctAll, mvError, sysError);
  }
}
