#include "core/LoggerClient.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "ce/windows.h"
#include "core/TextHelpers.h"

namespace {

std::mutex g_queueLock;
HANDLE g_queue = nullptr;

std::mutex g_processMutexLock;
HANDLE g_processMutex = nullptr;

HANDLE LoggingQueue() {
  std::lock_guard<std::mutex> lock(g_queueLock);
  if (g_queue == nullptr) {
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(MSGQUEUEOPTIONS);
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.dwMaxMessages = 0;
    options.cbMaxMessage = kLoggingQueueMessageBytes;
    options.bReadAccess = FALSE;
    g_queue = CreateMsgQueue(kLoggingQueueName, &options);
  }
  return g_queue;
}

HANDLE LoggingProcessMutex() {
  std::lock_guard<std::mutex> lock(g_processMutexLock);
  if (g_processMutex == nullptr)
    g_processMutex = CreateMutexW(nullptr, FALSE, kLoggingProcessMutexName);
  return g_processMutex;
}

// True when another process holds the mutex. A probe that gets the mutex,
// also one that finds it abandoned, gives it back at once.
bool HeldElsewhere(HANDLE mutex) {
  const DWORD result = WaitForSingleObject(mutex, 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    ReleaseMutex(mutex);
    return false;
  }
  return true;
}

// The folder of the running program, with its trailing backslash.
bool OwnProgramFolder(std::u16string& folder) {
  WCHAR path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::u16string full(path, length);
  const size_t slash = full.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return false;
  folder = full.substr(0, slash + 1);
  return true;
}

}  // namespace

void SendToLogger(const char* text, bool startLogger, bool appendLineEnd) {
  if (text == nullptr) text = "";
  if (startLogger && std::strcmp(text, kLoggerExit) != 0 && std::strcmp(text, kLoggerFlush) != 0) {
    StartLoggerProcess(kLoggerStartWaitMs);
  }
  HANDLE queue = LoggingQueue();
  if (queue == nullptr) return;
  std::string message(text);
  if (appendLineEnd) message += "\r\n";
  for (size_t offset = 0; offset < message.size(); offset += kLoggingQueueMessageBytes) {
    const size_t piece = std::min<size_t>(kLoggingQueueMessageBytes, message.size() - offset);
    WriteMsgQueue(queue, const_cast<char*>(message.data() + offset), static_cast<DWORD>(piece), 0,
                  0);
  }
}

void FlushLogger() { SendToLogger(kLoggerFlush, true, true); }

void StartLoggerProcess(DWORD waitMs) {
  HANDLE mutex = LoggingProcessMutex();
  if (mutex == nullptr) return;
  if (HeldElsewhere(mutex)) return;

  std::u16string program;
  if (!OwnProgramFolder(program)) return;
  JoinPath(program, kLoggerProgramName);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      nullptr, &info)) {
    return;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);

  if (waitMs == 0) return;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < waitMs) {
    Sleep(kLoggerProbeIntervalMs);
    if (HeldElsewhere(mutex)) return;
  }
}

DWORD GetCurrentThreadIdCE() { return GetCurrentThreadId(); }
