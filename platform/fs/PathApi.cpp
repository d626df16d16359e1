// The calls that work on entries by path: attributes, delete, copy, move,
// folders and temporary names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "ce/files.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "fs/Entries.h"
#include "fs/HostErrors.h"
#include "fs/OpenFile.h"
#include "fs/PathCache.h"
#include "fs/PathMap.h"
#include "fs/ShareLocks.h"

using ce::fs::Fail;
using ce::fs::FolderChange;
using ce::fs::MappedPath;

namespace {

// Owns a descriptor for one scope. A negative value is allowed, so the result of a failed open can
// be stored and tested with get(). Copying is disabled because two owners would close the same
// number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenForCheck(const char* host) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW refuses a
  // link in the last component. Read access is enough, as the descriptor serves to look at locks.
  return open(host, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

bool IsCardRoot(const MappedPath& mapped) { return mapped.isCardName && mapped.IsFolder(); }

// Does some handle hold a file of this folder tree open?
bool HoldsOpenFile(const std::filesystem::path& folder) {
  // Errors go into this code instead of being thrown; one from stepping the iterator ends the
  // walk.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    // The descriptor lives for one round, so a large tree does not use up the descriptor limit.
    Descriptor fd(OpenForCheck(it->path().c_str()));
    if (fd.get() >= 0 && ce::fs::IsOpenElsewhere(fd.get())) return true;
  }
  return false;
}

// With replace, an existing target is swapped in one step. Without it, RENAME_NOREPLACE has the
// kernel refuse an existing target, which comes back as ERROR_ALREADY_EXISTS. Returns 0 or the
// device's error code.
DWORD Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace)
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : ce::fs::ErrorFromErrno(errno);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Saved because building the string and calling lstat below may change errno.
  const int error = errno;
  if (error == EINVAL) {
    // EINVAL also means that a folder would move into itself. The added slash matters: from "/d/a"
    // the target "/d/a/b" is refused here, while "/d/ab" is not inside it.
    const std::string prefix = from + "/";
    if (to.compare(0, prefix.size(), prefix) == 0) return ERROR_ACCESS_DENIED;
    // A host file system without no-replace renames.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return ERROR_ALREADY_EXISTS;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : ce::fs::ErrorFromErrno(errno);
  }
  return ce::fs::ErrorFromErrno(error);
}

// Deletes the part files of copies that no program holds open any more;
// true when one went.
bool RemoveLeftoverCopies(const std::filesystem::path& folder) {
  bool removed = false;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->path().filename().string().starts_with(ce::fs::kCopyTempPrefix)) continue;
    Descriptor fd(OpenForCheck(it->path().c_str()));
    if (fd.get() < 0) continue;
    // Held across the check and the unlink, so an open that takes the same guard cannot slip in
    // between.
    ce::fs::ShareGuard guard(fd.get());
    if (ce::fs::IsOpenElsewhere(fd.get())) continue;
    if (unlink(it->path().c_str()) == 0) removed = true;
  }
  return removed;
}

// Uses the name as the caller spelled it, not the spelling on disk; that is what lets MoveFileW
// change the letter case of an entry.
std::string NewEntryPath(const MappedPath& mapped) {
  return mapped.parent + '/' + ce::crt::ToUtf8(mapped.name);
}

// The last component of a host path.
std::string_view FileName(const std::string& host) {
  // The result is a view into host, so host must outlive it. "/a/b.txt" gives "b.txt", and a path
  // without a slash is returned whole.
  const std::size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string_view(host)
                                    : std::string_view(host).substr(slash + 1);
}

