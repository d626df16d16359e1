/*
 * Reads a zip archive through minizip and writes its entries below a destination folder. The
 * archive handle has a current entry: the Goto methods move it, and GetEntryInfo and UnzipFile act
 * on it, so a position must be set before either is called. ExtractAll walks the entries and gives
 * each to UnzipFile, which checks the name and makes a folder or passes a file on to ExtractFile.
 * A set of folders known to exist is shared by these steps and emptied by Close. Failures come
 * back as false with a last error, or as an MVException when a target file cannot be created or
 * written.
 */
#include "core/CUnzipper.h"

#include <minizip/unzip.h>

#include <cstring>
#include <vector>

#include "ce/hostio.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "ui/ProgressListener.h"

namespace {

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY_BIT = 0x10;
#ifndef ERROR_CANCELLED
constexpr DWORD ERROR_CANCELLED = 1223;
#endif

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

// A member name may only name something inside the destination.
bool IsSafeEntryName(const char* name) {
  // Expects "/" already turned into "\", as GetEntryInfo does. An empty name names nothing, and a
  // leading separator would start at the root.
  if (name[0] == '\0' || name[0] == '\\') return false;
  size_t componentStart = 0;
  for (size_t i = 0;; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\\' || c == '\0') {
      // Only a component of exactly two dots is refused. In "a\..\b" the second separator is at
      // index 4 and the component starts at 2, so the length is 2 and both characters are dots;
      // "a..b" passes.
      if (i - componentStart == 2 && name[componentStart] == '.' &&
          name[componentStart + 1] == '.') {
        return false;
      }
      if (c == '\0') return true;
      componentStart = i + 1;
      continue;
    }
    // The terminator was handled above; strchr would otherwise find it in the list and refuse
    // every name.
    if (c < 0x20 || std::strchr(":*?\"<>|", c) != nullptr) return false;
  }
}

bool FolderExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folders on the way to folder that do not exist yet, outermost first.
std::vector<std::u16string> MissingFolders(std::u16string folder) {
  // Climbs from the deepest folder until one exists. For "\A\B\C" with only "\A" present the
  // result is "\A\B", "\A\B\C".
  std::vector<std::u16string> missing;
  while (!folder.empty() && folder != u"\\" && !FolderExists(folder)) {
    missing.insert(missing.begin(), folder);
    const size_t slash = folder.rfind(u'\\');
    if (slash == std::u16string::npos) break;
    folder.resize(slash);
  }
  return missing;
}

// Goes from the innermost folder outwards, because a folder can be removed only when it is empty.
// One that has gained other content stays.
void RemoveFolders(const std::vector<std::u16string>& created) {
  for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
    RemoveDirectoryW(folder->c_str());
  }
}

// Undoes the traces of an entry that failed: its part file and the folders
// made for it.
class EntryRollback {
 public:
  // Takes the list of folders that were missing before the entry, not of those actually made;
  // removing one that was never made does nothing.
  explicit EntryRollback(std::vector<std::u16string> created) : m_created(std::move(created)) {}
  // Runs on every way out of ExtractFile, exceptions included, and does nothing after Commit.
  ~EntryRollback() {
    if (m_committed) return;
    if (!m_partFile.empty()) DeleteFileW(m_partFile.c_str());
    RemoveFolders(m_created);
  }
  void SetPartFile(const WCHAR* path) { m_partFile = path; }
  void Commit() { m_committed = true; }

 private:
  std::vector<std::u16string> m_created;
  std::u16string m_partFile;
  bool m_committed = false;
};

void LogEntryFailure(const WCHAR* format, const std::u16string& path) {
  std::u16string line;
  TraceLog::Log(FormatString(line, format, path.c_str()), 1);
}

}  // namespace

// The local object closes the archive on return, also when an entry throws.
bool CUnzipper::Unzip(const WCHAR* archive, const WCHAR* destination, ProgressListener* listener) {
  CUnzipper unzipper;
  unzipper.SetListener(listener);
  if (!unzipper.Open(archive)) return false;
  return unzipper.ExtractAll(destination);
}

// The handle must be null before Open, which first closes whatever is there. A failed Open is not
// reported here; the object just stays without an archive, and its methods then return false or 0.
CUnzipper::CUnzipper(const WCHAR* archive) : m_archive(nullptr), m_folder{}, m_listener(nullptr) {
  if (archive != nullptr) Open(archive);
}

CUnzipper::~CUnzipper() { Close(); }

