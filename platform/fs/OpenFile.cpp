/*
 * Turns a device path and a disposition into one host descriptor that carries its share locks.
 * OpenDeviceFile repeats TryOpen while the file changes between steps; each attempt maps the path
 * afresh, opens or creates the file, then checks and takes the locks. The caller owns a descriptor
 * only after ERROR_SUCCESS, because failed attempts close theirs.
 */
#include "fs/OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ce/files.h"
#include "crt/Utf16.h"
#include "fs/Entries.h"
#include "fs/HostErrors.h"
#include "fs/PathCache.h"
#include "fs/PathMap.h"

namespace ce::fs {
namespace {

bool Truncates(DWORD disposition) {
  return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
}

// One attempt; kRetry asks for another after the file came or went under
// our feet.
constexpr DWORD kRetry = 0xFFFFFFFFu;

DWORD TryOpen(const WCHAR* cePath, const OpenRequest& request, OpenedFile& out) {
  MappedPath mapped;
  if (DWORD error = MapPath(cePath, mapped)) return error;
  if (mapped.isRoot || mapped.IsFolder()) return ERROR_ACCESS_DENIED;
  if (mapped.exists && !mapped.IsFile()) return ERROR_ACCESS_DENIED;

  const bool writes = request.access & kAccessWrite;
  // O_TRUNC is left out because it would empty the file before the share check. O_NOFOLLOW makes
  // the open fail if the last component is a link.
  int flags = O_CLOEXEC | O_NOFOLLOW | (writes ? O_RDWR : O_RDONLY);
  if (request.append) flags |= O_APPEND;

  int fd = -1;
  bool created = false;
  if (mapped.exists) {
    if (request.disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    // Truncating changes the file too, so CREATE_ALWAYS is refused on a read-only file even with
    // read access alone.
    if (IsReadOnly(mapped.status) && (writes || Truncates(request.disposition))) {
      return ERROR_ACCESS_DENIED;
    }
    fd = open(mapped.host.c_str(), flags);
    if (fd < 0) return errno == ENOENT ? kRetry : ErrorFromErrno(errno);
  } else {
    if (request.disposition == OPEN_EXISTING || request.disposition == TRUNCATE_EXISTING) {
      return ERROR_FILE_NOT_FOUND;
    }
    // The card folders appear only by inserting the card.
    if (mapped.isCardName) return ERROR_ACCESS_DENIED;
    // The mode governs later opens; the descriptor from this call can still write to a file
    // created as 0444.
    const mode_t mode = request.readOnlyWhenCreated ? 0444 : 0666;
    FolderChange change(mapped.parent, mapped.parentStatusKnown ? &mapped.parentStatus : nullptr);
    // O_EXCL fails if the file appeared since the mapping. The retry then finds it existing, and
    // CREATE_NEW reports ERROR_FILE_EXISTS.
    fd = open(mapped.host.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0) return errno == EEXIST ? kRetry : ErrorFromErrno(errno);
    change.Added(crt::ToUtf8(mapped.diskName));
    created = true;
  }

  // All failures leave through this one result, so the descriptor is closed in a single place
  // after the guard is released.
  const DWORD error = [&]() -> DWORD {
    // A file this call made has no other handle to clash with yet.
    if (created) {
      return TakeShareLocks(fd, request.access, request.share) ? ERROR_SUCCESS
                                                               : ErrorFromErrno(errno);
    }
    ShareGuard guard(fd);
    struct stat st {};
    // Deleted or replaced while we waited for the guard.
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) return kRetry;
    if (ShareConflicts(fd, request.access, request.share)) return ERROR_ACCESS_DENIED;
    // The locks come before the truncation, so a file whose locks cannot be taken keeps its
    // content.
    if (!TakeShareLocks(fd, request.access, request.share) ||
        (Truncates(request.disposition) && ftruncate(fd, 0) != 0)) {
      return ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
  }();
  if (error != ERROR_SUCCESS) {
    close(fd);
    return error;
  }
  // O_APPEND moves the position only when writing; this makes it start at the end as well.
  if (request.append) lseek(fd, 0, SEEK_END);
  out.fd = fd;
  out.existed = !created;
  out.cePath = mapped.cePath;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD OpenDeviceFile(const WCHAR* cePath, const OpenRequest& request, OpenedFile& out) {
  out = OpenedFile();
  // The range test relies on the dispositions being consecutive numbers.
  if (request.disposition < CREATE_NEW || request.disposition > TRUNCATE_EXISTING) {
    return ERROR_INVALID_PARAMETER;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const DWORD result = TryOpen(cePath, request, out);
    if (result != kRetry) return result;
  }
  // The file kept changing through all 16 attempts, which is reported as if others were using it.
  return ERROR_SHARING_VIOLATION;
}

}  // namespace ce::fs
