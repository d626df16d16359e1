/*
 * Ties a host descriptor to the kernel's handle table: the object owns the descriptor and closes
 * it when destroyed, so code that borrows fd() must not close it.
 */
#include "fs/FileObject.h"

#include <unistd.h>

#include "fs/ShareLocks.h"

namespace ce::fs {

FileObject::FileObject(int fd, unsigned access, std::u16string cePath)
    : fd_(fd), access_(access), cePath_(std::move(cePath)) {}

FileObject::~FileObject() { close(fd_); }

bool FileObject::CanRead() const { return access_ & kAccessRead; }

bool FileObject::CanWrite() const { return access_ & kAccessWrite; }

std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  return kernel::LookupHandleAs<FileObject>(handle);
}

}  // namespace ce::fs
