#include "fs/PathCache.h"

#include <dirent.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "fs/Names.h"

namespace ce::fs {
namespace {

constexpr std::size_t kMostFolders = 4096;
constexpr std::size_t kMostListings = 256;
// A listing read this soon after its folder's last change may have missed
// another change made within the same tick of the file-system clock, which
// leaves the time as it was: it is read again when next needed.
constexpr std::int64_t kSettleNanoseconds = 25'000'000;

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldCase(c);
  return folded;
}

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool settled = false;
  // Names that differ only in case (only the host makes them): a removal
  // cannot tell which one is left, so it drops the listing.
  bool duplicates = false;
  // Folded name -> name on disk; of names that fold alike, the first in
  // listing order, so the choice never changes.
  std::unordered_map<std::u16string, std::string> names;

  bool Matches(const struct stat& st) const {
    return st.st_dev == dev && st.st_ino == ino && st.st_mtim.tv_sec == mtime.tv_sec &&
           st.st_mtim.tv_nsec == mtime.tv_nsec;
  }
  void Add(std::string_view diskName) {
    const std::u16string wide = crt::ToUtf16(diskName);
    auto [it, added] = names.try_emplace(Folded(wide), diskName);
    if (!added && it->second != diskName) {
      duplicates = true;
      if (NameLess(wide, crt::ToUtf16(it->second))) it->second = std::string(diskName);
    }
  }
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct Cache {
  std::mutex mutex;
  std::uint64_t epoch = 0;
  std::map<std::string, std::string, std::less<>> folders;
  std::unordered_map<std::string, Listing> listings;

  // Empties the cache when the process moved to another device. Caller
  // holds the mutex.
  void Align() {
    const std::uint64_t now = device::RootEpoch();
    if (epoch == now) return;
    epoch = now;
    folders.clear();
    listings.clear();
  }
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

bool ReadListing(const std::string& folder, const struct stat& status, Listing& out) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  out = Listing{};
  out.dev = status.st_dev;
  out.ino = status.st_ino;
  out.mtime = status.st_mtim;
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view diskName(entry->d_name);
    if (diskName == "." || diskName == "..") continue;
    out.Add(diskName);
  }
  out.settled = Now() - Nanoseconds(status.st_mtim) >= kSettleNanoseconds;
  return true;
}

}  // namespace

void AppendFolderKey(std::string& key, std::u16string_view name) {
  key += '\\';
  for (char16_t unit : name) {
    const char16_t c = FoldCase(unit);
    if (c < 0x80) {
      key += static_cast<char>(c);
    } else if (c < 0x800) {
      key += static_cast<char>(0xC0 | (c >> 6));
      key += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      key += static_cast<char>(0xE0 | (c >> 12));
      key += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      key += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::string FolderKey(std::u16string_view cePath) {
  std::string key;
  std::size_t i = 0;
  while (i < cePath.size()) {
    while (i < cePath.size() && cePath[i] == u'\\') ++i;
    if (i == cePath.size()) break;
    std::size_t end = i;
    while (end < cePath.size() && cePath[end] != u'\\') ++end;
    AppendFolderKey(key, cePath.substr(i, end - i));
    i = end;
  }
  return key.empty() ? std::string("\\") : key;
}

namespace pathcache {

bool FindFolder(std::string_view key, std::string* host) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.Align();
  auto it = cache.folders.find(key);
  if (it == cache.folders.end()) return false;
  *host = it->second;
  return true;
}

void RememberFolder(const std::string& key, const std::string& host) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.Align();
  if (cache.folders.size() >= kMostFolders) cache.folders.clear();
  cache.folders[key] = host;
}

void ForgetFolder(const std::string& key) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.folders.erase(key);
  // The folders under it: their keys continue the key with "\", and "]"
  // is the character after "\" (every other byte of a unit beyond ASCII
  // lies above both).
  const std::string base = key == "\\" ? std::string() : key;
  cache.folders.erase(cache.folders.lower_bound(base + '\\'),
                      cache.folders.lower_bound(base + ']'));
}

std::string FindInFolder(const std::string& folder, const struct stat& status,
                         std::u16string_view name) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.Align();
  auto it = cache.listings.find(folder);
  if (it == cache.listings.end() || !it->second.settled || !it->second.Matches(status)) {
    Listing listing;
    if (!ReadListing(folder, status, listing)) return {};
    if (it == cache.listings.end()) {
      if (cache.listings.size() >= kMostListings) cache.listings.clear();
      it = cache.listings.emplace(folder, std::move(listing)).first;
    } else {
      it->second = std::move(listing);
    }
  }
  auto found = it->second.names.find(Folded(name));
  return found == it->second.names.end() ? std::string() : found->second;
}

}  // namespace pathcache

FolderChange::FolderChange(std::string folder, const struct stat* before)
    : folder_(std::move(folder)) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.Align();
  auto it = cache.listings.find(folder_);
  if (it == cache.listings.end()) return;
  if (before) {
    before_ = *before;
  } else if (lstat(folder_.c_str(), &before_) != 0) {
    return;
  }
  tracked_ = it->second.Matches(before_);
}

void FolderChange::Added(std::string_view diskName) {
  added_ = diskName;
  changed_ = true;
}

void FolderChange::Removed(std::string_view diskName) {
  removed_ = diskName;
  changed_ = true;
}

FolderChange::~FolderChange() {
  if (!tracked_ || !changed_) return;
  struct stat after {};
  const bool known = lstat(folder_.c_str(), &after) == 0;
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.listings.find(folder_);
  if (it == cache.listings.end()) return;
  Listing& listing = it->second;
  // Another thread's change came in between, or the folder went: read it
  // again when next needed.
  if (!known || !listing.Matches(before_) || (!removed_.empty() && listing.duplicates)) {
    cache.listings.erase(it);
    return;
  }
  if (!removed_.empty()) {
    auto found = listing.names.find(Folded(crt::ToUtf16(removed_)));
    if (found != listing.names.end() && found->second == removed_) listing.names.erase(found);
  }
  if (!added_.empty()) listing.Add(added_);
  listing.dev = after.st_dev;
  listing.ino = after.st_ino;
  listing.mtime = after.st_mtim;
  // The time is now this change's own: read again, the folder would look
  // just changed for as long as this program keeps changing it.
  listing.settled = true;
}

}  // namespace ce::fs
