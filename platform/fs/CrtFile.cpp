// The C run time's file functions on device paths, as streams over the
// layer's own descriptors (fopencookie), so that their failures reach the
// device's last error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ce/codepage.h"
#include "ce/crtfile.h"
#include "ce/files.h"
#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "fs/HostErrors.h"
#include "fs/OpenFile.h"

namespace {

// Folds the device's error codes into the fewer errno values a C program expects. Several codes
// share one value, so the last error stays the more exact of the two; a code not listed becomes
// EIO.
int ErrnoFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

template <class T>
T FailWith(DWORD error, T result) {
  // Sets the last error first and errno last, so errno holds the mapped value on return. The
  // result is passed through to let callers fail in one return statement.
  SetLastError(error);
  errno = ErrnoFromError(error);
  return result;
}

struct Mode {
  ce::fs::OpenRequest request;
  const char* streamMode = nullptr;
};

// Reads an fopen mode; false for one the C run time does not know.
template <class Char>
bool ParseMode(const Char* text, Mode& mode) {
  if (!text) return false;
  ce::fs::OpenRequest& request = mode.request;
  // fopen has no sharing argument, so a stream lets others both read and write the file.
  request.share = ce::fs::kShareRead | ce::fs::kShareWrite;
  bool plus = false, exclusive = false;
  for (const Char* c = text + 1; *c; ++c) {
    // The letters after the first may come in any order: "rb+" and "r+b" parse alike.
    switch (*c) {
      case '+':
        plus = true;
        break;
      case 'x':
        exclusive = true;
        break;
      case 'b':
      case 't':  // no translation, ever
      case 'c':
      case 'n':
      case 'N':
      case 'S':
      case 'R':
        break;
      case ',':  // "ccs=...": encoded streams are not provided
      default:
        return false;
    }
  }
  switch (text[0]) {
    case 'r':
      request.access = ce::fs::kAccessRead | (plus ? ce::fs::kAccessWrite : 0u);
      request.disposition = OPEN_EXISTING;
      // Only the base letter and the plus reach fopencookie; the other letters are used up here.
      // The strings are literals, so the pointer stays valid after the parse.
      mode.streamMode = plus ? "r+" : "r";
      // "x" asks for a file that does not exist yet, which makes sense only with "w"; "r" and "a"
      // refuse it.
      return !exclusive;
    case 'w':
      request.access = ce::fs::kAccessWrite | (plus ? ce::fs::kAccessRead : 0u);
      // "w" creates the file or empties an existing one, while "wx" fails if it is already there.
      request.disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
      mode.streamMode = plus ? "w+" : "w";
      return true;
    case 'a':
      request.access = ce::fs::kAccessWrite | (plus ? ce::fs::kAccessRead : 0u);
      request.disposition = OPEN_ALWAYS;
      request.append = true;
      mode.streamMode = plus ? "a+" : "a";
      return !exclusive;
    default:
      return false;
  }
}

// Owned by its stream from the moment fopencookie succeeds; StreamClose then closes the descriptor
// and frees the object.
struct Cookie {
  int fd;
};

// Returns after one successful read, even a short one, since stdio asks again when it needs more.
// Zero means end of file; a read interrupted by a signal is repeated.
ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<Cookie*>(cookie)->fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    SetLastError(ce::fs::ErrorFromErrno(errno));
    return -1;
  }
}

// A fopencookie write function must report failure as 0 or a short count, never as a negative
// number. If 1000 of 4096 bytes go out before an error, it returns 1000, and stdio takes the
// shortfall as the error.
ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  if (size > 0 && ce::device::StorageFull()) {
    SetLastError(ERROR_DISK_FULL);
    return 0;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(static_cast<Cookie*>(cookie)->fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ce::fs::ErrorFromErrno(errno));
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// fopencookie expects the resulting position back through offset, whatever whence was. On failure
// the offset is left alone.
int StreamSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t result = lseek64(static_cast<Cookie*>(cookie)->fd, *offset, whence);
  if (result < 0) return -1;
  *offset = result;
  return 0;
}

// The cookie is freed even when close fails: Linux has released the descriptor by then, so a
// second close could hit one that another thread has just opened.
int StreamClose(void* cookie) {
  auto* owned = static_cast<Cookie*>(cookie);
  const int result = close(owned->fd);
  delete owned;
  if (result != 0) SetLastError(ce::fs::ErrorFromErrno(errno));
  return result;
}

FILE* OpenStream(const WCHAR* path, const Mode& mode) {
  ce::fs::OpenedFile opened;
  // A nonzero result is the device's error code; zero means opened holds a descriptor that this
  // function must pass on or close.
  if (DWORD error = ce::fs::OpenDeviceFile(path, mode.request, opened)) {
    return FailWith(error, static_cast<FILE*>(nullptr));
  }
  auto* cookie = new Cookie{opened.fd};
  FILE* stream =
      fopencookie(cookie, mode.streamMode,
                  cookie_io_functions_t{StreamRead, StreamWrite, StreamSeek, StreamClose});
  // No stream took over the descriptor and the cookie, so both are released here.
  if (!stream) {
    close(opened.fd);
    delete cookie;
    return FailWith(ERROR_NOT_ENOUGH_MEMORY, static_cast<FILE*>(nullptr));
  }
  return stream;
}

}  // namespace

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  Mode parsed;
  if (!ParseMode(mode, parsed))
    return FailWith(ERROR_INVALID_PARAMETER, static_cast<FILE*>(nullptr));
  return OpenStream(path, parsed);
}

// Converts the path from the ANSI code page and then takes the same way as _wfopen. The mode is
// parsed first, so a bad mode is reported before a bad path.
FILE* ce_fopen(const char* path, const char* mode) {
  Mode parsed;
  if (!path || !ParseMode(mode, parsed)) {
    return FailWith(ERROR_INVALID_PARAMETER, static_cast<FILE*>(nullptr));
  }
  WCHAR wide[MAX_PATH];
  // The length -1 converts the terminator too, so a name has room for MAX_PATH - 1 units. One that
  // does not fit gives 0 and is reported as too long.
  const int units = MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  if (units <= 0) return FailWith(ERROR_FILENAME_EXCED_RANGE, static_cast<FILE*>(nullptr));
  return OpenStream(wide, parsed);
}

// DeleteFileW leaves the reason in the last error; only errno has to be derived from it. _wrename
// does the same with MoveFileW.
int _wremove(const WCHAR* path) {
  if (DeleteFileW(path)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}

int _wrename(const WCHAR* oldName, const WCHAR* newName) {
  if (MoveFileW(oldName, newName)) return 0;
  errno = ErrnoFromError(GetLastError());
  return -1;
}
