// Folder listings: FindFirstFileW, FindNextFileW, FindClose.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "ce/files.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "fs/Cards.h"
#include "fs/Entries.h"
#include "fs/HostErrors.h"
#include "fs/Names.h"
#include "fs/OpenFile.h"
#include "fs/PathMap.h"
#include "kernel/HandleTable.h"

using ce::fs::Fail;

namespace {

struct FoundEntry {
  std::u16string name;
  ce::fs::EntryInfo info;
};

// A listing taken when the search starts; later changes to the folder do
// not show in it.
class FindObject : public ce::kernel::KernelObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  const char* TypeName() const override { return "find"; }

  // Copies the entry at the cursor and moves on. The lock makes the two one step, so threads
  // sharing a handle do not get the same entry twice. At the end the cursor stays put and further
  // calls keep returning false.
  bool Next(WIN32_FIND_DATAW& out) {
    std::lock_guard lock(mutex_);
    if (next_ >= entries_.size()) return false;
    Fill(entries_[next_++], out);
    return true;
  }

  static void Fill(const FoundEntry& entry, WIN32_FIND_DATAW& out) {
    // Zeroing the whole structure first also supplies the terminator after the name copied below,
    // since std::copy writes none.
    out = WIN32_FIND_DATAW{};
    out.dwFileAttributes = entry.info.attributes;
    out.ftCreationTime = entry.info.creation;
    out.ftLastAccessTime = entry.info.lastAccess;
    out.ftLastWriteTime = entry.info.lastWrite;
    // The 64-bit size is split in halves: 0x100000005 bytes give 1 in the high part and 5 in the
    // low part.
    out.nFileSizeHigh = static_cast<DWORD>(entry.info.size >> 32);
    out.nFileSizeLow = static_cast<DWORD>(entry.info.size);
    std::copy(entry.name.begin(), entry.name.end(), out.cFileName);
  }

 private:
  std::mutex mutex_;
  std::vector<FoundEntry> entries_;
  std::size_t next_ = 0;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// MAX_PATH counts the terminator, so a name may have at most MAX_PATH - 1 characters to fit
// cFileName.
bool Listable(const std::u16string& name) { return !name.empty() && name.size() < MAX_PATH; }

// Reads the folder mapped.parent and keeps the entries that match mapped.name, which holds the
// pattern here. Entries that fail a check are skipped; the call fails only when the folder cannot
// be opened.
DWORD List(const ce::fs::MappedPath& mapped, std::vector<FoundEntry>& out) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(mapped.parent.c_str()));
  if (!dir) return ce::fs::ErrorFromErrno(errno);
  // The search starts at 1 to pass over the leading separator: "\*" has no second one and lies at
  // the root, while "\Temp\*" has one at index 5.
  const bool atRoot = mapped.cePath.find(u'\\', 1) == std::u16string::npos;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view diskName(entry->d_name);
    if (diskName == "." || diskName == "..") continue;
    if (diskName.starts_with(ce::fs::kCopyTempPrefix)) continue;
    FoundEntry found;
    found.name = ce::crt::ToUtf16(diskName);
    if (!Listable(found.name) || !ce::fs::MatchesPattern(mapped.name, found.name)) continue;
    std::string host = mapped.parent;
    host += '/';
    host += diskName;
    struct stat st {};
    // Only files and folders are the device's; links and the like stay out.
    if (lstat(host.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    const bool cardRoot = atRoot && S_ISDIR(st.st_mode) && ce::fs::IsCardName(found.name);
    if (!ce::fs::DescribeEntry(host.c_str(), cardRoot, found.info)) continue;
    out.push_back(std::move(found));
  }
  // readdir returns entries in no useful order, so they are sorted by name to give callers a
  // stable sequence.
  std::sort(out.begin(), out.end(), [](const FoundEntry& a, const FoundEntry& b) {
    return ce::fs::NameLess(a.name, b.name);
  });
  return ERROR_SUCCESS;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  if (!findData) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  ce::fs::MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(fileName, mapped, ce::fs::Wildcards::AllowInLast)) {
    return Fail(error, INVALID_HANDLE_VALUE);
  }
  if (mapped.isRoot) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  std::vector<FoundEntry> entries;
  // A pattern needs a scan of the folder; a plain name is already resolved by MapPath and yields a
  // listing of one entry.
  if (mapped.hasWildcard) {
    if (DWORD error = List(mapped, entries)) return Fail(error, INVALID_HANDLE_VALUE);
  } else if (mapped.IsFile() || mapped.IsFolder()) {
    FoundEntry found;
    found.name = mapped.diskName;
    const bool cardRoot = mapped.isCardName && mapped.IsFolder();
    if (ce::fs::DescribeEntry(mapped.host.c_str(), cardRoot, found.info)) entries.push_back(found);
  }
  if (entries.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

  auto find = std::make_shared<FindObject>(std::move(entries));
  // The list is not empty here, so this call succeeds and leaves the cursor on the second entry
  // for FindNextFileW.
  find->Next(*findData);
  return ce::kernel::InsertHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
  auto find = ce::kernel::LookupHandleAs<FindObject>(findFile);
  if (!find) return FALSE;
  if (!findData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!find->Next(*findData)) return Fail(ERROR_NO_MORE_FILES, FALSE);
  return TRUE;
}

BOOL FindClose(HANDLE findFile) {
  // The lookup checks the type first, so a handle of another kind is refused here instead of being
  // removed.
  if (!ce::kernel::LookupHandleAs<FindObject>(findFile)) return FALSE;
  return ce::kernel::RemoveHandle(findFile) ? TRUE : FALSE;
}
