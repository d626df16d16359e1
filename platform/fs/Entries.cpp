/*
 * Turns what the host knows of a file into the device's attributes, times and size. DescribeEntry
 * works from a path and DescribeOpenFile from a descriptor; both call statx, let Fill convert the
 * result, and then replace the creation time if StoreCreationTime has left one in an extended
 * attribute.
 */
#include "fs/Entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "ce/files.h"
#include "fs/FileTimes.h"

namespace ce::fs {
namespace {

// Linux lets ordinary processes write extended attributes of regular files under the "user."
// prefix.
constexpr const char* kCreationAttribute = "user.ce.created";

FILETIME FromStatx(const statx_timestamp& t) {
  return FileTimeFromTimespec(timespec{static_cast<time_t>(t.tv_sec), t.tv_nsec});
}

// Reads two 32-bit halves, low half first, each with its lowest byte first: 78 56 34 12 gives
// 0x12345678. Any length but 8, including the -1 of a failed attribute read, leaves out unchanged,
// so the time set by Fill stands.
bool DecodeCreation(const unsigned char* bytes, ssize_t length, FILETIME& out) {
  if (length != 8) return false;
  out.dwLowDateTime = static_cast<DWORD>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                         static_cast<DWORD>(bytes[3]) << 24);
  out.dwHighDateTime = static_cast<DWORD>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 |
                                          static_cast<DWORD>(bytes[7]) << 24);
  return true;
}

void Fill(const struct statx& sx, bool isCardRoot, EntryInfo& out) {
  out.attributes = AttributesFromMode(sx.stx_mode, isCardRoot);
  out.lastAccess = FromStatx(sx.stx_atime);
  out.lastWrite = FromStatx(sx.stx_mtime);
  // Not every host file system records a birth time; the mask tells whether this one did, and the
  // last write stands in otherwise.
  out.creation = (sx.stx_mask & STATX_BTIME) ? FromStatx(sx.stx_btime) : out.lastWrite;
  out.size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  out.fileIndex = sx.stx_ino;
  // Packs both device numbers into one word: device 8:1 becomes 0x800001.
  out.volume = static_cast<std::uint32_t>(sx.stx_dev_major << 20 | sx.stx_dev_minor);
  out.links = sx.stx_nlink;
}

}  // namespace

DWORD AttributesFromMode(mode_t mode, bool isCardRoot) {
  if (S_ISDIR(mode)) {
    return FILE_ATTRIBUTE_DIRECTORY | (isCardRoot ? FILE_ATTRIBUTE_TEMPORARY : 0);
  }
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  // Only the owner's write bit counts: mode 0644 gives ARCHIVE, mode 0444 adds READONLY.
  if (!(mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

bool IsReadOnly(const struct stat& status) {
  return S_ISREG(status.st_mode) && !(status.st_mode & S_IWUSR);
}

bool DescribeEntry(const char* host, bool isCardRoot, EntryInfo& out) {
  struct statx sx {};
  // Looks at a symbolic link itself and not at its target, as lgetxattr below does.
  if (statx(AT_FDCWD, host, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return false;
  }
  Fill(sx, isCardRoot, out);
  unsigned char bytes[8];
  DecodeCreation(bytes, lgetxattr(host, kCreationAttribute, bytes, sizeof bytes), out.creation);
  return true;
}

bool DescribeOpenFile(int fd, EntryInfo& out) {
  struct statx sx {};
  // With AT_EMPTY_PATH the empty name makes statx describe the descriptor itself, so this works
  // after the file was renamed.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  Fill(sx, false, out);
  unsigned char bytes[8];
  DecodeCreation(bytes, fgetxattr(fd, kCreationAttribute, bytes, sizeof bytes), out.creation);
  return true;
}

bool StoreCreationTime(int fd, const FILETIME& time) {
  unsigned char bytes[8];
  for (int i = 0; i < 4; ++i) {
    // Writes the byte order that DecodeCreation reads, independent of the host's own.
    bytes[i] = static_cast<unsigned char>(time.dwLowDateTime >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(time.dwHighDateTime >> (8 * i));
  }
  return fsetxattr(fd, kCreationAttribute, bytes, sizeof bytes, 0) == 0;
}

}  // namespace ce::fs
