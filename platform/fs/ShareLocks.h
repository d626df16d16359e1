// Share modes between every handle of every program on the device.
//
// Each open file description of a device file carries shared
// open-file-description locks on bytes far beyond any real file size:
// one that says "open", one per access it has (read, write) and one per
// access it denies to others (read, write). An opener checks the bytes that
// would conflict with F_OFD_GETLK before it takes its own, under an
// exclusive flock on its descriptor, which serialises the openers of one
// file; when no other handle holds the open byte it has nothing more to
// check, and a file the opener has just made needs no check at all. The
// kernel drops all of them when the description is closed, also when a
// program dies.
#pragma once

namespace ce::fs {

enum ShareAccess : unsigned { kAccessRead = 1, kAccessWrite = 2 };
enum ShareMode : unsigned { kShareRead = 1, kShareWrite = 2 };

// Held while one opener (or a delete or rename) checks and takes locks.
class ShareGuard {
 public:
  explicit ShareGuard(int fd);
  ~ShareGuard();
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;

 private:
  int fd_;
};

// With the guard held: would an open with this access and share mode clash
// with a handle that is already open?
bool ShareConflicts(int fd, unsigned access, unsigned share);
// With the guard held: records this description's access and share mode.
// The descriptor must be open for reading. False with errno on failure.
bool TakeShareLocks(int fd, unsigned access, unsigned share);
// Is the file open through any other description, in any program?
bool IsOpenElsewhere(int fd);

}  // namespace ce::fs
