#include "device/DeviceProfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "device/DeviceRoot.h"
#include "device/SharedCounter.h"

namespace ce::device {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

struct Cache {
  std::mutex mutex;
  Sections sections;
  std::string path;
  timespec mtime{};
  off_t size = -1;
  ino_t inode = 0;
  // The file was looked at under this device and this count of the
  // device's profile changes; while both stay, it is not looked at again.
  bool current = false;
  std::uint64_t epoch = 0;
  std::uint64_t changes = 0;
  // One more each time the sections are taken in anew.
  std::uint64_t generation = 1;
};

// Counts the profile's changes across the device's processes: every writer
// through this layer adds one after its file is in place.
SharedCounter& Changes() {
  static auto* counter = new SharedCounter("profile.gen");
  return *counter;
}

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

Sections Parse(std::istream& in) {
  Sections sections;
  std::string section;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return sections;
}

// Re-reads the file when its path, inode, size or time changed. Writers
// replace the file by rename, so a new inode tells a rewrite that kept the
// size within one tick of the file-system clock. Caller holds the lock.
//
// A writer that bypasses SetProfileString (a test writing the file by hand)
// calls ReloadProfile in its own process; other processes see such a write
// at the next change announced through the layer.
void Refresh(Cache& cache) {
  // This runs for every tick count and profile read: while no writer has
  // announced a change, the file is not even looked at.
  const std::uint64_t epoch = RootEpoch();
  const std::optional<SharedCounter::Mapping> changes = Changes().Current();
  const std::uint64_t count = changes ? SharedCounter::Load(changes->word) : 0;
  if (cache.current && changes && cache.epoch == epoch && cache.changes == count) return;
  cache.current = changes.has_value();
  cache.epoch = epoch;
  cache.changes = count;
  // Joined by hand: a path object would split the text again each time.
  std::string path = Root().native();
  if (!path.empty() && path.back() != '/') path += '/';
  path += "state/device.ini";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (!cache.sections.empty() || path != cache.path) ++cache.generation;
    cache.sections.clear();
    cache.path = path;
    cache.size = -1;
    return;
  }
  if (path == cache.path && st.st_ino == cache.inode && st.st_size == cache.size &&
      st.st_mtim.tv_sec == cache.mtime.tv_sec && st.st_mtim.tv_nsec == cache.mtime.tv_nsec) {
    return;
  }
  std::ifstream in(path);
  cache.sections = Parse(in);
  ++cache.generation;
  cache.path = path;
  cache.size = st.st_size;
  cache.mtime = st.st_mtim;
  cache.inode = st.st_ino;
}

}  // namespace

std::string ProfileString(const std::string& section, const std::string& key,
                          const std::string& fallback) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  Refresh(cache);
  auto s = cache.sections.find(section);
  if (s == cache.sections.end()) return fallback;
  auto k = s->second.find(key);
  return k == s->second.end() ? fallback : k->second;
}

std::uint64_t ProfileGeneration() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  Refresh(cache);
  return cache.generation;
}

long ProfileInt(const std::string& section, const std::string& key, long fallback) {
  const std::string text = ProfileString(section, key, "");
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  return (end && *end == '\0') ? value : fallback;
}

std::vector<std::string> ProfileList(const std::string& section, const std::string& key,
                                     const std::string& fallback) {
  std::vector<std::string> items;
  std::stringstream in(ProfileString(section, key, fallback));
  std::string item;
  while (std::getline(in, item, ',')) {
    item = Trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

void ReloadProfile() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.size = -1;
  cache.current = false;
}

bool SetProfileString(const std::string& section, const std::string& key,
                      const std::string& value) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  const std::string path = StatePath("device.ini").string();
  Sections sections;
  {
    std::ifstream in(path);
    if (in) sections = Parse(in);
  }
  sections[section][key] = value;
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    for (const auto& [name, values] : sections) {
      out << '[' << name << "]\n";
      for (const auto& [k, v] : values) out << k << '=' << v << '\n';
      out << '\n';
    }
    if (!out.flush()) return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  cache.size = -1;  // force a re-read
  cache.current = false;
  Changes().Bump();
  return true;
}

}  // namespace ce::device
