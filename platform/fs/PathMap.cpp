#include "fs/PathMap.h"

#include <dirent.h>
#include <strings.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "ce/files.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "fs/Cards.h"
#include "fs/HostErrors.h"
#include "fs/Names.h"
#include "fs/PathCache.h"

namespace ce::fs {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A path shorter than MAX_PATH has fewer components than this.
constexpr std::size_t kMostComponents = MAX_PATH / 2 + 1;

// The components of a device path, viewed in the caller's text.
struct Components {
  std::array<std::u16string_view, kMostComponents> names;
  std::size_t count = 0;
};

DWORD Split(const WCHAR* cePath, Wildcards wildcards, Components& out) {
  if (!cePath) return ERROR_INVALID_PARAMETER;
  const std::size_t length = crt::Length(cePath);
  if (length == 0) return ERROR_PATH_NOT_FOUND;
  if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  const std::u16string_view path(cePath, length);
  // "\\server\share" and "\\?\..." have no meaning on the device.
  if (length >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return ERROR_INVALID_NAME;

  std::size_t i = 0;
  while (i < length) {
    while (i < length && IsSeparator(path[i])) ++i;
    if (i == length) break;
    std::size_t end = i;
    while (end < length && !IsSeparator(path[end])) ++end;
    out.names[out.count++] = path.substr(i, end - i);
    i = end;
  }
  // Wildcards count in the last component as written, "." included.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.count; ++k) {
    const std::u16string_view name = out.names[k];
    if (name == u"..") return ERROR_INVALID_NAME;
    // "." names the folder it stands in.
    if (name == u".") continue;
    const bool last = k + 1 == out.count;
    if (!IsValidName(name, last && wildcards == Wildcards::AllowInLast)) return ERROR_INVALID_NAME;
    out.names[kept++] = name;
  }
  out.count = kept;
  return ERROR_SUCCESS;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entry called `name` in the host folder `folder` (a path without a
// trailing separator), found without regard to case; *status is filled with
// the entry's own status when the caller's spelling is on disk as it stands.
// Returns the name on disk, or an empty text when there is none.
std::string FindEntryIn(const std::string& folder, std::u16string_view name, struct stat* status,
                        bool* statusFilled) {
  *statusFilled = false;
  const std::string exact = crt::ToUtf8(name);
  std::string candidate = folder;
  candidate += '/';
  candidate += exact;
  if (lstat(candidate.c_str(), status) == 0) {
    *statusFilled = true;
    return exact;
  }

  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return {};
  // Letters fold only to letters of their own range, so an ASCII name can
  // only match an ASCII name of the same length: the listing is compared
  // byte by byte without converting every entry.
  bool ascii = true;
  for (char16_t c : name) ascii = ascii && c < 0x80;
  std::string best;
  std::u16string bestWide;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view diskName(entry->d_name);
    if (diskName == "." || diskName == "..") continue;
    if (ascii && (diskName.size() != exact.size() ||
                  strncasecmp(diskName.data(), exact.data(), exact.size()) != 0)) {
      continue;
    }
    const std::u16string wide = crt::ToUtf16(diskName);
    if (!NamesEqual(wide, name)) continue;
    // Names that differ only in case can only come from the host; take the
    // first in listing order so the choice never changes.
    if (best.empty() || NameLess(wide, bestWide)) {
      best = std::string(diskName);
      bestWide = wide;
    }
  }
  return best;
}

// A name with no letter in it has no other spelling.
bool HasOneSpelling(std::u16string_view name) {
  for (char16_t c : name) {
    if (c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return false;
  }
  return true;
}

// The device path of the components, as written.
std::u16string JoinPath(const Components& components) {
  if (components.count == 0) return u"\\";
  std::size_t size = 0;
  for (std::size_t k = 0; k < components.count; ++k) size += components.names[k].size() + 1;
  std::u16string path;
  path.reserve(size);
  for (std::size_t k = 0; k < components.count; ++k) {
    path += u'\\';
    path += components.names[k];
  }
  return path;
}

// The key of the folder that holds the last component.
std::string ParentKey(const Components& components) {
  if (components.count <= 1) return "\\";
  std::string key;
  key.reserve(MAX_PATH);
  for (std::size_t k = 0; k + 1 < components.count; ++k) AppendFolderKey(key, components.names[k]);
  return key;
}

// Walks the folders of the path from the root, one component after the
// other, and remembers each. The host folder that holds the last component
// comes back in `folder`.
DWORD WalkFolders(const Components& components, std::string& folder) {
  std::string hostText = device::FileSystemRoot().native();
  while (hostText.size() > 1 && hostText.back() == '/') hostText.pop_back();
  struct stat st {};
  if (lstat(hostText.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_NOT_READY;
  pathcache::RememberFolder("\\", hostText);
  std::string key;
  const std::size_t last = components.count - 1;
  for (std::size_t k = 0; k < last; ++k) {
    bool filled = false;
    const std::string diskName = FindEntryIn(hostText, components.names[k], &st, &filled);
    if (diskName.empty()) return ERROR_PATH_NOT_FOUND;
    hostText += '/';
    hostText += diskName;
    if (!filled && lstat(hostText.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
    if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    AppendFolderKey(key, components.names[k]);
    pathcache::RememberFolder(key, hostText);
  }
  folder = std::move(hostText);
  return ERROR_SUCCESS;
}

// Is the host folder still a folder? Fills its status.
bool IsFolder(const std::string& folder, struct stat& st) {
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FindEntry(const std::filesystem::path& folder, std::u16string_view name) {
  struct stat status {};
  bool filled = false;
  return FindEntryIn(folder.native(), name, &status, &filled);
}

DWORD MapPath(const WCHAR* cePath, MappedPath& out, Wildcards wildcards) {
  out = MappedPath();
  Components components;
  if (DWORD error = Split(cePath, wildcards, components)) return error;
  if (!device::HasDevice()) return ERROR_NOT_READY;

  out.cePath = JoinPath(components);
  if (components.count == 0) {
    std::string root = device::FileSystemRoot().native();
    struct stat st {};
    if (!IsFolder(root, st)) return ERROR_NOT_READY;
    out.isRoot = true;
    out.exists = true;
    out.status = st;
    out.host = root;
    out.parent = root;
    return ERROR_SUCCESS;
  }

  const std::size_t last = components.count - 1;
  const std::string parentKey = ParentKey(components);
  std::string folder;
  bool remembered = pathcache::FindFolder(parentKey, &folder);
  if (!remembered) {
    if (DWORD error = WalkFolders(components, folder)) return error;
  }

  out.name = components.names[last];
  out.isCardName = last == 0 && IsCardName(out.name);
  const std::string given = crt::ToUtf8(out.name);
  if (wildcards == Wildcards::AllowInLast && HasWildcard(out.name)) {
    // The folder is listed next: it must be there now.
    if (remembered && !IsFolder(folder, out.parentStatus)) {
      pathcache::ForgetFolder(parentKey);
      if (DWORD error = WalkFolders(components, folder)) return error;
    }
    out.hasWildcard = true;
    out.diskName = out.name;
    out.parent = folder;
    out.host = folder + '/' + given;
    return ERROR_SUCCESS;
  }

  // One status query when the entry is on disk as written.
  std::string host = folder + '/' + given;
  for (;;) {
    if (lstat(host.c_str(), &out.status) == 0) {
      if (S_ISLNK(out.status.st_mode)) return ERROR_ACCESS_DENIED;
      out.exists = true;
      out.parent = std::move(folder);
      out.host = std::move(host);
      out.diskName = out.name;
      return ERROR_SUCCESS;
    }
    out.status = {};
    // Not there as written: either the folder moved since this process
    // went through it, or the entry is missing or spelt otherwise.
    if (IsFolder(folder, out.parentStatus)) break;
    if (!remembered) return ERROR_PATH_NOT_FOUND;
    pathcache::ForgetFolder(parentKey);
    remembered = false;
    if (DWORD error = WalkFolders(components, folder)) return error;
    host = folder + '/' + given;
  }
  out.parentStatusKnown = true;
  out.parent = folder;

  const std::string diskName = HasOneSpelling(out.name)
                                   ? std::string()
                                   : pathcache::FindInFolder(folder, out.parentStatus, out.name);
  if (diskName.empty()) {
    if (given.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    out.diskName = out.name;
    out.host = host;
    return ERROR_SUCCESS;
  }
  out.host = folder + '/' + diskName;
  out.diskName = crt::ToUtf16(diskName);
  if (lstat(out.host.c_str(), &out.status) != 0) {
    // Gone since it was found: report it missing under the caller's name.
    out.status = {};
    out.diskName = out.name;
    out.host = host;
    return ERROR_SUCCESS;
  }
  if (S_ISLNK(out.status.st_mode)) return ERROR_ACCESS_DENIED;
  out.exists = true;
  return ERROR_SUCCESS;
}

std::filesystem::path HostPath(const WCHAR* cePath) {
  MappedPath mapped;
  if (MapPath(cePath, mapped) != ERROR_SUCCESS) return {};
  return mapped.host;
}

std::u16string CePathOf(const std::filesystem::path& host) {
  if (!device::HasDevice()) return {};
  const std::filesystem::path root = device::FileSystemRoot().lexically_normal();
  const std::filesystem::path normal = std::filesystem::absolute(host).lexically_normal();
  const std::filesystem::path relative = normal.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return {};
  std::u16string out;
  for (const auto& part : relative) {
    if (part == "." || part.empty()) continue;
    out += u'\\';
    out += crt::ToUtf16(part.string());
  }
  return out.empty() ? std::u16string(u"\\") : out;
}

}  // namespace ce::fs
