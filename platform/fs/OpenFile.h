// Opening a device file with its share mode: the one way CreateFileW, the C
// run time's streams and the host I/O helpers reach a file.
#pragma once

#include <string>

#include "ce/types.h"
#include "fs/ShareLocks.h"

namespace ce::fs {

struct OpenRequest {
  unsigned access = kAccessRead;              // kAccessRead | kAccessWrite
  unsigned share = kShareRead | kShareWrite;  // what other handles may do
  DWORD disposition = 3;                      // CREATE_NEW ... TRUNCATE_EXISTING
  bool append = false;                        // every write goes to the end
  bool readOnlyWhenCreated = false;           // a file made by this open is read-only
};

struct OpenedFile {
  int fd = -1;           // open for reading (and writing with kAccessWrite), close-on-exec
  bool existed = false;  // the file was there before
  std::u16string cePath;
};

// Opens, creates or truncates as the disposition says, after checking the
// share mode against every open handle; truncation happens only once the
// share check passed. Returns ERROR_SUCCESS or the error to report
// (ERROR_ACCESS_DENIED for a sharing conflict, a folder, a read-only file
// opened for writing). Leaves the last error alone.
DWORD OpenDeviceFile(const WCHAR* cePath, const OpenRequest& request, OpenedFile& out);

// Name prefix of the files a copy writes before renaming them into place;
// listings leave them out.
inline constexpr char kCopyTempPrefix[] = ".cecopy-";

}  // namespace ce::fs