bool CUnzipper::Open(const WCHAR* archive) {
  Close();
  if (archive == nullptr || archive[0] == 0) return false;
  // minizip reads the archive through the device's streams, which take the
  // path as 8-bit text in the system code page.
  std::vector<char> narrow(wcslen(archive) * 2 + 1, 0);
  // Two bytes per character and one for the terminator are enough for a single- or double-byte
  // code page: a path of 10 characters gets 21 bytes. The length -1 makes the call convert the
  // terminator too.
  WideCharToMultiByte(CP_ACP, 0, archive, -1, narrow.data(), static_cast<int>(narrow.size()),
                      nullptr, nullptr);
  zlib_filefunc64_def functions = {};
  ce::hostio::FillFileFunctions64(&functions);
  m_archive = unzOpen2_64(narrow.data(), &functions);
  return m_archive != nullptr;
}

bool CUnzipper::Close() {
  // What is known about folders holds for one archive session only; the next one looks at the disk
  // again.
  m_readyFolders.clear();
  if (m_archive == nullptr) return false;
  unzCloseCurrentFile(Archive(m_archive));
  const int result = unzClose(Archive(m_archive));
  m_archive = nullptr;
  return result == UNZ_OK;
}

int CUnzipper::GetFileCount() {
  if (m_archive == nullptr) return 0;
  unz_global_info64 info = {};
  if (unzGetGlobalInfo64(Archive(m_archive), &info) != UNZ_OK) return 0;
  return static_cast<int>(info.number_entry);
}

bool CUnzipper::GotoFirstFile() {
  return m_archive != nullptr && unzGoToFirstFile(Archive(m_archive)) == UNZ_OK;
}

bool CUnzipper::GotoNextFile() {
  return m_archive != nullptr && unzGoToNextFile(Archive(m_archive)) == UNZ_OK;
}

// The archive can only be stepped forward, so each call starts again at the first entry; index 3
// takes three steps. Without an archive the count is 0 and every index is refused.
bool CUnzipper::GotoFile(int index) {
  if (index < 0 || index >= GetFileCount()) return false;
  if (!GotoFirstFile()) return false;
  for (int i = 0; i < index; ++i) {
    if (!GotoNextFile()) return false;
  }
  return true;
}

