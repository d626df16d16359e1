// What the device reports for an entry: attributes, times and size.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "ce/types.h"

namespace ce::fs {

struct EntryInfo {
  DWORD attributes = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  std::uint64_t size = 0;
  std::uint64_t fileIndex = 0;
  std::uint32_t volume = 0;
  std::uint32_t links = 0;
};

// Attributes from the host's file mode: folders are DIRECTORY (plus
// TEMPORARY for an inserted card), files ARCHIVE, and READONLY where the
// owner may not write.
DWORD AttributesFromMode(mode_t mode, bool isCardRoot);
bool IsReadOnly(const struct stat& status);

// False (with errno set) when the entry cannot be read.
bool DescribeEntry(const char* host, bool isCardRoot, EntryInfo& out);
bool DescribeOpenFile(int fd, EntryInfo& out);

// The creation time is kept in an extended attribute, where the host file
// system has them; false when it could not be kept.
bool StoreCreationTime(int fd, const FILETIME& time);

}  // namespace ce::fs
