#include "fs/ShareLocks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace ce::fs {
namespace {

constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;

enum LockByte : off_t {
  kOpenByte = 0,
  kAccessReadByte = 1,
  kAccessWriteByte = 2,
  kDenyReadByte = 3,
  kDenyWriteByte = 4,
};

struct flock Range(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  return lock;
}

// Does another description hold a lock on the byte?
bool Held(int fd, off_t byte) {
  struct flock lock = Range(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool Take(int fd, off_t byte) {
  struct flock lock = Range(F_RDLCK, byte);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

ShareGuard::ShareGuard(int fd) : fd_(fd) {
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ShareGuard::~ShareGuard() { flock(fd_, LOCK_UN); }

bool ShareConflicts(int fd, unsigned access, unsigned share) {
  if ((access & kAccessRead) && Held(fd, kDenyReadByte)) return true;
  if ((access & kAccessWrite) && Held(fd, kDenyWriteByte)) return true;
  if (!(share & kShareRead) && Held(fd, kAccessReadByte)) return true;
  if (!(share & kShareWrite) && Held(fd, kAccessWriteByte)) return true;
  return false;
}

bool TakeShareLocks(int fd, unsigned access, unsigned share) {
  return Take(fd, kOpenByte) && (!(access & kAccessRead) || Take(fd, kAccessReadByte)) &&
         (!(access & kAccessWrite) || Take(fd, kAccessWriteByte)) &&
         ((share & kShareRead) || Take(fd, kDenyReadByte)) &&
         ((share & kShareWrite) || Take(fd, kDenyWriteByte));
}

bool IsOpenElsewhere(int fd) { return Held(fd, kOpenByte); }

}  // namespace ce::fs
