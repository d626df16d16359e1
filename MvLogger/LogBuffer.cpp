#include <mutex>
#include <string>

#include "Logger.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ProgramVersion.h"
#include "core/TextHelpers.h"
#include "core/mvpath.h"

namespace {

std::string g_buffer;

// An open attempt that meets another writer of the log is tried again a few
// times before the text is held for a later flush.
constexpr int kOpenTries = 5;
constexpr DWORD kOpenRetryMs = 100;

HANDLE OpenTraceLog(const std::u16string& path) {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    if (attempt > 0) Sleep(kOpenRetryMs);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const char* data, size_t length, size_t* done) {
  *done = 0;
  while (*done < length) {
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, data + *done, static_cast<DWORD>(length - *done), &written, nullptr);
    *done += written;
    if (!ok || written == 0) return false;
  }
  return true;
}

}  // namespace

void PutInBuffer(const char* text, size_t length) {
  g_buffer.append(text, length);
  if (g_buffer.size() > kMaxHeldBytes) {
    // Only while the log cannot be written: the newest text is the one that
    // tells what happened last.
    const size_t drop = g_buffer.size() - kMaxHeldBytes;
    g_buffer.erase(0, drop);
    std::string note;
    FormatStringA(note, "!!!!! MvLogger: %lu bytes of held text dropped.\r\n",
                  static_cast<unsigned long>(drop));
    g_buffer.insert(0, note);
  }
}

void PutInBuffer(const std::string& text) { PutInBuffer(text.data(), text.size()); }

size_t BufferedBytes() { return g_buffer.size(); }

std::string BannerLine() {
  const ProgramVersion version = GetProgramVersion();
  std::u16string wideBuild;
  NarrowToWide(wideBuild, version.second);
  std::u16string wide;
  FormatString(wide, u"mvLogger (build %s rev %d)\r\n", wideBuild.c_str(), version.build);
  std::string narrow;
  WideToNarrow(narrow, wide.c_str());
  return narrow;
}

void GetLogFolder(std::u16string& path) {
  try {
    mvpath paths;
    paths.GetDataDir(path);
  } catch (const MVException&) {
    // Without a data folder the logs go to the device's root, where the
    // programs' own trace lines go as well.
    path = u"\\";
    return;
  }
  JoinPath(path, u"logs");
}

bool FlushLogBuffer(HANDLE fileMutex) {
  if (g_buffer.empty()) return true;
  std::u16string folder;
  GetLogFolder(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  std::u16string logPath = folder;
  JoinPath(logPath, kTraceLogName);

  HeldMutex held(fileMutex, kLoggerFileMutexWaitMs);
  HANDLE file = OpenTraceLog(logPath);
  if (file == INVALID_HANDLE_VALUE) return false;
  SetFilePointer(file, 0, nullptr, FILE_END);
  if (GetFileSize(file, nullptr) == 0) {
    const std::string banner = BannerLine();
    size_t done = 0;
    if (!WriteAll(file, banner.data(), banner.size(), &done)) {
      CloseHandle(file);
      return false;
    }
  }
  size_t done = 0;
  const bool written = WriteAll(file, g_buffer.data(), g_buffer.size(), &done);
  // What reached the file leaves the buffer; the rest waits for the next try.
  g_buffer.erase(0, done);
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (!written) return false;
  RotateTraceLog(logPath.c_str(), size);
  return true;
}

bool WriteBufferToNewFile(const std::u16string& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  const bool written = WriteAll(file, g_buffer.data(), g_buffer.size(), &done);
  CloseHandle(file);
  if (!written) {
    DeleteFileW(path.c_str());
    return false;
  }
  g_buffer.clear();
  return true;
}