bool CUnzipper::GetEntryInfo(UnzipFileInfo& info) {
  // The zero fill also supplies the terminator when a name or comment fills the space given to
  // minizip.
  std::memset(&info, 0, sizeof(info));
  if (m_archive == nullptr) return false;
  unz_file_info64 entry = {};
  // The last byte stays the terminator of a name that does not fit.
  if (unzGetCurrentFileInfo64(Archive(m_archive), &entry, info.szFileName,
                              sizeof(info.szFileName) - 1, nullptr, 0, info.szComment,
                              sizeof(info.szComment) - 1) != UNZ_OK) {
    return false;
  }
  // A name of 259 bytes still fits beside its terminator; from 260 on it is cut and must not be
  // used as a target.
  info.nameTooLong = entry.size_filename >= sizeof(info.szFileName);
  for (char* c = info.szFileName; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  info.dwVersion = entry.version;
  info.dwVersionNeeded = entry.version_needed;
  info.dwFlags = entry.flag;
  info.dwCompressionMethod = entry.compression_method;
  info.dwDosDate = entry.dosDate;
  info.dwCRC = entry.crc;
  info.dwCompressedSize = entry.compressed_size;
  info.dwUncompressedSize = entry.uncompressed_size;
  info.dwInternalAttrib = entry.internal_fa;
  info.dwExternalAttrib = entry.external_fa;
  const size_t length = std::strlen(info.szFileName);
  // Archivers mark folders in two ways, by the DOS directory attribute or by a trailing separator.
  // The separators were converted above, so testing for "\" covers both kinds.
  info.bFolder = (entry.external_fa & FILE_ATTRIBUTE_DIRECTORY_BIT) != 0 ||
                 (length > 0 && info.szFileName[length - 1] == '\\');
  return true;
}

bool CUnzipper::GetFileInfo(int index, UnzipFileInfo& info) {
  return GotoFile(index) && GetEntryInfo(info);
}

bool CUnzipper::UnzipFileAt(int index, const WCHAR* destination) {
  return GotoFile(index) && UnzipFile(destination);
}

bool CUnzipper::UnzipFile(const WCHAR* destination) {
  Scoper scope("CUnzipper::UnzipFile()");
  if (m_archive == nullptr) return false;
  if (destination == nullptr) destination = m_folder;
  // Asks the disk once per destination, not once per entry.
  if (m_readyFolders.count(destination) == 0) {
    MVFileWin::CreateDirectory(destination);
    m_readyFolders.insert(destination);
  }

  UnzipFileInfo info;
  if (!GetEntryInfo(info)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  CeString wideName;
  wideName = info.szFileName;
  // A cut name is refused as well, since it would write to a different file than the archive
  // names.
  if (info.nameTooLong || !IsSafeEntryName(info.szFileName)) {
    std::u16string line;
    TraceLog::Log(FormatString(line, u"CUnzipper::UnzipFile(): Refused entry '%s'.",
                               static_cast<const WCHAR*>(wideName)),
                  1);
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  CeString joined;
  CombinePath(joined, destination, wideName);
  std::u16string target = static_cast<const WCHAR*>(joined);

  if (info.bFolder) {
    while (!target.empty() && target.back() == u'\\') target.pop_back();
    if (!CreateFolder(target.c_str())) return false;
    // Stored without a trailing separator, the form in which ExtractFile cuts the folder from a
    // file's path, so files inside this folder find it in the set.
    m_readyFolders.insert(target);
    return true;
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"CUnzipper::UnzipFile(): Unzipping to %s", target.c_str()), 4);
  return ExtractFile(info, target);
}

bool CUnzipper::ExtractFile(const UnzipFileInfo& info, const std::u16string& target) {
  const size_t slash = target.rfind(u'\\');
  const std::u16string folder = slash == std::u16string::npos ? u"\\" : target.substr(0, slash);
  const bool folderReady = m_readyFolders.count(folder) != 0;
  // The missing folders must be listed before CreateParentFolder runs; afterwards they would all
  // exist and a failed entry would leave them behind.
  EntryRollback rollback(folderReady ? std::vector<std::u16string>() : MissingFolders(folder));
  if (!folderReady) {
    if (!CreateParentFolder(target.c_str())) {
      std::u16string line;
      TraceLog::LogError(
          FormatString(line, u"CUnzipper::UnzipFile(): Failed to create file '%s'", target.c_str()),
          static_cast<LONG>(GetLastError()));
      return false;
    }
  }

  const DWORD attributes = GetFileAttributesW(target.c_str());
  // A folder with the target's name cannot be replaced by a file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    LogEntryFailure(u"CUnzipper::UnzipFile(): Failed to create file '%s'", target);
    throw MVException(MVERR_FILE_CREATE, ERROR_ACCESS_DENIED);
  }
  // A file that is there already is replaced only once the entry checked out:
  // the entry goes to a part file beside it first. A new file is written in
  // place and removed again when the entry fails.
  const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
  WCHAR part[MAX_PATH] = {};
  if (replacing) {
    // With 0 as the number the call picks an unused name and creates the file, in the target's own
    // folder so that the later move stays on the same volume.
    if (GetTempFileNameW(folder.c_str(), u"mvz", 0, part) == 0) {
      const DWORD error = GetLastError();
      LogEntryFailure(u"CUnzipper::UnzipFile(): Failed to create file '%s'", target);
      throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(error));
    }
  }
  const WCHAR* written = replacing ? part : target.c_str();
  // Registered before the entry is opened, so that every failure from here on removes the file.
  rollback.SetPartFile(written);

  unzFile archive = Archive(m_archive);
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    LogEntryFailure(u"CUnzipper::UnzipFile(): Cannot read the entry for '%s'.", target);
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  bool ok = true;
  try {
    // The file object lives inside the try block and rollback outside it, so the file is closed
    // before rollback deletes it.
    MVFileWin out(written, true);
    char buffer[kCopyBufferBytes];
    ULONGLONG total = 0;
    while (true) {
      // A negative result is an error, 0 is the end of the entry and a positive one is the number
      // of bytes delivered.
      const int read = unzReadCurrentFile(archive, buffer, sizeof(buffer));
      if (read < 0) {
        TraceLog::LogException(u"CUnzipper::UnzipFile(): unzReadCurrentFile failed.", MVERR_UNPACK,
                               read);
        ok = false;
        break;
      }
      if (read == 0) break;
      DWORD count = 0;
      out.Write(buffer, static_cast<DWORD>(read), &count);
      // A short write counts as a failed entry even though the write itself did not throw.
      if (count < static_cast<DWORD>(read)) {
        ok = false;
        break;
      }
      total += static_cast<ULONGLONG>(read);
    }
    out.Close();
    // Closing the entry checks its CRC once all of it was read.
    const int closed = unzCloseCurrentFile(archive);
    // The size is compared too, so that data ending early without a read error is noticed.
    if (ok && (closed != UNZ_OK || total != info.dwUncompressedSize)) {
      LogEntryFailure(u"CUnzipper::UnzipFile(): Damaged entry for '%s'.", target);
      ok = false;
    }
  } catch (const MVException&) {
    // The entry must not stay open in the archive when the exception leaves.
    unzCloseCurrentFile(archive);
    throw;
  }
  if (!ok) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }

  if (replacing) {
    if (!DeleteFileW(target.c_str()) || !MoveFileW(part, target.c_str())) {
      const DWORD error = GetLastError();
      LogEntryFailure(u"CUnzipper::UnzipFile(): Failed to create file '%s'", target);
      throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(error));
    }
  }
  // Only now is the file in place under its final name; without this call the destructor would
  // delete a newly written one.
  rollback.Commit();
  // Remembered only on success, because a rollback may have removed the folder again.
  m_readyFolders.insert(folder);
  // The result is ignored: an entry whose time cannot be set still counts as extracted.
  SetFileTime(target.c_str(), info.dwDosDate);
  return true;
}

