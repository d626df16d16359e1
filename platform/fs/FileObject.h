// The kernel object behind a file handle: one host descriptor with its share
// locks, closed (and the locks dropped) when the last handle goes.
#pragma once

#include <memory>
#include <string>

#include "ce/types.h"
#include "kernel/HandleTable.h"

namespace ce::fs {

class FileObject : public kernel::KernelObject {
 public:
  FileObject(int fd, unsigned access, std::u16string cePath);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  const char* TypeName() const override { return "file"; }

  int fd() const { return fd_; }
  bool CanRead() const;
  bool CanWrite() const;
  const std::u16string& cePath() const { return cePath_; }

 private:
  int fd_;
  unsigned access_;
  std::u16string cePath_;
};

// The file a handle names; null with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

}  // namespace ce::fs
