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

// The logging program is started from the running program's own folder, not
// from wherever the registry value PATH points. A program that runs from
// elsewhere (the card launcher, from the card's autorun folder) falls back to
// PATH, but only once it is checked to be the install folder: it must hold
// the main program beside the logging program. Plain registry calls keep the
// logging client below the classes that trace.
bool HoldsFile(const std::u16string& folder, const WCHAR* name) {
  std::u16string path = folder;
  JoinPath(path, name);
  return GetFileAttributesW(path.c_str()) != 0xFFFFFFFF;
}

bool LoggerProgram(std::u16string& program) {
  std::u16string folder;
  if (!OwnProgramFolder(folder) || !HoldsFile(folder, kLoggerProgramName)) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo", 0, 0, &key) !=
        ERROR_SUCCESS) {
      return false;
    }
    WCHAR path[MAX_PATH] = {};
    DWORD bytes = sizeof(path) - sizeof(WCHAR);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, u"PATH", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    folder = path;
    if (folder.empty() || !HoldsFile(folder, u"Mirevo.exe") ||
        !HoldsFile(folder, kLoggerProgramName)) {
      return false;
    }
  }
  program = folder;
  JoinPath(program, kLoggerProgramName);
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
  if (!LoggerProgram(program)) return;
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
