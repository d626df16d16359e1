#include "server/CWininetProcessor.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <type_traits>

#include "ce/seh.h"
#include "ce/windows.h"
#include "core/CrashReport.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "server/WininetWatchdog.h"

namespace {

std::atomic<LONG> gInCalls{0};
std::atomic<LONG> gWaiting{0};
std::atomic<LONG> gDoneAtOnce{0};
std::atomic<LONG> gPolled{0};

constexpr DWORD kFirstSleepMs = 5;
// How long each side of a hand-over watches the op code before it sleeps.
// Most calls and most gaps between one call and the next are shorter than
// this; a thread put to sleep and woken again costs far more.
constexpr auto kSpin = std::chrono::microseconds(60);

// Watches until done() holds or the spin time is up; true when it held.
// With one processor the other side cannot run while this one watches.
template <class Done>
bool SpinFor(Done done) {
  static const bool worthIt = std::thread::hardware_concurrency() > 1;
  if (!worthIt) return done();
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int round = 0;; ++round) {
    if (done()) return true;
    if ((round & 63) == 63 && std::chrono::steady_clock::now() >= until) return done();
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// How long ending a worker waits for it to leave its call; the layer makes
// the call return at once, so this is only reached when something is wrong.
constexpr DWORD kWorkerEndWaitMs = 2000;

template <class T>
ULONG_PTR Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<ULONG_PTR>(value);
  } else {
    return static_cast<ULONG_PTR>(value);
  }
}

template <class T>
T Argument(const ULONG_PTR* arguments, int i) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(arguments[i]);
  } else {
    return static_cast<T>(arguments[i]);
  }
}

bool IsWatched(LONG op) {
  return op >= CWininetProcessor::kSendRequest && op <= CWininetProcessor::kWriteFile;
}

}  // namespace

CWininetProcessor::RequestBlock::~RequestBlock() {
  if (doneEvent != nullptr) CloseHandle(doneEvent);
}

CWininetProcessor::CWininetProcessor(DWORD abandonCode)
    : m_block(std::make_shared<RequestBlock>()),
      m_thread(nullptr),
      m_serverPort(0),
      m_httpService(false),
      m_secure(false),
      m_abandonCode(abandonCode) {
  m_block->abandonCode = abandonCode;
  m_block->doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Reinitialize();
}

std::shared_ptr<CWininetProcessor::RequestBlock> CWininetProcessor::NewBlock() const {
  auto block = std::make_shared<RequestBlock>();
  block->abandonCode = m_abandonCode;
  block->doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return block->doneEvent != nullptr ? block : nullptr;
}

CWininetProcessor::~CWininetProcessor() { CloseThread(); }

bool CWininetProcessor::Reinitialize() {
  Scoper scope("CWininetProcessor::Reinitialize()");
  CloseThread();
  if (m_block->doneEvent == nullptr) return false;
  // The old block may still be held by a worker that was given up; a new
  // worker gets a block of its own.
  if (m_block->abandoned.load() || m_block->workerEnded.load()) {
    auto block = NewBlock();
    if (block == nullptr) return false;
    m_block = std::move(block);
  }
  auto* start = new (std::nothrow) std::shared_ptr<RequestBlock>(m_block);
  if (start == nullptr) return false;
  m_thread = CreateThread(nullptr, 0, WininetFunctionCallThread, start, 0, nullptr);
  if (m_thread == nullptr) {
    delete start;
    return false;
  }
  return true;
}

