// CreateFileW and the calls on an open file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ce/files.h"
#include "ce/lasterror.h"
#include "device/DeviceProfile.h"
#include "fs/Entries.h"
#include "fs/FileObject.h"
#include "fs/FileTimes.h"
#include "fs/HostErrors.h"
#include "fs/OpenFile.h"

using ce::fs::Fail;

// Translates the Win32 arguments into an OpenRequest, lets OpenDeviceFile do the work and wraps
// the descriptor in a handle. The security attributes and the template handle are ignored.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  // Reads and writes here finish before they return, so a handle for overlapped use is refused at
  // once.
  if (flagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  ce::fs::OpenRequest request;
  // Built up from the generic rights alone; GENERIC_ALL sets both bits, and a call that asks for
  // none of them goes on with 0.
  request.access = 0;
  if (desiredAccess & (GENERIC_READ | GENERIC_ALL)) request.access |= ce::fs::kAccessRead;
  if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) request.access |= ce::fs::kAccessWrite;
  request.share = shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE);
  request.disposition = creationDisposition;
  request.readOnlyWhenCreated = flagsAndAttributes & FILE_ATTRIBUTE_READONLY;
  // Emptying a file needs the right to write. The check comes before the open, so the refused call
  // leaves the file's content alone.
  if (creationDisposition == TRUNCATE_EXISTING && !(request.access & ce::fs::kAccessWrite)) {
    return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }

  ce::fs::OpenedFile opened;
  if (DWORD error = ce::fs::OpenDeviceFile(fileName, request, opened)) {
    return Fail(error, INVALID_HANDLE_VALUE);
  }
  HANDLE handle = ce::kernel::InsertHandle(
      std::make_shared<ce::fs::FileObject>(opened.fd, request.access, opened.cePath));
  // The device tells these two apart through the last error, also on success.
  if (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS) {
    // Success is stored explicitly, since an error left by an earlier call would otherwise look
    // like this call's answer. It comes last so that nothing in between can overwrite it.
    SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  }
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
  // Cleared before the first check, so a caller that ignores the result still finds a defined
  // count after a failure.
  if (bytesRead) *bytesRead = 0;
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  // A null buffer is accepted only together with a length of zero.
  if (overlapped || (!buffer && bytesToRead)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!object->CanRead()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  // One read may deliver less than was asked for, so the loop goes on until the buffer is full or
  // the file ends. With 100 bytes left, a request for 4096 returns TRUE and a count of 100; the
  // next returns TRUE and 0, which is how a program sees the end.
  while (done < bytesToRead) {
    const ssize_t n = read(object->fd(), out + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the error are in the buffer and the file position has moved past them,
      // so they are counted.
      if (bytesRead) *bytesRead = done;
      return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  if (overlapped || (!buffer && bytesToWrite)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!object->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Asked after the handle and its rights, so those errors win over a full disk. A write of zero
  // bytes succeeds even on a full device.
  if (bytesToWrite > 0 && ce::device::StorageFull()) return Fail(ERROR_DISK_FULL, FALSE);
  const auto* in = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  // A host write may take only part of the data; the rest is sent from where it stopped. After an
  // error the count tells how much did reach the file.
  while (done < bytesToWrite) {
    const ssize_t n = write(object->fd(), in + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten) *bytesWritten = done;
      return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = done;
  return TRUE;
}

// Works out the absolute target first and seeks only once it has passed the checks, so a refused
// move leaves the file position where it was.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  std::int64_t move = distance;
  if (distanceHigh) {
    // With a high part the low part is unsigned. A distance of -1 alone means one byte back; with
    // a high part of 0 it means 4294967295 forward, and with a high part of -1 it is one byte back
    // again.
    move = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
        static_cast<std::uint32_t>(distance));
  }
  std::int64_t base = 0;
  switch (moveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = lseek(object->fd(), 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat st {};
      // A failed fstat gives -1, like a failed lseek above, so the one check below covers both.
      base = fstat(object->fd(), &st) == 0 ? st.st_size : -1;
      break;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (base < 0) return Fail(ce::fs::ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  const std::int64_t target = base + move;
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  // Without the high part the position must fit the 32-bit result.
  if (!distanceHigh && target >= static_cast<std::int64_t>(INVALID_SET_FILE_POINTER)) {
    // The limit is itself the failure value, so 0xFFFFFFFE is the highest position a caller
    // without a high part can reach.
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (lseek(object->fd(), target, SEEK_SET) < 0) {
    return Fail(ce::fs::ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  }
  // Written only after the seek has succeeded, so a failed call keeps the caller's value. Position
  // 0x140000000 comes back as 1 here and 0x40000000 as the result.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(target >> 32);
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return INVALID_FILE_SIZE;
  struct stat st {};
  if (fstat(object->fd(), &st) != 0) return Fail(ce::fs::ErrorFromErrno(errno), INVALID_FILE_SIZE);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A caller that passes no pointer gets the low 32 bits alone: a file of 0x100000005 bytes then
  // reports 5.
  if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  if (!object->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // The file ends at the current position, so callers place it with SetFilePointer first. A
  // position past the old end makes the file longer, and the gap reads as zeros; the position
  // itself does not move.
  const off_t position = lseek(object->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd(), position) != 0) {
    return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  if (!object->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // Waits until the data, and the metadata needed to read it back, are on the host's storage; a
  // changed time stamp alone need not be written.
  if (fdatasync(object->fd()) != 0) return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  ce::fs::EntryInfo info;
  if (!ce::fs::DescribeOpenFile(object->fd(), info)) {
    return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  }
  // Each of the three pointers may be null when the caller does not want that time.
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.lastAccess;
  if (lastWrite) *lastWrite = info.lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  if (!object->CanWrite()) return Fail(ERROR_ACCESS_DENIED, FALSE);
  timespec times[2];
  // UTIME_OMIT tells futimens to leave that time as it is, and the seconds beside it are then
  // ignored. A time the caller did not pass therefore stays unchanged.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) times[0] = ce::fs::TimespecFromFileTime(*lastAccess);
  if (lastWrite) times[1] = ce::fs::TimespecFromFileTime(*lastWrite);
  // Skipped when only the creation time is given, since futimens sets just the other two.
  if ((lastAccess || lastWrite) && futimens(object->fd(), times) != 0) {
    return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  }
  // Where the host keeps no extended attributes the creation time stays the
  // host's; nothing the device's programs do depends on more.
  if (creation) ce::fs::StoreCreationTime(object->fd(), *creation);
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  auto object = ce::fs::LookupFile(file);
  if (!object) return FALSE;
  if (!information) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  ce::fs::EntryInfo info;
  if (!ce::fs::DescribeOpenFile(object->fd(), info)) {
    return Fail(ce::fs::ErrorFromErrno(errno), FALSE);
  }
  *information = BY_HANDLE_FILE_INFORMATION{};
  // DescribeOpenFile does not treat any folder as a card's root, so FILE_ATTRIBUTE_TEMPORARY does
  // not show up here.
  information->dwFileAttributes = info.attributes;
  information->ftCreationTime = info.creation;
  information->ftLastAccessTime = info.lastAccess;
  information->ftLastWriteTime = info.lastWrite;
  information->dwVolumeSerialNumber = info.volume;
  information->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(info.size);
  information->nNumberOfLinks = info.links;
  // The index is the host's inode number and the volume comes from its device numbers, so two
  // handles open on the same file report the same values, which lets a program recognise it.
  information->nFileIndexHigh = static_cast<DWORD>(info.fileIndex >> 32);
  information->nFileIndexLow = static_cast<DWORD>(info.fileIndex);
  return TRUE;
}
