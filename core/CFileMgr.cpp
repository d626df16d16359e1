/*
 * Wraps a C-runtime stream and a set of static file and folder operations behind small result
 * numbers. An object is used in the order Open, read or write, Close; without an open stream the
 * calls do nothing or return kNotOpen, 0 or false. The folder operations share ListFolder, and the
 * copying and deleting ones call themselves for subfolders. The storage test follows one setting
 * shared by the whole process. CombinePath and SplitPath put paths together and take them apart.
 */
#include "core/CFileMgr.h"

#include <atomic>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

std::atomic<CFileMgr::StorageCheck> g_storageCheck{CFileMgr::StorageCheck::kAlways};

constexpr const WCHAR* kStorageCardFolder = u"\\Storage Card";

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The entries of a folder as FindFirstFileW lists them with "<folder>\*".
std::vector<WIN32_FIND_DATAW> ListFolder(const CeString& folder) {
  // The whole listing is taken and the find handle closed before a caller acts, so deleting or
  // copying in its loop cannot disturb the search. A missing folder looks like an empty one.
  // CopyFolder and DeleteFolder enter every folder listed, so they rely on "." and ".." being
  // absent, as on Windows CE.
  std::vector<WIN32_FIND_DATAW> entries;
  CeString pattern = folder;
  const int length = pattern.GetLength();
  pattern += (length > 0 && pattern[length - 1] == u'\\') ? u"*" : u"\\*";
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.push_back(entry);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return entries;
}