bool CUnzipper::ExtractAll(const WCHAR* destination) {
  Scoper scope("CUnzipper::ExtractAll()");
  if (m_archive == nullptr || destination == nullptr || destination[0] == 0) return false;
  if (!CreateFolder(destination)) return false;
  // An archive without entries counts as a failure, though the destination has been created by
  // then.
  if (GetFileCount() == 0) return false;
  if (!GotoFirstFile()) return false;
  while (true) {
    if (!UnzipFile(destination)) return false;
    // Asked after the entry is finished, so that entry stays on disk. A cancel seen after the last
    // entry still makes the result false.
    if (m_listener != nullptr && m_listener->IsCancelled()) {
      SetLastError(ERROR_CANCELLED);
      return false;
    }
    const int next = unzGoToNextFile(Archive(m_archive));
    // The end of the list is the only successful way out; any other code but UNZ_OK means the
    // directory could not be read further.
    if (next == UNZ_END_OF_LIST_OF_FILE) return true;
    if (next != UNZ_OK) {
      SetLastError(ERROR_INVALID_DATA);
      return false;
    }
  }
}

bool CUnzipper::ExtractAllToFolder() {
  if (m_archive == nullptr) return false;
  return ExtractAll(m_folder);
}

bool CUnzipper::SetFolder(const WCHAR* folder) {
  if (folder == nullptr) return false;
  // Only an existing file is refused here; a path that does not exist yet passes and is created
  // below.
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  const size_t length = std::min<size_t>(wcslen(folder), MAX_PATH - 1);
  std::memcpy(m_folder, folder, length * sizeof(WCHAR));
  m_folder[length] = 0;
  return CreateFolder(m_folder);
}

bool CUnzipper::CreateFolder(const WCHAR* folder) {
  if (folder == nullptr || folder[0] == 0) return false;
  // CreateFolderPath reports success as 0.
  return CFileMgr::CreateFolderPath(CeString(folder)) == 0;
}

bool CUnzipper::CreateParentFolder(const WCHAR* filePath) {
  CeString folder;
  CeString name;
  if (filePath == nullptr || !SplitPath(CeString(filePath), folder, name)) return false;
  return CreateFolder(folder);
}

bool CUnzipper::SetFileTime(const WCHAR* filePath, DWORD dosDate) {
  SYSTEMTIME local = {};
  // The packed value holds, from the top, 7 bits of years since 1980, 4 of month, 5 of day, 5 of
  // hour, 6 of minute and 5 of seconds in steps of two. A year field of 20 gives 2000, and a
  // seconds field of 10 gives 20.
  local.wYear = static_cast<WORD>(((dosDate >> 25) & 0x7F) + 1980);
  local.wMonth = static_cast<WORD>((dosDate >> 21) & 0x0F);
  local.wDay = static_cast<WORD>((dosDate >> 16) & 0x1F);
  local.wHour = static_cast<WORD>((dosDate >> 11) & 0x1F);
  local.wMinute = static_cast<WORD>((dosDate >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((dosDate & 0x1F) * 2);
  FILETIME localTime = {};
  FILETIME utc = {};
  // Fields that form no valid date, such as month 0, fail here, and the file keeps the time it
  // has.
  if (!SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, &utc)) {
    return false;
  }
  // Opened without sharing, so the writer must have closed the file first; ExtractFile has done so
  // by the time it calls this.
  HANDLE file = CreateFileW(filePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The global prefix is needed because the member function of the same name hides the Windows
  // call. The null leaves the last access time alone.
  const BOOL set = ::SetFileTime(file, &utc, nullptr, &utc);
  CloseHandle(file);
  return set != FALSE;
}
