/*
 * Wraps one Win32 file handle for reading, writing and whole-text access, and adds static helpers
 * that join paths and copy, move, list or delete files and folders. The constructor and Reopen get
 * the handle from OpenHandle; Close gives it up, and m_handle and m_open record the result. Write
 * and Truncate set m_written, which makes ToString read the file instead of answering from
 * m_contents. Failures that are raised mostly go through Fail, which traces and then throws
 * MVException. The recursive copy and delete depend on the order of ListDirectoryContents and on
 * the backslash it puts behind folders.
 */
#include "core/MVFileWin.h"

#include <algorithm>
#include <cstring>

#include "ce/windows.h"
#include "core/CUnzipper.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

void LogLine(const WCHAR* format, const WCHAR* a, int level) {
  std::u16string line;
  TraceLog::Log(FormatString(line, format, a), level);
}

void LogLine(const WCHAR* format, const WCHAR* a, const WCHAR* b, int level) {
  std::u16string line;
  TraceLog::Log(FormatString(line, format, a, b), level);
}

// The exception line, then the exception.
[[noreturn]] void Fail(const std::u16string& text, DWORD code, DWORD error, bool log = true) {
  // With log false only this trace line is left out; constructing the MVException still sends its
  // own line to the logging program.
  if (log) TraceLog::LogException(text.c_str(), static_cast<LONG>(code), static_cast<LONG>(error));
  throw MVException(code, static_cast<LONG>(error));
}

std::u16string Formatted(const WCHAR* format, const WCHAR* a, const WCHAR* b = nullptr) {
  std::u16string text;
  FormatString(text, format, a, b);
  return text;
}

}  // namespace

MVFileWin::MVFileWin(const WCHAR* path, bool log)
    : m_path(path == nullptr ? u"" : path), m_log(log) {
  Scoper scope("MVFileWin::MVFileWin()");
  SetLastError(0);
  m_handle = OpenHandle(OPEN_ALWAYS);
  DWORD error = GetLastError();
  if (m_handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
    // Another writer held the file a moment ago: one more try at once.
    m_handle = OpenHandle(OPEN_ALWAYS);
  }
  // The handle decides, not the error: OPEN_ALWAYS sets ERROR_ALREADY_EXISTS when it succeeds on
  // an existing file. If the second try fails too, error still holds the code of the first.
  if (m_handle == INVALID_HANDLE_VALUE) {
    Fail(Formatted(u"MVFileWin() Failed to create file, '%s'.", m_path.c_str()), MVERR_FILE_CREATE,
         error, m_log);
  }
  m_open = true;
  if (m_log) LogLine(u"MVFileWin() created or opened '%s'.", m_path.c_str(), 4);
}

MVFileWin::~MVFileWin() {
  Scoper scope("MVFileWin::~MVFileWin()");
  if (m_handle != INVALID_HANDLE_VALUE) Close();
}