void CWininetProcessor::CloseThread() {
  if (m_thread == nullptr) return;
  // The worker may wait for work or sit in a WinInet call. Marking the block
  // given up keeps it from writing anything more; ending the thread makes
  // its blocking layer calls (the wait for work included) return at once,
  // so the short wait below only lets it leave the caller's buffers alone.
  {
    std::lock_guard lock(m_block->mutex);
    m_block->abandoned.store(true, std::memory_order_release);
  }
  m_block->changed.notify_all();
  TerminateThread(m_thread, 0);
  WaitForSingleObject(m_thread, kWorkerEndWaitMs);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

ULONG_PTR CWininetProcessor::KeepText(int slot, LPCWSTR text) {
  if (text == nullptr) return 0;
  m_block->texts[slot] = text;
  return Word(m_block->texts[slot].c_str());
}

ULONG_PTR CWininetProcessor::Run(OpCode op) {
  RequestBlock& block = *m_block;
  if (op != kAttemptConnect) {
    block.host = m_serverName;
    // The check must reach the server where it listens, not a default port.
    const INTERNET_PORT defaultPort =
        m_secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (!block.host.empty() && m_serverPort != 0 && m_serverPort != defaultPort) {
      std::u16string port;
      block.host += FormatString(port, u":%u", static_cast<unsigned>(m_serverPort));
    }
    block.httpService = m_httpService;
    block.secure = m_secure;
  }
  block.opCode.store(op, std::memory_order_release);
  return ExecuteWininetFunction();
}

DWORD CWininetProcessor::InternetAttemptConnect(DWORD reserved) {
  Scoper scope("CWininetProcessor::InternetAttemptConnect)()");
  m_block->arguments[0] = Word(reserved);
  return static_cast<DWORD>(Run(kAttemptConnect));
}

HINTERNET CWininetProcessor::InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy,
                                          LPCWSTR proxyBypass, DWORD flags) {
  Scoper scope("CWininetProcessor::InternetOpen)()");
  ULONG_PTR* a = m_block->arguments;
  a[0] = KeepText(0, agent);
  a[1] = Word(accessType);
  a[2] = KeepText(1, proxy);
  a[3] = KeepText(2, proxyBypass);
  a[4] = Word(flags);
  return reinterpret_cast<HINTERNET>(Run(kOpen));
}

HINTERNET CWininetProcessor::InternetConnect(HINTERNET internet, LPCWSTR serverName,
                                             INTERNET_PORT serverPort, LPCWSTR userName,
                                             LPCWSTR password, DWORD service, DWORD flags,
                                             DWORD_PTR context) {
  Scoper scope("CWininetProcessor::InternetConnect)()");
  m_serverName = serverName != nullptr ? serverName : u"";
  m_serverPort = serverPort;
  m_httpService = service == INTERNET_SERVICE_HTTP;
  ULONG_PTR* a = m_block->arguments;
  a[0] = Word(internet);
  a[1] = KeepText(0, serverName);
  a[2] = Word(serverPort);
  a[3] = KeepText(1, userName);
  a[4] = KeepText(2, password);
  a[5] = Word(service);
  a[6] = Word(flags);
  a[7] = Word(context);
  return reinterpret_cast<HINTERNET>(Run(kConnect));
}

HINTERNET CWininetProcessor::HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName,
                                             LPCWSTR version, LPCWSTR referrer,
                                             LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  Scoper scope("CWininetProcessor::HttpOpenRequest()");
  m_secure = (flags & INTERNET_FLAG_SECURE) != 0;
  ULONG_PTR* a = m_block->arguments;
  a[0] = Word(connect);
  a[1] = KeepText(0, verb);
  a[2] = KeepText(1, objectName);
  a[3] = KeepText(2, version);
  a[4] = KeepText(3, referrer);
  RequestBlock& block = *m_block;
  block.acceptTypes.clear();
  block.acceptList.clear();
  if (acceptTypes != nullptr) {
    for (LPCWSTR* type = acceptTypes; *type != nullptr; ++type)
      block.acceptTypes.emplace_back(*type);
    for (const std::u16string& type : block.acceptTypes) block.acceptList.push_back(type.c_str());
    block.acceptList.push_back(nullptr);
  }
  a[5] = acceptTypes != nullptr ? Word(block.acceptList.data()) : 0;
  a[6] = Word(flags);
  a[7] = Word(context);
  return reinterpret_cast<HINTERNET>(Run(kOpenRequest));
}

