#include "fs/PathMap.h"

#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "ce/files.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "fs/Cards.h"
#include "fs/HostErrors.h"
#include "fs/Names.h"

namespace ce::fs {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

struct Components {
  std::vector<std::u16string> names;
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
    out.names.emplace_back(path.substr(i, end - i));
    i = end;
  }
  for (std::size_t k = 0; k < out.names.size(); ++k) {
    const std::u16string& name = out.names[k];
    if (name == u"..") return ERROR_INVALID_NAME;
    const bool last = k + 1 == out.names.size();
    if (name != u"." && !IsValidName(name, last && wildcards == Wildcards::AllowInLast)) {
      return ERROR_INVALID_NAME;
    }
  }
  // "." names the folder it stands in.
  std::erase(out.names, std::u16string(u"."));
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

  std::filesystem::path host = device::FileSystemRoot();
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_NOT_READY;

  out.cePath = u"\\";
  for (std::size_t k = 0; k < components.names.size(); ++k) {
    if (k > 0) out.cePath += u'\\';
    out.cePath += components.names[k];
  }
  if (components.names.empty()) {
    out.isRoot = true;
    out.exists = true;
    out.status = st;
    out.host = host;
    out.parent = host;
    out.cePath = u"\\";
    return ERROR_SUCCESS;
  }

  // The host path is built as a plain string: each lookup is one status
  // query when the caller's spelling is on disk.
  std::string hostText = host.native();
  while (hostText.size() > 1 && hostText.back() == '/') hostText.pop_back();
  const std::size_t last = components.names.size() - 1;
  for (std::size_t k = 0; k < last; ++k) {
    bool filled = false;
    const std::string diskName = FindEntryIn(hostText, components.names[k], &st, &filled);
    if (diskName.empty()) return ERROR_PATH_NOT_FOUND;
    hostText += '/';
    hostText += diskName;
    if (!filled && lstat(hostText.c_str(), &st) != 0) return ERROR_PATH_NOT_FOUND;
    if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  }
  host = hostText;

  out.parent = host;
  out.name = components.names[last];
  out.isCardName = last == 0 && IsCardName(out.name);
  if (wildcards == Wildcards::AllowInLast && HasWildcard(out.name)) {
    out.hasWildcard = true;
    out.diskName = out.name;
    out.host = host / crt::ToUtf8(out.name);
    return ERROR_SUCCESS;
  }
  bool filled = false;
  const std::string diskName = FindEntryIn(hostText, out.name, &out.status, &filled);
  if (diskName.empty()) {
    const std::string given = crt::ToUtf8(out.name);
    if (given.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    out.diskName = out.name;
    out.host = host / given;
    return ERROR_SUCCESS;
  }
  out.host = host / diskName;
  out.diskName = crt::ToUtf16(diskName);
  if (!filled && lstat(out.host.c_str(), &out.status) != 0) {
    // Gone since it was found: report it missing under the caller's name.
    out.status = {};
    out.diskName = out.name;
    out.host = host / crt::ToUtf8(out.name);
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
