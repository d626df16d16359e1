// A second program for the tests that span processes. Installed on the test
// device as CoreHelper.exe, and as MvLogger.exe to stand in for the logging
// program. It reports through values under the product key's Test\Helper
// subkey and waits there for "Release".
//
//   lock <id hex> <counts> [die]   lock an object, report Locked, hold until Release
//   writelines <count> <tag>       write trace lines "<tag> <n>"
//   holdlogmutex                   hold Mirevo_LogFileMutex until Release
//   startlogger                    StartLoggerProcess(3000), report Elapsed
//   crash                          a worker thread dereferences null
//   probe                          report whether Mirevo_LoggingProcessMutex is free
#include <cstdlib>
#include <string>

#include "ce/windows.h"
#include "core/CQueryThread.h"
#include "core/LoggerClient.h"
#include "core/MirevoUserObject.h"
#include "core/ProgramVersion.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\";

RegistryKey& Report() {
  static RegistryKey key(kHelperKey, HKEY_CURRENT_USER);
  return key;
}

void WaitForRelease() {
  DWORD release = 0;
  for (int i = 0; i < 3000 && !(Report().GetDword(u"Release", &release) && release != 0); ++i) {
    Sleep(10);
  }
}

std::string Narrow(const WCHAR* text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < line.size()) {
    const size_t end = line.find(' ', start);
    const size_t stop = end == std::string::npos ? line.size() : end;
    if (stop > start) words.push_back(line.substr(start, stop - start));
    start = stop + 1;
  }
  return words;
}

// The fault is the hardware exception under test: no sanitizer's check may
// stop it first.
[[gnu::no_sanitize("address", "undefined", "thread")]] void StoreThroughNull() {
  // Read back at run time, so that no compiler drops a store it sees is null.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

class CrashingWorker : public CQueryThread {
 protected:
  void Run(void*) override {
    Scoper scope("CrashingWorker::Run()");
    StoreThroughNull();
  }
};

// The logging program's stand-in: holds its mutex and counts its starts
// until it reads "***exit***" or is released.
int RunAsLogger() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kLoggingProcessMutexName);
  if (WaitForSingleObject(mutex, 500) != WAIT_OBJECT_0) return 0;
  DWORD starts = 0;
  Report().GetDword(u"LoggerStarts", &starts);
  Report().SetDword(u"LoggerStarts", starts + 1);
  MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_ALLOW_BROKEN, 0,
                             kLoggingQueueMessageBytes, TRUE};
  HANDLE queue = CreateMsgQueue(kLoggingQueueName, &options);
  char message[kLoggingQueueMessageBytes];
  for (int i = 0; i < 100; ++i) {
    DWORD read = 0;
    DWORD flags = 0;
    if (ReadMsgQueue(queue, message, sizeof(message), &read, 100, &flags) &&
        std::string(message, read).rfind(kLoggerExit, 0) == 0) {
      break;
    }
  }
  CloseMsgQueue(queue);
  ReleaseMutex(mutex);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::u16string self(path);
  if (self.size() >= 12 && _wcsicmp(self.c_str() + self.size() - 12, u"MvLogger.exe") == 0) {
    return RunAsLogger();
  }

  SetProgramVersion(kMvSyncSvcVersion);
  const std::vector<std::string> words = Words(Narrow(commandLine));
  if (words.empty()) return 2;
  const std::string& command = words[0];

  if (command == "lock" && words.size() >= 3) {
    const DWORD id = static_cast<DWORD>(std::strtoul(words[1].c_str(), nullptr, 16));
    const int counts = std::atoi(words[2].c_str());
    HANDLE token = MirevoUserObject::Lock(id, counts);
    Report().SetDword(u"Locked", token != nullptr ? 1 : 0);
    WaitForRelease();
    if (words.size() >= 4 && words[3] == "die") ExitProcess(3);
    if (token != nullptr) MirevoUserObject::Unlock(token, counts);
    return 0;
  }
  if (command == "writelines" && words.size() >= 3) {
    const int count = std::atoi(words[1].c_str());
    for (int i = 0; i < count; ++i) {
      std::u16string line;
      std::u16string tag;
      NarrowToWide(tag, words[2].c_str());
      TraceLog::Log(FormatString(line, u"%s %d", tag.c_str(), i), 1);
    }
    return 0;
  }
  if (command == "holdlogmutex") {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_LogFileMutex");
    WaitForSingleObject(mutex, INFINITE);
    Report().SetDword(u"Held", 1);
    WaitForRelease();
    ReleaseMutex(mutex);
    return 0;
  }
  if (command == "startlogger") {
    const DWORD start = GetTickCount();
    StartLoggerProcess(kLoggerStartWaitMs);
    Report().SetDword(u"Elapsed", GetTickCount() - start);
    return 0;
  }
  if (command == "probe") {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kLoggingProcessMutexName);
    const DWORD result = WaitForSingleObject(mutex, 0);
    Report().SetDword(u"ProbeResult", result);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    return 0;
  }
  if (command == "crash") {
    Scoper scope("CoreHelper::Crash()");
    CrashingWorker worker;
    worker.Start(nullptr);
    WaitForSingleObject(worker.GetHandle(), 10000);
    return 5;  // not reached: the crash ends the process
  }
  return 2;
}