BOOL CWininetProcessor::HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                                        LPVOID optional, DWORD optionalLength) {
  Scoper scope("CWininetProcessor::HttpSendRequest()");
  ULONG_PTR* a = m_block->arguments;
  a[0] = Word(request);
  RequestBlock& block = *m_block;
  if (headers != nullptr && headersLength != static_cast<DWORD>(-1)) {
    block.texts[0].assign(headers, headersLength);
    a[1] = Word(block.texts[0].c_str());
  } else {
    a[1] = KeepText(0, headers);
  }
  a[2] = Word(headersLength);
  const char* bytes = static_cast<const char*>(optional);
  block.body.assign(bytes, bytes != nullptr ? bytes + optionalLength : bytes);
  a[3] = optional != nullptr ? Word(block.body.data()) : 0;
  a[4] = Word(optionalLength);
  return static_cast<BOOL>(Run(kSendRequest));
}

BOOL CWininetProcessor::HttpEndRequest(HINTERNET request, LPINTERNET_BUFFERSW buffersOut,
                                       DWORD flags, DWORD_PTR context) {
  Scoper scope("CWininetProcessor::HttpEndRequest()");
  ULONG_PTR* a = m_block->arguments;
  a[0] = Word(request);
  a[1] = Word(buffersOut);
  a[2] = Word(flags);
  a[3] = Word(context);
  return static_cast<BOOL>(Run(kEndRequest));
}

BOOL CWininetProcessor::HttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer,
                                      LPDWORD bufferLength, LPDWORD index) {
  Scoper scope("CWininetProcessor::HttpQueryInfo()");
  // The worker writes into the block; the owner's buffer and counts get the
  // outcome only from a call that was not given up.
  const std::shared_ptr<RequestBlock> block = m_block;
  const DWORD capacity = bufferLength != nullptr ? *bufferLength : 0;
  char* bytes = static_cast<char*>(buffer);
  block->out.assign(bytes, bytes != nullptr ? bytes + capacity : bytes);
  block->outLength = capacity;
  block->outIndex = index != nullptr ? *index : 0;
  ULONG_PTR* a = block->arguments;
  a[0] = Word(request);
  a[1] = Word(infoLevel);
  a[2] = buffer != nullptr ? Word(block->out.data()) : 0;
  a[3] = bufferLength != nullptr ? Word(&block->outLength) : 0;
  a[4] = index != nullptr ? Word(&block->outIndex) : 0;
  const BOOL result = static_cast<BOOL>(Run(kQueryInfo));
  if (block == m_block) {
    if (bytes != nullptr) std::copy(block->out.begin(), block->out.end(), bytes);
    if (bufferLength != nullptr) *bufferLength = block->outLength;
    if (index != nullptr) *index = block->outIndex;
  }
  return result;
}

BOOL CWininetProcessor::InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead,
                                         LPDWORD bytesRead) {
  Scoper scope("CWininetProcessor::InternetReadFile()");
  const std::shared_ptr<RequestBlock> block = m_block;
  if (block->out.size() < bytesToRead) block->out.resize(bytesToRead);
  block->outLength = 0;
  ULONG_PTR* a = block->arguments;
  a[0] = Word(file);
  a[1] = buffer != nullptr ? Word(block->out.data()) : 0;
  a[2] = Word(bytesToRead);
  a[3] = bytesRead != nullptr ? Word(&block->outLength) : 0;
  const BOOL result = static_cast<BOOL>(Run(kReadFile));
  if (block == m_block) {
    const DWORD read = std::min(block->outLength, bytesToRead);
    if (buffer != nullptr) std::copy_n(block->out.data(), read, static_cast<char*>(buffer));
    if (bytesRead != nullptr) *bytesRead = block->outLength;
  }
  return result;
}