HANDLE MVFileWin::OpenHandle(DWORD disposition) {
  // Sharing is for reading only, so while this handle is open another attempt to open the file for
  // writing fails.
  return CreateFileW(m_path.c_str(), kReadWrite, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool MVFileWin::Write(const void* buffer, DWORD bytes, DWORD* written) {
  Scoper scope("MVFileWin::Write()");
  DWORD count = 0;
  if (!WriteFile(m_handle, buffer, bytes, &count, nullptr)) {
    // Taken before the message is built, as later calls may overwrite the thread's last error. A
    // failure never returns false; it leaves through Fail.
    const DWORD error = GetLastError();
    if (written != nullptr) *written = count;
    Fail(Formatted(u"MVFileWin::Write(): Failed for '%s'.", m_path.c_str()), MVERR_FILE_WRITE,
         error, m_log);
  }
  if (written != nullptr) *written = count;
  m_written = true;
  return true;
}

bool MVFileWin::SetTimes(const FILETIME& time) {
  // The null in the middle leaves the last-access time unchanged.
  return ::SetFileTime(m_handle, &time, nullptr, &time) != FALSE;
}

bool MVFileWin::Read(void* buffer, DWORD bytes, DWORD* read) {
  Scoper scope("MVFileWin::Read()");
  DWORD count = 0;
  if (!ReadFile(m_handle, buffer, bytes, &count, nullptr)) {
    const DWORD error = GetLastError();
    if (read != nullptr) *read = 0;
    Fail(Formatted(u"MVFileWin::Read(): Failed for '%s'.", m_path.c_str()), MVERR_FILE_READ, error,
         m_log);
  }
  // At the end of the file ReadFile succeeds with a count of 0, so callers must look at the count,
  // not at the return value, to know when to stop.
  if (read != nullptr) *read = count;
  return true;
}

const char* MVFileWin::ToString() {
  Scoper scope("MVFileWin::ToString()");
  // The position moves even when the kept text is returned: it is then at the start, and after a
  // fresh read at the end. Callers that write next must set it themselves. The returned pointer
  // refers to m_contents and may become invalid when a later call reads again.
  SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
  if (m_contents.empty() || m_written) {
    m_contents.clear();
    char block[kReadBlockBytes + 10];
    while (true) {
      // Cleared for each block, because the append stops at the first zero byte. A 5000-byte file
      // arrives as 4096 and 904 bytes; without the clearing, the second append would run on into
      // leftovers of the first. The 10 spare bytes keep a full block terminated.
      std::memset(block, 0, sizeof(block));
      DWORD read = 0;
      Read(block, kReadBlockBytes, &read);
      if (read == 0) break;
      m_contents += block;  // a zero byte ends this block's text
    }
  }
  return m_contents.c_str();
}

void MVFileWin::Delete() {
  Scoper scope("MVFileWin::Delete()");
  if (m_log) {
    LogLine(u"MVFileWin::Delete(): Deleting '%s'.", m_path.c_str(), 4);
    LogLine(u"FILE-1 '%s'.", m_path.c_str(), 4);
  }
  // The file must be closed first, as its own open handle would block the deletion.
  Close();
  // Close keeps the handle when CloseHandle fails; resetting it here stops the destructor from
  // trying to close it again.
  m_handle = INVALID_HANDLE_VALUE;
  m_open = false;
  DeleteFile(m_path.c_str());
}

void MVFileWin::Close() {
  Scoper scope("MVFileWin::Close()");
  if (m_log) LogLine(u"MVFileWin::Close(): Closing handle to '%s'.", m_path.c_str(), 4);
  // Only a successful close resets the state. After a failure IsOpen stays true, and the
  // destructor makes another attempt.
  if (CloseHandle(m_handle)) {
    m_open = false;
    m_handle = INVALID_HANDLE_VALUE;
    return;
  }
  if (m_log) {
    std::u16string line;
    TraceLog::Log(FormatString(line,
                               u"MVFileWin::Close(): Failed to close handle for '%s' with "
                               u"error %d.",
                               m_path.c_str(), GetLastError()),
                  2);
  }
}

void MVFileWin::Reopen() {
  Scoper scope("MVFileWin::Reopen()");
  if (m_open) return;
  if (m_log) LogLine(u"MVFileWin::Reopen(): reopening, '%s'.", m_path.c_str(), 4);
  // OPEN_EXISTING, unlike the constructor's OPEN_ALWAYS, fails when the file has gone instead of
  // making an empty one. The new handle starts at position 0.
  HANDLE handle = OpenHandle(OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(Formatted(u"MVFileWin::Reopen(): Failed to reopen file, '%s'.", m_path.c_str()),
         MVERR_FILE_CREATE, GetLastError(), m_log);
  }
  m_handle = handle;
  m_open = true;
}

void MVFileWin::Copy(const WCHAR* target) {
  Scoper scope("MVFileWin::Copy()");
  // The handle is given up for the copy, so the old position is lost. If CopyFile throws, Reopen
  // is not reached and the object stays closed.
  Close();
  CopyFile(m_path.c_str(), target);
  Reopen();
}

void MVFileWin::Unpackage(const WCHAR* targetFolder) {
  Scoper scope("MVFileWin::Unpackage()");
  if (!CUnzipper::Unzip(m_path.c_str(), targetFolder, nullptr)) {
    const DWORD error = GetLastError();
    Fail(Formatted(u"MVFileWin::Unpackage(): Failed for '%s' with target '%s'.", m_path.c_str(),
                   targetFolder),
         MVERR_UNPACK, error);
  }
}

void MVFileWin::WriteString(const std::string& text) {
  Scoper scope("MVFileWin::WriteString()");
  DWORD written = 0;
  Write(text.data(), static_cast<DWORD>(text.size()), &written);
}

DWORD MVFileWin::SetPointer(LONG distance, DWORD method) {
  Scoper scope("MVFileWin::SetPointer()");
  // SetFilePointer's failure value 0xFFFFFFFF can also be a valid low half of a position, so the
  // error code decides, and it must be 0 beforehand.
  SetLastError(0);
  const DWORD position = SetFilePointer(m_handle, distance, nullptr, method);
  const DWORD error = GetLastError();
  if (error != 0) {
    Fail(Formatted(u"MVFileWin::SetPointer(): Failed for '%s'.", m_path.c_str()), MVERR_FILE_WRITE,
         error);
  }
  return position;
}

void MVFileWin::Truncate() {
  Scoper scope("MVFileWin::Truncate()");
  if (!SetEndOfFile(m_handle)) {
    Fail(Formatted(u"MVFileWin::Truncate(): Failed for '%s'.", m_path.c_str()), MVERR_FILE_WRITE,
         GetLastError(), m_log);
  }
  // The content has changed without a Write, so text kept by ToString must not be used again.
  m_written = true;
}

const WCHAR* MVFileWin::AppendToPath(std::u16string& path, const WCHAR* part) {
  // A copy, as part may point into path.
  const std::u16string tail = part == nullptr ? u"" : part;
  // The four joins of a folder and a name all give one backslash: "\a" or "\a\" with "b" or "\b"
  // becomes "\a\b". An empty or null part still leaves a backslash at the end, so "\a" becomes
  // "\a\".
  const bool partHasSeparator = !tail.empty() && tail[0] == u'\\';
  if (path.empty()) {
    // Every caller passes a folder; a bare separator part stays as it is.
    if (!partHasSeparator) path.push_back(u'\\');
    path += tail;
  } else if (path.back() == u'\\') {
    path.append(tail, partHasSeparator ? 1 : 0);
  } else {
    if (!partHasSeparator) path += u'\\';
    path += tail;
  }
  return path.c_str();
}

void MVFileWin::CreateDirectory(const WCHAR* folder) {
  Scoper scope("MVFileWin::CreateDirectory()");
  if (CreateDirectoryW(folder, nullptr)) return;
  const DWORD error = GetLastError();
  // A folder that is already there counts as success, but a file of the same name gives the same
  // error code, so IsDirectory has to tell them apart.
  if (error == ERROR_ALREADY_EXISTS && IsDirectory(folder)) return;
  Fail(Formatted(u"MVFileWin::CreateDirectory(): Failed. Target was '%s'.", folder),
       MVERR_FILE_CREATE, error);
}

bool MVFileWin::IsDirectory(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MVFileWin::MoveDirectory(const WCHAR* source, const WCHAR* target) {
  Scoper scope("MVFileWin::MoveDirectory()");
  if (MoveFileW(source, target)) return;
  Fail(Formatted(u"MVFileWin::MoveDirectory(): Failed. Source was '%s'. Target was '%s'.", source,
                 target),
       MVERR_FOLDER_MOVE, GetLastError());
}

void MVFileWin::MoveFile(const WCHAR* source, const WCHAR* target) {
  Scoper scope("MVFileWin::MoveFile()");
  LogLine(u"MVFileWin::MoveFile(): moving '%s' to '%s'.", source, target, 4);
  if (MoveFileW(source, target)) return;
  Fail(Formatted(u"MVFileWin::MoveFile(): Failed for '%s' with target '%s'.", source, target),
       MVERR_FILE_CREATE, GetLastError());
}

void MVFileWin::CopyFile(const WCHAR* source, const WCHAR* target) {
  Scoper scope("MVFileWin::CopyFile()");
  LogLine(u"MVFileWin::CopyFile(): copying '%s' to '%s'.", source, target, 4);
  SetLastError(0);
  // FALSE lets the copy overwrite an existing target. Access denied gets one immediate second try;
  // if that fails as well, the first error is the one raised.
  if (CopyFileW(source, target, FALSE)) return;
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    if (CopyFileW(source, target, FALSE)) {
      LogLine(u"MVFileWin::CopyFile(): copying '%s' to '%s' worked on second try.", source, target,
              2);
      return;
    }
  }
  Fail(Formatted(u"MVFileWin::CopyFile(): Failed for '%s' with target '%s'.", source, target),
       MVERR_FILE_CREATE, error);
}

void MVFileWin::DeleteFile(const WCHAR* path) {
  Scoper scope("MVFileWin::DeleteFile()");
  LogLine(u"MVFileWin::Delete(): deleting '%s'.", path, 4);
  SetLastError(0);
  DeleteFileW(path);
  const DWORD error = GetLastError();
  // The outcome is read from the error code, hence the reset to 0 above. A missing file is logged
  // like other failures and not raised.
  if (error != 0) {
    TraceLog::LogError(Formatted(u"MVFileWin::Delete(): Failed for '%s'.", path).c_str(),
                       static_cast<LONG>(error));
  }
}

void MVFileWin::DeleteDirectory(const WCHAR* folder) {
  Scoper scope("MVFileWin::DeleteDirectory()");
  LogLine(u"MVFileWin::DeleteDirectory(): deleting '%s'.", folder, 4);
  SetLastError(0);
  if (RemoveDirectoryW(folder)) return;
  const DWORD error = GetLastError();
  // A folder that is already gone counts as deleted. RemoveDirectoryW takes only empty folders, so
  // one with entries left in it ends in the exception below.
  if (error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  TraceLog::LogError(
      Formatted(u"MVFileWin::DeleteDirectory(): failed to delete '%s'.", folder).c_str(),
      static_cast<LONG>(error));
  throw MVException(MVERR_FOLDER_DELETE, static_cast<LONG>(error));
}

void MVFileWin::DeleteDirectoryAndContents(const WCHAR* folder) {
  Scoper scope("MVFileWin::DeleteDirectoryAndContents()");
  LogLine(u"MVFileWin::DeleteDirectoryAndContents(): deleting '%s'.", folder, 4);
  std::vector<std::u16string> entries = ListDirectoryContents(folder, true);
  // The listing puts a folder before its content, and deletion needs the opposite. "d\", "d\x",
  // "e" is worked through as "e", "d\x", "d\". A file that cannot be deleted does not stop the
  // loop itself; its folder then fails in DeleteDirectory.
  std::reverse(entries.begin(), entries.end());
  for (const std::u16string& entry : entries) {
    if (!entry.empty() && entry.back() == u'\\') {
      DeleteDirectory(entry.c_str());
    } else {
      DeleteFile(entry.c_str());
    }
  }
  DeleteDirectory(folder);
}

std::vector<std::u16string> MVFileWin::ListDirectoryContents(const WCHAR* folder, bool recursive) {
  Scoper scope("MVFileWin::ListDirectoryContents()");
  std::vector<std::u16string> list;
  // No folder named: nothing to list (an empty name is the root).
  if (folder == nullptr) return list;
  std::u16string pattern = folder;
  AppendToPath(pattern, u"\\*.*");
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  // A missing folder and one without matches both give an empty list, not an error.
  if (find == INVALID_HANDLE_VALUE) return list;
  do {
    std::u16string full = folder;
    AppendToPath(full, entry.cFileName);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The trailing backslash is the only mark by which callers tell folders from files. Adding
      // the folder ahead of its subtree lets CopyDirectory create it before anything goes inside.
      list.push_back(full + u"\\");
      if (recursive) {
        std::vector<std::u16string> below = ListDirectoryContents(full.c_str(), true);
        list.insert(list.end(), below.begin(), below.end());
      }
    } else {
      list.push_back(full);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return list;
}

void MVFileWin::CopyDirectory(const WCHAR* source, const WCHAR* target) {
  Scoper scope("MVFileWin::CopyDirectory()");
  LogLine(u"MVFileWin::CopyDirectory(): copying from '%s' to '%s'.", source, target, 4);
  CreateDirectory(target);
  const std::u16string from = source;
  // From this backslash on, an entry's path is kept below target. With source "\a\b\" base is 4,
  // so "\a\b\c.txt" gives "\c.txt" and lands directly in target. Without the trailing backslash
  // base would be 2, and "\b" would become part of the target path.
  const size_t base = from.rfind(u'\\');
  for (const std::u16string& entry : ListDirectoryContents(source, true)) {
    std::u16string to = target;
    AppendToPath(to, entry.substr(base == std::u16string::npos ? 0 : base).c_str());
    if (!entry.empty() && entry.back() == u'\\') {
      // Drops the folder mark, so CreateDirectory gets "\t\d" rather than "\t\d\".
      to.pop_back();
      CreateDirectory(to.c_str());
    } else {
      CopyFile(entry.c_str(), to.c_str());
    }
  }
}
