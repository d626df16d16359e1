#include "fs/ShareLocks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace ce::fs {
namespace {

constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;

// The bytes lie so that the usual openings (a reader that shares all, a
// writer that lets others read, a creator that shares all) take theirs with
// one lock: deny read, access read, open, access write, deny write.
enum LockByte : off_t {
  kDenyReadByte = 0,
  kAccessReadByte = 1,
  kOpenByte = 2,
  kAccessWriteByte = 3,
  kDenyWriteByte = 4,
};

struct flock Range(short type, off_t first, off_t count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + first;
  lock.l_len = count;
  return lock;
}

// Does another description hold a lock on the byte?
bool Held(int fd, off_t byte) {
  struct flock lock = Range(F_WRLCK, byte, 1);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

}  // namespace

ShareGuard::ShareGuard(int fd) : fd_(fd) {
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ShareGuard::~ShareGuard() { flock(fd_, LOCK_UN); }

bool ShareConflicts(int fd, unsigned access, unsigned share) {
  // Every handle holds the open byte: when no other does, nothing can clash.
  if (!Held(fd, kOpenByte)) return false;
  if ((access & kAccessRead) && Held(fd, kDenyReadByte)) return true;
  if ((access & kAccessWrite) && Held(fd, kDenyWriteByte)) return true;
  if (!(share & kShareRead) && Held(fd, kAccessReadByte)) return true;
  if (!(share & kShareWrite) && Held(fd, kAccessWriteByte)) return true;
  return false;
}

bool TakeShareLocks(int fd, unsigned access, unsigned share) {
  bool wanted[5] = {};
  wanted[kOpenByte] = true;
  wanted[kAccessReadByte] = access & kAccessRead;
  wanted[kAccessWriteByte] = access & kAccessWrite;
  wanted[kDenyReadByte] = !(share & kShareRead);
  wanted[kDenyWriteByte] = !(share & kShareWrite);
  // One lock per run of wanted bytes.
  for (off_t first = 0; first < 5;) {
    if (!wanted[first]) {
      ++first;
      continue;
    }
    off_t end = first;
    while (end < 5 && wanted[end]) ++end;
    struct flock lock = Range(F_RDLCK, first, end - first);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) return false;
    first = end;
  }
  return true;
}

bool IsOpenElsewhere(int fd) { return Held(fd, kOpenByte); }

}  // namespace ce::fs