BOOL CWininetProcessor::InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite,
                                          LPDWORD bytesWritten) {
  Scoper scope("CWininetProcessor::InternetWriteFile()");
  const std::shared_ptr<RequestBlock> block = m_block;
  const char* bytes = static_cast<const char*>(buffer);
  block->body.assign(bytes, bytes != nullptr ? bytes + bytesToWrite : bytes);
  block->outLength = 0;
  ULONG_PTR* a = block->arguments;
  a[0] = Word(file);
  a[1] = buffer != nullptr ? Word(block->body.data()) : 0;
  a[2] = Word(bytesToWrite);
  a[3] = bytesWritten != nullptr ? Word(&block->outLength) : 0;
  const BOOL result = static_cast<BOOL>(Run(kWriteFile));
  if (block == m_block && bytesWritten != nullptr) *bytesWritten = block->outLength;
  return result;
}

BOOL CWininetProcessor::InternetCloseHandle(HINTERNET handle) {
  Scoper scope("CWininetProcessor::InternetCloseHandle()");
  m_block->arguments[0] = Word(handle);
  return static_cast<BOOL>(Run(kCloseHandle));
}

ULONG_PTR CWininetProcessor::ExecuteWininetFunction() {
  Scoper scope("CWininetProcessor::ExecuteWininetFunction()");
  // Held here: giving the worker up replaces the processor's block.
  const std::shared_ptr<RequestBlock> held = m_block;
  RequestBlock& block = *held;
  const DWORD start = GetTickCount();
  if (m_thread == nullptr || block.workerEnded.load(std::memory_order_acquire)) {
    block.opCode.store(kIdle);
    SetLastError(m_abandonCode);
    return 0;
  }
  const LONG op = block.opCode.load(std::memory_order_relaxed);
  {
    // Taken between the op code's store and the wake-up, so the worker
    // cannot miss the call between looking at the op code and sleeping.
    std::lock_guard lock(block.mutex);
  }
  block.changed.notify_all();
  // Most calls are done within moments; the worker wakes this thread the
  // moment it is.
  // The finished call's outcome, counted as done at once or polled.
  const auto finished = [&block, start](std::atomic<LONG>& kind) {
    gWaiting += static_cast<LONG>(GetTickCount() - start - block.elapsed);
    gInCalls += static_cast<LONG>(block.elapsed);
    kind += 1;
    SetLastError(block.lastError);
    return block.result;
  };
  if (SpinFor([&block] { return block.opCode.load(std::memory_order_acquire) == kIdle; }) ||
      WaitForDone(block, kFirstSleepMs)) {
    return finished(gDoneAtOnce);
  }

  // A longer call: the owner waits on the done event, which also ends the
  // wait when its own thread is being stopped, and the watchdog checks the
  // server between the waits.
  ResetEvent(block.doneEvent);
  {
    std::lock_guard lock(block.mutex);
    block.ownerOnEvent = true;
  }
  const auto offEvent = [&block] {
    std::lock_guard lock(block.mutex);
    block.ownerOnEvent = false;
  };
  WininetWatchdog watchdog(GetTickCount());
  for (;;) {
    if (block.opCode.load(std::memory_order_acquire) == kIdle) {
      offEvent();
      return finished(gPolled);
    }
    if (WaitForSingleObject(block.doneEvent, WininetWatchdog::kPollMs) == WAIT_FAILED &&
        GetLastError() == ERROR_OPERATION_ABORTED) {
      // The owner's thread is being stopped: its call is given up now, and
      // the worker and the handle it is blocked on go with it.
      TraceLog::Log(u"CWininetProcessor::ExecuteWininetFunction(): owner stopped", 2);
      offEvent();
      return Abandon();
    }

    const DWORD now = GetTickCount();
    if (!block.httpService || !IsWatched(op) || !watchdog.IsCheckDue(now)) continue;
    switch (watchdog.OnCheck(now, CheckConnection())) {
      case WininetWatchdog::Verdict::kLost:
        TraceLog::Log(u"CWininetProcessor::ExecuteWininetFunction(): detected lost connection", 1);
        break;
      case WininetWatchdog::Verdict::kAbandon:
        offEvent();
        return Abandon();
      default:
        break;
    }
  }
}

