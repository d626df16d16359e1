// Device paths to host paths.
//
// A device path names an entry under <root>/fs. It is split at "\" and "/"
// and each component is found in its folder without regard to case: the
// entry's own spelling when it exists, the caller's spelling when it does
// not. Nothing outside <root>/fs is reachable: ".." is refused and a path
// through a symbolic link (which the device never makes) fails with
// ERROR_ACCESS_DENIED.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ce/types.h"

namespace ce::fs {

struct MappedPath {
  // The path's components as the caller wrote them, joined with "\" and
  // starting with "\" ("\" alone for the root).
  std::u16string cePath;
  // The host path of the entry; its last component is spelled as on disk
  // when the entry exists.
  std::string host;
  // The host folder that holds the entry (the entry itself for the root).
  std::string parent;
  // The last component as the caller wrote it, and as it is spelled on disk
  // (the caller's form when the entry does not exist).
  std::u16string name;
  std::u16string diskName;
  bool isRoot = false;
  // The entry sits at the root and carries one of the card names.
  bool isCardName = false;
  // The last component holds wildcards (only when they were allowed); it was
  // then not looked up.
  bool hasWildcard = false;
  bool exists = false;
  struct stat status {};
  // The status of the folder that holds the entry, when the lookup took it
  // (a lookup of an entry that is not there as written does).
  bool parentStatusKnown = false;
  struct stat parentStatus {};

  bool IsFolder() const { return exists && S_ISDIR(status.st_mode); }
  bool IsFile() const { return exists && S_ISREG(status.st_mode); }
};

enum class Wildcards { Refuse, AllowInLast };

// Maps a device path. A path that exists as written costs one status query
// once the process knows its folders (fs/PathCache.h).
// Returns ERROR_SUCCESS or the error the calling API
// reports: ERROR_INVALID_PARAMETER (null), ERROR_PATH_NOT_FOUND (empty, or a
// folder on the way is missing or is a file), ERROR_FILENAME_EXCED_RANGE
// (MAX_PATH characters or more), ERROR_INVALID_NAME (".." , a bad character,
// "\\" or a drive), ERROR_ACCESS_DENIED (a symbolic link on the way),
// ERROR_NOT_READY (no device). Leaves the last error alone.
DWORD MapPath(const WCHAR* cePath, MappedPath& out, Wildcards wildcards = Wildcards::Refuse);

// The host path of a device path, or an empty path when it does not map.
// For the layer's own helpers and tests; the entry need not exist.
std::filesystem::path HostPath(const WCHAR* cePath);

// The device path of a host path under <root>/fs ("\Windows\x.exe"), or an
// empty text for a host path outside it.
std::u16string CePathOf(const std::filesystem::path& host);

// Finds the entry called `name` in a host folder without regard to case.
// Returns its name on disk, or an empty text when there is none.
std::string FindEntry(const std::filesystem::path& folder, std::u16string_view name);

}  // namespace ce::fs
