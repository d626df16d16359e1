/*
 * Appends timestamped 8-bit lines to a log file that several threads and programs share. WriteLine
 * formats the line first, then under the named mutex opens the file, adds a version header if it
 * is empty, writes, closes, and rotates a log marked for rotation. The helpers throw MVException
 * on failure, which WriteLine catches, dropping the line. The file is opened anew for each line,
 * so no file handle is kept between calls.
 */
#include "core/LogFile.h"

#include <mutex>
#include <string>

#include "ce/windows.h"
#include "core/LogFolder.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/ProgramVersion.h"
#include "core/TextHelpers.h"

namespace {

std::mutex g_mutexCreation;
HANDLE g_logFileMutex = nullptr;

HANDLE LogFileMutex() {
  std::lock_guard<std::mutex> lock(g_mutexCreation);
  // The handle is kept for later calls; after a failed creation it stays null and the next call
  // tries again.
  if (g_logFileMutex == nullptr) g_logFileMutex = CreateMutexW(nullptr, FALSE, kLogFileMutexName);
  return g_logFileMutex;
}

// The file wrapper's path rule: only a backslash counts as a separator, and
// an empty path gives a part at the root.
void AppendPathPart(std::u16string& path, const WCHAR* part) {
  // The separator is neither doubled nor lost: "\data" with "x.txt" gives "\data\x.txt", and so
  // does "\data\" with "\x.txt".
  const bool partHasSeparator = part[0] == u'\\';
  if (path.empty()) {
    path = partHasSeparator ? part : std::u16string(u"\\") + part;
  } else if (path.back() == u'\\') {
    path += partHasSeparator ? part + 1 : part;
  } else {
    if (!partHasSeparator) path += u'\\';
    path += part;
  }
}

// Opens or creates the file without truncating it, read sharing only; a
// second writer on the same path is retried once at once.
HANDLE OpenLog(const WCHAR* path) {
  SetLastError(0);
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  // Saved before the retry can overwrite it; the exception carries the first attempt's error even
  // if the second fails differently.
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(error));
}

void WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    throw MVException(MVERR_FILE_WRITE, static_cast<LONG>(GetLastError()));
  }
}

class FileCloser {
 public:
  explicit FileCloser(HANDLE file) : m_file(file) {}
  ~FileCloser() { CloseHandle(m_file); }

 private:
  HANDLE m_file;
};

}  // namespace

void RotateTraceLog(const WCHAR* path, DWORD size) {
  // INVALID_FILE_SIZE is the largest DWORD and would pass for a huge log, so it is tested apart. A
  // log of exactly 5000000 bytes stays.
  if (size == INVALID_FILE_SIZE || size <= kTraceLogRotateBytes) return;
  std::u16string backup = path;
  const size_t separator = backup.rfind(u'\\');
  backup.erase(separator == std::u16string::npos ? 0 : separator);
  AppendPathPart(backup, kTraceBackupName);
  // MoveFileW does not replace an existing file, so the former backup has to go first.
  DeleteFileW(backup.c_str());
  MoveFileW(path, backup.c_str());
}

void LogFile::BuildPath(std::u16string& path, const WCHAR* fileName) {
  path.clear();
  std::u16string dataFolder;
  if (LookupDataFolder(dataFolder)) {
    path = dataFolder;
    AppendPathPart(path, u"logs\\");
  }
  AppendPathPart(path, fileName);
}

void LogFile::WriteLine(const char* text) {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  std::string line;
  FormatStringA(line, "%d-%.2d-%.2d %.2d:%.2d:%.2d", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  line += text == nullptr ? "" : text;
  line += "\n";

  try {
    MutexLocker lock(LogFileMutex(), kLogFileMutexWaitMs, nullptr, nullptr, true,
                     MVERR_MUTEX_TIMEOUT, MVERR_MUTEX_TIMEOUT);
    DWORD size = INVALID_FILE_SIZE;
    {
      // The inner block closes the file before rotation: it is opened without delete sharing, so
      // it could not be renamed while this handle is open. The mutex stays held until the rotation
      // is done.
      HANDLE file = OpenLog(GetPath());
      FileCloser closer(file);
      // 0xFFFFFFFF can also be the low half of a valid position, so only a non-zero last error
      // tells failure, and a stale one must be cleared first.
      SetLastError(0);
      const DWORD position = SetFilePointer(file, 0, nullptr, FILE_END);
      if (position == 0xFFFFFFFF && GetLastError() != 0) {
        throw MVException(MVERR_FILE_WRITE, static_cast<LONG>(GetLastError()));
      }
      if (position == 0) {
        const ProgramVersion version = GetProgramVersion();
        std::string header;
        FormatStringA(header, "-v%s.%s.%i-\n", version.first, version.second, version.build);
        WriteAll(file, header);
      }
      WriteAll(file, line);
      size = GetFileSize(file, nullptr);
    }
    // The logging program need not be running: each writer keeps the log
    // within its size.
    if (m_rotates) RotateTraceLog(GetPath(), size);
  } catch (const MVException&) {
    // The line is dropped: logging never fails its caller.
  }
}

void LogFile::Write(const WCHAR* text) {
  std::string narrow;
  WideToNarrow(narrow, text);
  WriteLine(narrow.c_str());
}