bool CWininetProcessor::WaitForDone(RequestBlock& block, DWORD milliseconds) {
  std::unique_lock lock(block.mutex);
  return block.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&block] {
    return block.opCode.load(std::memory_order_acquire) == kIdle;
  });
}

bool CWininetProcessor::CheckConnection() {
  const RequestBlock& block = *m_block;
  if (block.host.empty()) return InternetCheckConnectionW(nullptr, FLAG_ICC_FORCE_CONNECTION, 0);
  const std::u16string address = (block.secure ? u"https://" : u"http://") + block.host;
  return InternetCheckConnectionW(address.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

ULONG_PTR CWininetProcessor::Abandon() {
  TraceLog::Log(u"CWininetProcessor::ExecuteWininetFunction(): killing thread", 1);
  // The worker is stopped through the layer, which makes its call return at
  // once, and the handle it was blocked on (a watched call's first argument
  // is its request handle) is closed so the transfer is not left behind.
  HINTERNET blockedOn = reinterpret_cast<HINTERNET>(m_block->arguments[0]);
  CloseThread();
  if (blockedOn != nullptr) ::InternetCloseHandle(blockedOn);
  // Should the worker not have left its call yet, the old block stays its
  // own: later calls, which fail at once, write into a fresh one.
  if (auto fresh = NewBlock()) {
    fresh->abandoned.store(true);
    m_block = std::move(fresh);
  }
  SetLastError(m_abandonCode);
  return 0;
}

DWORD CWininetProcessor::WininetFunctionCallThread(LPVOID parameter) {
  auto* start = static_cast<std::shared_ptr<RequestBlock>*>(parameter);
  std::shared_ptr<RequestBlock> block = std::move(*start);
  delete start;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  RequestBlock* volatile guarded = block.get();
  CE_SEH_TRY { WorkerLoop(*guarded); }
  CE_SEH_EXCEPT(pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    ReportCrashAndExit(
        "CWininetProcessor",
        CrashDetails{record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                     record.NumberParameters, record.ExceptionInformation[0],
                     record.ExceptionInformation[1]});
  }
  CE_SEH_END
  return 0;
}

void CWininetProcessor::FinishCall(RequestBlock& block) {
  bool ownerOnEvent;
  {
    std::lock_guard lock(block.mutex);
    block.opCode.store(kIdle, std::memory_order_release);
    ownerOnEvent = block.ownerOnEvent;
  }
  block.changed.notify_all();
  if (ownerOnEvent) SetEvent(block.doneEvent);
}

void CWininetProcessor::WorkerLoop(RequestBlock& block) {
  try {
    const auto called = [&block] {
      return block.abandoned.load(std::memory_order_acquire) ||
             block.opCode.load(std::memory_order_acquire) != kIdle;
    };
    for (;;) {
      if (!SpinFor(called)) {
        std::unique_lock lock(block.mutex);
        block.changed.wait(lock, called);
      }
      if (block.abandoned.load(std::memory_order_acquire)) break;
      const DWORD start = GetTickCount();
      SetLastError(0);
      const ULONG_PTR result = CallWininet(block);
      const DWORD lastError = GetLastError();
      // A call given up by its owner may come back here; its owner no
      // longer reads the block, so nothing more is written to it.
      if (block.abandoned.load(std::memory_order_acquire)) break;
      block.result = result;
      block.lastError = lastError;
      block.elapsed = GetTickCount() - start;
      FinishCall(block);
    }
  } catch (const MVException& e) {
    TraceLog::LogException(
        u"Sync--> CWininetProcessor::WininetFunctionCallThread() MVException Caught!",
        static_cast<LONG>(e.GetCode()), e.GetSysError());
  } catch (...) {
    TraceLog::Log(
        u"Sync--> CWininetProcessor::WininetFunctionCallThread() Unknown Exception Caught!", 1);
  }
  // Whatever ended the loop, an owner waiting for a call must not wait on:
  // the call fails with the abandon code.
  block.workerEnded.store(true, std::memory_order_release);
  if (!block.abandoned.load(std::memory_order_acquire) &&
      block.opCode.load(std::memory_order_acquire) != kIdle) {
    block.result = 0;
    block.lastError = block.abandonCode;
    block.elapsed = 0;
    FinishCall(block);
  }
}

ULONG_PTR CWininetProcessor::CallWininet(RequestBlock& block) {
  const ULONG_PTR* a = block.arguments;
  switch (block.opCode.load(std::memory_order_acquire)) {
    case kAttemptConnect:
      return ::InternetAttemptConnect(Argument<DWORD>(a, 0));
    case kOpen:
      return Word(InternetOpenW(Argument<LPCWSTR>(a, 0), Argument<DWORD>(a, 1),
                                Argument<LPCWSTR>(a, 2), Argument<LPCWSTR>(a, 3),
                                Argument<DWORD>(a, 4)));
    case kConnect:
      return Word(InternetConnectW(Argument<HINTERNET>(a, 0), Argument<LPCWSTR>(a, 1),
                                   Argument<INTERNET_PORT>(a, 2), Argument<LPCWSTR>(a, 3),
                                   Argument<LPCWSTR>(a, 4), Argument<DWORD>(a, 5),
                                   Argument<DWORD>(a, 6), Argument<DWORD_PTR>(a, 7)));
    case kOpenRequest:
      return Word(HttpOpenRequestW(Argument<HINTERNET>(a, 0), Argument<LPCWSTR>(a, 1),
                                   Argument<LPCWSTR>(a, 2), Argument<LPCWSTR>(a, 3),
                                   Argument<LPCWSTR>(a, 4), Argument<LPCWSTR*>(a, 5),
                                   Argument<DWORD>(a, 6), Argument<DWORD_PTR>(a, 7)));
    case kSendRequest:
      return Word(HttpSendRequestW(Argument<HINTERNET>(a, 0), Argument<LPCWSTR>(a, 1),
                                   Argument<DWORD>(a, 2), Argument<LPVOID>(a, 3),
                                   Argument<DWORD>(a, 4)));
    case kEndRequest:
      return Word(HttpEndRequestW(Argument<HINTERNET>(a, 0), Argument<LPINTERNET_BUFFERSW>(a, 1),
                                  Argument<DWORD>(a, 2), Argument<DWORD_PTR>(a, 3)));
    case kQueryInfo:
      return Word(HttpQueryInfoW(Argument<HINTERNET>(a, 0), Argument<DWORD>(a, 1),
                                 Argument<LPVOID>(a, 2), Argument<LPDWORD>(a, 3),
                                 Argument<LPDWORD>(a, 4)));
    case kReadFile:
      return Word(::InternetReadFile(Argument<HINTERNET>(a, 0), Argument<LPVOID>(a, 1),
                                     Argument<DWORD>(a, 2), Argument<LPDWORD>(a, 3)));
    case kWriteFile:
      return Word(::InternetWriteFile(Argument<HINTERNET>(a, 0), Argument<LPCVOID>(a, 1),
                                      Argument<DWORD>(a, 2), Argument<LPDWORD>(a, 3)));
    case kCloseHandle:
      return Word(::InternetCloseHandle(Argument<HINTERNET>(a, 0)));
    default:
      return 0;
  }
}

CWininetProcessor::TimingData CWininetProcessor::GetTimingData() {
  return TimingData{gInCalls.load(), gWaiting.load(), gDoneAtOnce.load(), gPolled.load()};
}

void CWininetProcessor::LogTimingData(LONG total) {
  std::u16string line;
  TraceLog::Log(
      FormatString(line,
                   u"Sync timing data (%d/%d): total(%ld), infuncs(%ld), delay(%ld), "
                   u"noloops(%ld), loops(%ld)\n",
                   static_cast<int>(WininetWatchdog::kFirstCheckMs),
                   static_cast<int>(WininetWatchdog::kLaterCheckMs), total, gInCalls.exchange(0),
                   gWaiting.exchange(0), gDoneAtOnce.exchange(0), gPolled.exchange(0)),
      1);
}