bool IsFolder(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FolderExists(const WCHAR* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ModulePath(std::u16string& path) {
  WCHAR buffer[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0) return false;
  path.assign(buffer, length);
  return true;
}

}  // namespace

CFileMgr::CFileMgr() : m_file(nullptr) {}

CFileMgr::~CFileMgr() = default;

short CFileMgr::Open(const CeString& path, int mode, int binary) {
  Scoper scope("CFileMgr::Open()");
  std::u16string modeText;
  if (mode == kModeRead) modeText = u"r";
  if (mode == kModeWrite) modeText = u"w";
  if (mode == kModeReadWrite) modeText = u"w+";
  if (binary == kBinary) modeText += u"b";
  m_path = path;
  SetLastError(0);
  m_file = _wfopen(path, modeText.c_str());
  if (m_file == nullptr) return kOpenFailed;
  std::u16string line;
  TraceLog::Log(FormatString(line, u"+ Opened %s", static_cast<const WCHAR*>(m_path)), 1);
  return kOk;
}

short CFileMgr::Close() {
  Scoper scope("CFileMgr::Close()");
  if (m_file == nullptr) return kNotOpen;
  // Cleared so that GetLastError below speaks for fclose alone; an older error would make a good
  // close return kShortWrite.
  SetLastError(0);
  const int result = fclose(m_file);
  // fclose ends the stream even when it fails, so the pointer is dropped in both cases and a
  // second Close returns kNotOpen.
  m_file = nullptr;
  DWORD error = GetLastError();
  std::u16string line;
  if (result != 0 || error != 0) {
    // A full or pulled card often shows only here, when the buffered bytes
    // are written out: the file is then incomplete.
    if (error == 0) error = ERROR_WRITE_FAULT;
    TraceLog::Log(FormatString(line, u"CFileMgr::Close() Failed %s with error %d",
                               static_cast<const WCHAR*>(m_path), error),
                  1);
    return kShortWrite;
  }
  TraceLog::Log(FormatString(line, u"- Closed %s", static_cast<const WCHAR*>(m_path)), 1);
  return kOk;
}

size_t CFileMgr::Read(void* buffer, size_t bytes) {
  if (m_file == nullptr) return 0;
  return fread(buffer, 1, bytes, m_file);
}

bool CFileMgr::ReadLine(WCHAR* buffer, int size) {
  if (m_file == nullptr || buffer == nullptr || size <= 0) return false;
  // The stream holds UTF-16 units; a line keeps its line feed.
  int count = 0;
  // size counts units including the terminator, and a longer line comes back in pieces: with size
  // 4, "abcd" and its line feed give "abc", then "d" with the line feed.
  while (count < size - 1) {
    WCHAR unit = 0;
    if (fread(&unit, sizeof(unit), 1, m_file) != 1) break;
    buffer[count++] = unit;
    if (unit == u'\n') break;
  }
  buffer[count] = 0;
  return count > 0;
}

short CFileMgr::Write(const void* buffer, size_t bytes) {
  if (m_file == nullptr) return kNotOpen;
  return fwrite(buffer, 1, bytes, m_file) < bytes ? kShortWrite : kOk;
}

long CFileMgr::GetSize() {
  if (m_file == nullptr) return 0;
  if (fseek(m_file, 0, SEEK_END) != 0) return 0;
  const long size = ftell(m_file);
  // The stream is left at its start, not where it was, so a caller in the middle of reading has to
  // Seek back.
  fseek(m_file, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

void CFileMgr::Seek(long offset) {
  if (m_file != nullptr) fseek(m_file, offset, SEEK_SET);
}

bool CFileMgr::FileExists(const CeString& path) {
  // Opening is the test, so a folder, or a file that cannot be opened for reading, counts as
  // absent. PathExists asks only for attributes and accepts folders too.
  FILE* file = _wfopen(path, u"rb");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

bool CFileMgr::PathExists(const CeString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

short CFileMgr::GetFileSize(const CeString& path, DWORD* size) {
  *size = 0;
  FILE* file = _wfopen(path, u"rb");
  if (file == nullptr) return kNotOpen;
  if (fseek(file, 0, SEEK_END) == 0) {
    const long end = ftell(file);
    if (end > 0) *size = static_cast<DWORD>(end);
  }
  fclose(file);
  return kOk;
}

bool CFileMgr::GetFileTime(const CeString& path, FILETIME* time) {
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(path, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // The time is the entry's creation time, not that of its last write.
  return FileTimeToLocalFileTime(&entry.ftCreationTime, time) != FALSE;
}

void CFileMgr::SetStorageCheck(StorageCheck check) { g_storageCheck = check; }

bool CFileMgr::IsStorageAvailable() {
  if (g_storageCheck.load() == StorageCheck::kAlways) return true;
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(kStorageCardFolder, &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

short CFileMgr::DeleteFile(const CeString& path) { return DeleteFileW(path) ? kOk : kDeleteFailed; }

short CFileMgr::CopyFile(const CeString& source, const CeString& target) {
  Scoper scope("CFileMgr::CopyFile()");
  std::u16string text;
  FormatString(text, u"CFileMgr::CopyFile() Copying '%s' to '%s'",
               static_cast<const WCHAR*>(source), static_cast<const WCHAR*>(target));
  TraceLog::Log(text.c_str(), 4);
  if (CopyFileW(source, target, FALSE)) return kOk;
  text += u"failed.";
  TraceLog::LogException(text.c_str(), 47, static_cast<LONG>(GetLastError()));
  return kCopyFailed;
}

short CFileMgr::MoveFile(const CeString& source, const CeString& target) {
  // The source is deleted only once the copy has succeeded. If that delete fails, kDeleteFailed
  // comes back and the file exists in both places.
  if (CopyFile(source, target) != kOk) return kMoveCopyFailed;
  return DeleteFile(source);
}

short CFileMgr::CopyFolder(const CeString& source, const CeString& target, bool recursive) {
  Scoper scope("CFileMgr::CopyFolder()");
  short result = kOk;
  // Stops at the first failure and leaves what was copied so far. The target folder itself must
  // exist already, since only subfolders are created here. A missing source lists nothing and
  // gives kOk.
  for (const WIN32_FIND_DATAW& entry : ListFolder(source)) {
    CeString from;
    CeString to;
    CombinePath(from, source, entry.cFileName);
    CombinePath(to, target, entry.cFileName);
    if (!IsFolder(entry)) {
      result = CopyFile(from, to);
    } else if (recursive) {
      CreateFolderPath(to);
      result = CopyFolder(from, to, recursive);
    }
    if (result != kOk) break;
  }
  return result;
}

DWORD CFileMgr::DeleteFolder(const CeString& folder, bool recursive) {
  Scoper scope("CFileMgr::DeleteFolder()");
  if (!FolderExists(folder)) return 0;
  DWORD fileError = 0;
  DWORD subfolderError = 0;
  // A failure does not stop the loop: the rest is still tried, and the last error of each kind is
  // kept.
  for (const WIN32_FIND_DATAW& entry : ListFolder(folder)) {
    CeString full;
    CombinePath(full, folder, entry.cFileName);
    if (!IsFolder(entry)) {
      if (!DeleteFileW(full)) fileError = GetLastError();
    } else if (recursive) {
      const DWORD below = DeleteFolder(full, true);
      if (below != 0) subfolderError = below;
    }
  }
  if (!recursive) return fileError;
  DWORD removeError = 0;
  if (FolderExists(folder) && !RemoveDirectoryW(folder)) removeError = GetLastError();
  // A tree that is still there is a failure, whatever left it there.
  if (!FolderExists(folder)) return 0;
  // A file that would not go is reported first, then a subfolder, then the failed removal.
  // ERROR_DIR_NOT_EMPTY keeps the result non-zero when none of them left an error.
  if (fileError != 0) return fileError;
  if (subfolderError != 0) return subfolderError;
  return removeError != 0 ? removeError : ERROR_DIR_NOT_EMPTY;
}

short CFileMgr::DeleteFilesContaining(const CeString& folder, const CeString& text) {
  for (const WIN32_FIND_DATAW& entry : ListFolder(folder)) {
    // wcsstr is case-sensitive, and an empty text matches every name, which would delete all files
    // directly in the folder. Subfolders are left alone.
    if (IsFolder(entry) || wcsstr(entry.cFileName, text) == nullptr) continue;
    CeString full;
    CombinePath(full, folder, entry.cFileName);
    DeleteFileW(full);
  }
  return kOk;
}

short CFileMgr::CreateFolderPath(const CeString& path) {
  std::u16string text = static_cast<const WCHAR*>(path);
  if (!text.empty() && IsSeparator(text.back())) text.pop_back();
  if (text.empty()) return kOk;
  std::vector<std::u16string> components;
  size_t start = text.find_first_of(u"\\/");
  if (start == std::u16string::npos) return kOk;  // taken as absolute: nothing before the first
  // The usual case, a folder that is already there, costs one status query
  // instead of two for each folder on its way.
  if (start == 0 && FolderExists(text.c_str())) return kOk;
  // Each pass takes the text between two separators and skips empty pieces. In "\Data\\Img" the
  // separators are at 0, 5 and 6: the passes give "Data", nothing (end 6 is not above 5 + 1) and
  // "Img".
  while (start != std::u16string::npos) {
    const size_t next = text.find_first_of(u"\\/", start + 1);
    const size_t end = next == std::u16string::npos ? text.size() : next;
    if (end > start + 1) components.push_back(text.substr(start + 1, end - start - 1));
    start = next;
  }
  // One failed level makes the result 1 for good, but the deeper levels are still tried.
  short result = kOk;
  std::u16string current = u"\\";
  for (const std::u16string& component : components) {
    current += component;
    if (!CreateDirectoryW(current.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) {
        if (!FolderExists(current.c_str())) {
          // A file stands where the folder belongs: it gives way.
          if (!DeleteFileW(current.c_str()) || !CreateDirectoryW(current.c_str(), nullptr)) {
            result = 1;
          }
        }
      } else {
        result = 1;
      }
    }
    current += u"\\";
  }
  return result;
}

void CFileMgr::GetModuleFileName(CeString& name) {
  std::u16string path;
  if (!ModulePath(path)) return;
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return;
  name = path.substr(slash + 1).c_str();
}

void CFileMgr::GetModuleFolder(CeString& folder) {
  std::u16string path;
  if (!ModulePath(path)) return;
  const size_t slash = path.rfind(u'\\');
  if (slash == std::u16string::npos) return;
  folder = path.substr(0, slash + 1).c_str();
}

bool SplitPath(const CeString& path, CeString& folder, CeString& name) {
  // Both outputs are emptied before path is read, so neither may be the same object as path.
  folder.Empty();
  name.Empty();
  const std::u16string text = static_cast<const WCHAR*>(path);
  size_t at = text.rfind(u'\\');
  // A slash counts only when there is no backslash at all: "a/b\c.txt" splits into "a/b\" and
  // "c.txt".
  if (at == std::u16string::npos) at = text.rfind(u'/');
  if (at != std::u16string::npos) {
    name = text.substr(at + 1).c_str();
    folder = text.substr(0, at + 1).c_str();
    return true;
  }
  if (text.empty()) return false;
  name = path;
  return true;
}

const WCHAR* CombinePath(CeString& out, const WCHAR* p1, const WCHAR* p2, const WCHAR* p3,
                         const WCHAR* p4, const WCHAR* p5, const WCHAR* p6, const WCHAR* p7,
                         const WCHAR* p8) {
  // Built in a local string, so that a part may point into the text of out.
  std::u16string result;
  for (const WCHAR* part : {p1, p2, p3, p4, p5, p6, p7, p8}) {
    if (part == nullptr) continue;
    // A separator is added only when neither side has one. An empty last part therefore still adds
    // it: "\Data" and "" give "\Data\".
    if (!result.empty() && !IsSeparator(result.back()) && !IsSeparator(part[0])) result += u'\\';
    result += part;
  }
  out = result.c_str();
  return out;
}