// Copies from the current offsets of both descriptors to the end of the source. On failure the
// target keeps what was written so far, and the caller has to discard it.
DWORD CopyContent(int from, int to) {
  // The kernel copies between the two files itself where it can, without
  // passing every byte through this program.
  for (;;) {
    // The null offsets make the kernel advance both file positions. The loop below relies on that
    // to carry on without losing or repeating bytes.
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return ERROR_SUCCESS;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // Not between these files (another file system, an old kernel): copied
    // by hand from where the kernel stopped.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return ce::fs::ErrorFromErrno(errno);
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ce::fs::ErrorFromErrno(errno);
    }
    if (n == 0) return ERROR_SUCCESS;
    // write may take fewer bytes than asked, so the rest of the block is offered again until all n
    // are out.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return ce::fs::ErrorFromErrno(errno);
      }
      done += w;
    }
  }
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR fileName) {
  MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(fileName, mapped)) return Fail(error, INVALID_FILE_ATTRIBUTES);
  if (!mapped.exists) return Fail(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  // The card's root folder is passed on as such, because its mode bits alone do not tell it from
  // an ordinary folder.
  return ce::fs::AttributesFromMode(mapped.status.st_mode, IsCardRoot(mapped));
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(fileName, mapped)) return Fail(error, FALSE);
  if (!mapped.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  // This value is the error result of GetFileAttributesW, so a caller that passes it on unchecked
  // is stopped here.
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Folders accept the call and stay unchanged; the attribute is kept in the write permission of
  // files.
  if (!mapped.IsFile()) return TRUE;
  // The mask drops the file type bits, which chmod does not take, and keeps the other permissions.
  mode_t mode = mapped.status.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    // Only the owner's write bit comes back: 0664 made read-only is 0444, and clearing the
    // attribute gives 0644.
    mode |= S_IWUSR;
  }
  if (chmod(mapped.host.c_str(), mode) != 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(fileName, mapped)) return Fail(error, FALSE);
  if (!mapped.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  // unlink looks at the permissions of the folder, not of the file, so the read-only attribute has
  // to be enforced here.
  if (!mapped.IsFile() || ce::fs::IsReadOnly(mapped.status))
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  Descriptor fd(OpenForCheck(mapped.host.c_str()));
  if (fd.get() < 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  // Stays held until the function returns, so the check for other handles still holds when unlink
  // runs. Declared after fd, it is released before the descriptor closes.
  ce::fs::ShareGuard guard(fd.get());
  if (ce::fs::IsOpenElsewhere(fd.get())) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  FolderChange change(mapped.parent);
  if (unlink(mapped.host.c_str()) != 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  // The name comes from the host path, so it has the spelling on disk even if the caller used
  // another letter case.
  change.Removed(FileName(mapped.host));
  return TRUE;
}

// The security attributes are ignored. An existing entry of either kind, file or folder, gives
// ERROR_ALREADY_EXISTS.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
  MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(pathName, mapped)) return Fail(error, FALSE);
  if (mapped.exists) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  // The card folders appear only by inserting the card.
  if (mapped.isCardName) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Opened before mkdir so that it spans the change; Added is called only once the folder is
  // there.
  FolderChange change(mapped.parent, mapped.parentStatusKnown ? &mapped.parentStatus : nullptr);
  if (mkdir(NewEntryPath(mapped).c_str(), 0777) != 0) {
    return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  }
  change.Added(ce::crt::ToUtf8(mapped.name));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName) {
  MappedPath mapped;
  if (DWORD error = ce::fs::MapPath(pathName, mapped)) return Fail(error, FALSE);
  if (!mapped.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (mapped.isRoot || IsCardRoot(mapped)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!mapped.IsFolder()) return Fail(ERROR_DIRECTORY, FALSE);
  // Runs before rmdir and therefore also when the removal then fails.
  ce::fs::pathcache::ForgetFolder(ce::fs::FolderKey(mapped.cePath));
  FolderChange change(mapped.parent);
  if (rmdir(mapped.host.c_str()) != 0) {
    // Kept in a variable because RemoveLeftoverCopies makes host calls of its own that overwrite
    // errno.
    int error = errno;
    // A copy cut off by the end of its program leaves its hidden part file
    // behind; the folder is empty for the device all the same.
    if ((error == ENOTEMPTY || error == EEXIST) && RemoveLeftoverCopies(mapped.host)) {
      // Tried a second time only after a part file was really deleted; if other entries remain,
      // this fails too and its error is the one reported.
      if (rmdir(mapped.host.c_str()) == 0) {
        change.Removed(FileName(mapped.host));
        return TRUE;
      }
      error = errno;
    }
    // rmdir may report a folder with entries as EEXIST or ENOTEMPTY. The general table would turn
    // EEXIST into ERROR_ALREADY_EXISTS, which makes no sense for a removal.
    return Fail(error == EEXIST ? ERROR_DIR_NOT_EMPTY : ce::fs::ErrorFromErrno(error), FALSE);
  }
  change.Removed(FileName(mapped.host));
  return TRUE;
}

// Moves a file or a whole folder without replacing anything. The source is fully checked before
// the target is mapped, so its errors come first when both paths are bad.
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) {
  MappedPath source, target;
  if (DWORD error = ce::fs::MapPath(existingFileName, source)) return Fail(error, FALSE);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (source.isRoot || IsCardRoot(source)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (!source.IsFile() && !source.IsFolder()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (DWORD error = ce::fs::MapPath(newFileName, target)) return Fail(error, FALSE);
  if (target.isRoot || target.isCardName) return Fail(ERROR_ACCESS_DENIED, FALSE);

  const std::string to = NewEntryPath(target);
  if (target.exists) {
    // Only a change of the letter case of the same entry gets past here.
    const bool sameEntry = target.status.st_ino == source.status.st_ino &&
                           target.status.st_dev == source.status.st_dev;
    if (!sameEntry) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    // The same entry in the same spelling: nothing to do, and the move counts as done.
    if (to == source.host) return TRUE;
  }

  // Each folder's listing follows the rename: the name leaves the one and
  // comes into the other (the same folder for a change of letter case).
  const bool sameFolder = source.parent == target.parent;
  // Shared by the folder and file branches below, which differ in how they look for open handles
  // first.
  auto rename = [&]() -> DWORD {
    FolderChange from(source.parent);
    // Filled only when the folders differ, so a rename within one folder is recorded through a
    // single FolderChange.
    std::optional<FolderChange> into;
    if (!sameFolder) {
      into.emplace(target.parent, target.parentStatusKnown ? &target.parentStatus : nullptr);
    }
    // Does not replace, although the target was checked above: one that appeared since then makes
    // the move fail instead of being overwritten.
    if (DWORD error = Rename(source.host, to, false)) return error;
    from.Removed(FileName(source.host));
    (into ? *into : from).Added(FileName(to));
    return ERROR_SUCCESS;
  };
  if (source.IsFolder()) {
    // A folder has no share lock of its own to ask about, so the files below it are examined one
    // by one.
    if (HoldsOpenFile(source.host)) return Fail(ERROR_SHARING_VIOLATION, FALSE);
    // The entries below the folder change their paths with it, so what is cached under the old key
    // has to go.
    ce::fs::pathcache::ForgetFolder(ce::fs::FolderKey(source.cePath));
    if (DWORD error = rename()) return Fail(error, FALSE);
    return TRUE;
  }
  Descriptor fd(OpenForCheck(source.host.c_str()));
  if (fd.get() < 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  // Covers both the check and the rename; the folder branch has no such guard.
  ce::fs::ShareGuard guard(fd.get());
  if (ce::fs::IsOpenElsewhere(fd.get())) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  if (DWORD error = rename()) return Fail(error, FALSE);
  return TRUE;
}

// Puts the source file in the place of the destination, and the source name is gone afterwards.
// The destination comes first in the parameters, the reverse of MoveFileW and CopyFileW, and both
// files must exist.
BOOL DeleteAndRenameFile(LPCWSTR destFile, LPCWSTR sourceFile) {
  MappedPath source, target;
  if (DWORD error = ce::fs::MapPath(sourceFile, source)) return Fail(error, FALSE);
  if (DWORD error = ce::fs::MapPath(destFile, target)) return Fail(error, FALSE);
  if (!source.exists || !target.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (!source.IsFile() || !target.IsFile()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Only the destination is tested, as its content is what gets lost; a read-only source may be
  // moved.
  if (ce::fs::IsReadOnly(target.status)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  Descriptor from(OpenForCheck(source.host.c_str()));
  if (from.get() < 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  ce::fs::ShareGuard sourceGuard(from.get());
  if (ce::fs::IsOpenElsewhere(from.get())) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  Descriptor to(OpenForCheck(target.host.c_str()));
  if (to.get() < 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  ce::fs::ShareGuard targetGuard(to.get());
  if (ce::fs::IsOpenElsewhere(to.get())) return Fail(ERROR_SHARING_VIOLATION, FALSE);
  // A replacing rename swaps the file in one step, so the destination name does not go missing in
  // between. Both guards are still held.
  if (DWORD error = Rename(source.host, target.host, true)) return Fail(error, FALSE);
  return TRUE;
}

// Writes the copy to a part file in the target's folder and renames it into place when complete,
// so a failure midway leaves an existing target untouched.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists) {
  MappedPath source, target;
  if (DWORD error = ce::fs::MapPath(existingFileName, source)) return Fail(error, FALSE);
  if (!source.exists) return Fail(ERROR_FILE_NOT_FOUND, FALSE);
  if (!source.IsFile()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (DWORD error = ce::fs::MapPath(newFileName, target)) return Fail(error, FALSE);
  if (target.isRoot || target.isCardName || target.IsFolder()) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  // Comes before the read-only test, so a caller that forbids replacing gets ERROR_FILE_EXISTS for
  // a read-only target too.
  if (target.exists && failIfExists) return Fail(ERROR_FILE_EXISTS, FALSE);
  if (target.exists && ce::fs::IsReadOnly(target.status)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (ce::device::StorageFull()) return Fail(ERROR_DISK_FULL, FALSE);

  // The source is read as a reader that lets others read only.
  ce::fs::OpenRequest request;
  request.access = ce::fs::kAccessRead;
  request.share = ce::fs::kShareRead;
  request.disposition = OPEN_EXISTING;
  ce::fs::OpenedFile opened;
  if (DWORD error = ce::fs::OpenDeviceFile(existingFileName, request, opened)) {
    return Fail(error, FALSE);
  }
  Descriptor from(opened.fd);
  // Taken before the content is read, because reading may change the access time that the copy is
  // to receive.
  struct stat st {};
  if (fstat(from.get(), &st) != 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);

  // The part file comes and goes within the change; the folder gains the
  // new name only.
  FolderChange change(target.parent, target.parentStatusKnown ? &target.parentStatus : nullptr);
  static thread_local std::mt19937 random(std::random_device{}());
  // Placed in the target's own folder so that the final rename stays within one file system. The
  // prefix keeps it out of listings and lets RemoveDirectoryW recognise it.
  const std::string temp = target.parent + '/' + ce::fs::kCopyTempPrefix + std::to_string(random());
  // Private to the owner until the content is complete; fchmod gives the final mode. O_EXCL fails
  // rather than writing into another copy's part file.
  Descriptor to(open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (to.get() < 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  // For failures before the part file is renamed. The error arrives as a finished value, so unlink
  // cannot disturb it by changing errno.
  auto discard = [&](DWORD error) {
    unlink(temp.c_str());
    return Fail(error, FALSE);
  };
  if (DWORD error = CopyContent(from.get(), to.get())) return discard(error);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // Done after the content, since writing sets a new modification time. The owner's read bit is
  // added so the copy can be opened: 0200 becomes 0600, while 0444 stays as it is.
  if (futimens(to.get(), times) != 0 || fchmod(to.get(), (st.st_mode & 0777) | S_IRUSR) != 0) {
    return discard(ce::fs::ErrorFromErrno(errno));
  }

  // An existing target keeps its spelling on disk; a new one takes the spelling the caller gave.
  const std::string destination = target.exists ? target.host : NewEntryPath(target);
  if (!target.exists) {
    // A file that appeared at the destination during the copy is not overwritten: the rename fails
    // and the part file is removed.
    if (DWORD error = Rename(temp, destination, false)) return discard(error);
    change.Added(FileName(destination));
    return TRUE;
  }
  // Replacing a file that some handle holds open is an open that conflicts.
  Descriptor existing(OpenForCheck(destination.c_str()));
  if (existing.get() >= 0) {
    // Keeps the answer about open handles valid until the rename has replaced the file.
    ce::fs::ShareGuard guard(existing.get());
    if (ce::fs::IsOpenElsewhere(existing.get())) return discard(ERROR_ACCESS_DENIED);
    if (DWORD error = Rename(temp, destination, true)) return discard(error);
    change.Added(FileName(destination));
    return TRUE;
  }
  // The existing target could not be opened for the check, for instance because it is gone by now.
  // failIfExists is false here, as the early test returned otherwise, so this rename replaces.
  if (DWORD error = Rename(temp, destination, !failIfExists)) return discard(error);
  change.Added(FileName(destination));
  return TRUE;
}

// Builds folder, prefix, four hex digits and ".tmp". A nonzero unique just formats the name; zero
// searches for a free one and creates an empty file under it. Returns the number used, or 0 on
// failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
  if (!pathName || !tempFileName) return Fail(ERROR_INVALID_PARAMETER, 0u);
  MappedPath folder;
  if (DWORD error = ce::fs::MapPath(pathName, folder)) return Fail(error, 0u);
  if (!folder.exists) return Fail(ERROR_PATH_NOT_FOUND, 0u);
  if (!folder.IsFolder()) return Fail(ERROR_DIRECTORY, 0u);

  std::u16string base(pathName, ce::crt::Length(pathName));
  if (base.back() != u'\\' && base.back() != u'/') base += u'\\';
  // At most three characters of the prefix are used, and a null prefix counts as empty.
  const std::u16string prefix =
      std::u16string(prefixString ? prefixString : u"", ce::crt::Length(prefixString)).substr(0, 3);
  auto nameFor = [&](UINT number) {
    char digits[8];
    // Masked to 16 bits so that four digits are enough: 0x1A gives "001A" and 0x12345 gives
    // "2345".
    std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFF);
    return base + prefix + ce::crt::ToUtf16(digits) + u".tmp";
  };
  auto deliver = [&](const std::u16string& name, UINT number) {
    // The buffer is taken to hold MAX_PATH characters, so the name must leave room for the
    // terminator.
    if (name.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, 0u);
    std::copy(name.begin(), name.end(), tempFileName);
    tempFileName[name.size()] = 0;
    return number;
  };

  // No file is created here and nothing checks whether the name is taken.
  if (unique != 0) return deliver(nameFor(unique), unique & 0xFFFF);
  // Every number gives a name of the same length, so one test before the loop avoids creating a
  // file whose name could not be delivered.
  if (nameFor(1).size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE, 0u);

  static thread_local std::mt19937 random(std::random_device{}());
  const UINT start = random() & 0xFFFF;
  // Walks all 16-bit numbers once from a random start, wrapping from 0xFFFF to 0. Zero is skipped
  // because it is the failure result.
  for (UINT i = 0; i < 0x10000; ++i) {
    const UINT number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    const std::u16string name = nameFor(number);
    ce::fs::OpenRequest request;
    request.access = ce::fs::kAccessWrite;
    request.disposition = CREATE_NEW;
    ce::fs::OpenedFile opened;
    // CREATE_NEW tests and claims the name in one step, so two callers cannot both receive it.
    const DWORD error = ce::fs::OpenDeviceFile(name.c_str(), request, opened);
    if (error == ERROR_SUCCESS) {
      // The empty file stays on disk and keeps the name reserved for the caller.
      close(opened.fd);
      return deliver(name, number);
    }
    // A taken name leads to the next number; other errors, such as a full disk, would recur and
    // end the search.
    if (error != ERROR_FILE_EXISTS) return Fail(error, 0u);
  }
  return Fail(ERROR_FILE_EXISTS, 0u);
}
