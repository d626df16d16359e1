#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Logger.h"
#include "ce/windows.h"
#include "core/TextHelpers.h"

namespace {

constexpr const WCHAR* kCrashLogPrefix = u"crash log ";

struct CrashLog {
  std::u16string stem;  // "crash log <time><tick>"
  std::u16string time;  // the fourteen digits of the saving time
  unsigned long tick;
};

// The saved pairs in the logs folder, newest first.
std::vector<CrashLog> ListCrashLogs(const std::u16string& folder) {
  std::vector<CrashLog> logs;
  std::u16string pattern = folder;
  JoinPath(pattern, u"crash log *");
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return logs;
  do {
    std::u16string name = entry.cFileName;
    const size_t prefix = wcslen(kCrashLogPrefix);
    if (name.size() <= prefix + 14) continue;
    std::u16string stem;
    for (const WCHAR* ending : {u"-2.txt", u".txt"}) {
      const size_t length = wcslen(ending);
      if (name.size() > length && name.compare(name.size() - length, length, ending) == 0) {
        stem = name.substr(0, name.size() - length);
        break;
      }
    }
    if (stem.size() <= prefix + 14) continue;
    CrashLog log;
    log.stem = stem;
    log.time = stem.substr(prefix, 14);
    log.tick = wcstoul(stem.c_str() + prefix + 14, nullptr, 16);
    const bool known = std::any_of(logs.begin(), logs.end(),
                                   [&](const CrashLog& other) { return other.stem == stem; });
    if (!known) logs.push_back(log);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  std::sort(logs.begin(), logs.end(), [](const CrashLog& a, const CrashLog& b) {
    if (a.time != b.time) return a.time > b.time;
    return a.tick > b.tick;
  });
  return logs;
}

void ReplaceWith(const std::u16string& folder, const WCHAR* source, const std::u16string& target) {
  std::u16string from = folder;
  JoinPath(from, source);
  std::u16string to = folder;
  JoinPath(to, target.c_str());
  DeleteFileW(to.c_str());
  MoveFileW(from.c_str(), to.c_str());
}

// Crash logs stay on the card until someone collects them; only the newest
// pairs are kept, so that a program that keeps crashing does not fill it.
void PruneCrashLogs(const std::u16string& folder) {
  const std::vector<CrashLog> logs = ListCrashLogs(folder);
  for (size_t i = kCrashLogsKept; i < logs.size(); ++i) {
    for (const WCHAR* ending : {u".txt", u"-2.txt"}) {
      std::u16string path = folder;
      JoinPath(path, (logs[i].stem + ending).c_str());
      DeleteFileW(path.c_str());
    }
  }
}

// A crash log name of the present time that folder does not hold yet.
std::u16string NewCrashLogStem(const std::u16string& folder) {
  const DWORD tick = GetTickCount();
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  std::u16string stem;
  // Two saves within one tick must not share a name either.
  for (DWORD unique = tick;; ++unique) {
    FormatString(stem, u"crash log %d%02d%02d%02d%02d%02d%x", now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond, unique);
    std::u16string existing = folder;
    JoinPath(existing, (stem + u".txt").c_str());
    if (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES) return stem;
  }
}

}  // namespace

void SaveCrashLogs(HANDLE fileMutex) {
  HeldMutex held(fileMutex, kLoggerFileMutexWaitMs);
  FlushLogBuffer(nullptr);
  std::u16string folder;
  GetLogFolder(folder);
  const std::u16string stem = NewCrashLogStem(folder);
  ReplaceWith(folder, kTraceLogName, stem + u".txt");
  ReplaceWith(folder, kTraceBackupName, stem + u"-2.txt");
  PruneCrashLogs(folder);
}

bool SaveBufferAsCrashLog() {
  std::u16string logs;
  GetLogFolder(logs);
  for (const std::u16string& folder : {logs, std::u16string(u"\\")}) {
    std::u16string path = folder;
    JoinPath(path, (NewCrashLogStem(folder) + u".txt").c_str());
    if (WriteBufferToNewFile(path)) return true;
  }
  return false;
}
