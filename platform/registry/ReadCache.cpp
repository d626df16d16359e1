#include "registry/ReadCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>

#include "device/DeviceRoot.h"

namespace ce::registry {
namespace {

constexpr std::size_t kMaxEntries = 4096;

// The generation word of one device, mapped from <state>/registry.gen. The
// file is opened anew in a forked child: a lock on the parent's open file
// would not keep the two apart.
struct Counter {
  pid_t pid = 0;
  int fd = -1;
  std::uint64_t* word = nullptr;
  ino_t inode = 0;
};

std::mutex& CounterMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// A copy, so that another thread mapping a new file cannot change it under
// the caller.
std::optional<Counter> CurrentCounter() {
  if (!device::HasDevice()) return std::nullopt;
  static auto* counters = new std::map<std::string, Counter>;
  // Joined by hand: this runs for every registry read, and a path object
  // would split the text again each time.
  std::string path = device::Root().native();
  if (!path.empty() && path.back() != '/') path += '/';
  path += "state/registry.gen";
  std::lock_guard lock(CounterMutex());
  Counter& counter = (*counters)[path];
  // The file goes with the device; a device made again under the same
  // folder has a new one, which every process must map.
  struct stat now {};
  if (counter.word && counter.pid == getpid() && stat(path.c_str(), &now) == 0 &&
      now.st_ino == counter.inode) {
    return counter;
  }
  // The old mapping and file stay open: another thread may still be using
  // them, and a device is made again rarely.
  counter = Counter{};
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(std::uint64_t)) &&
                              ftruncate(fd, sizeof(std::uint64_t)) != 0)) {
    close(fd);
    return std::nullopt;
  }
  void* map = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    close(fd);
    return std::nullopt;
  }
  counter = Counter{getpid(), fd, static_cast<std::uint64_t*>(map), st.st_ino};
  return counter;
}

std::uint64_t Load(const std::uint64_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }
void Store(std::uint64_t* word, std::uint64_t value) {
  __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}

struct Cache {
  std::mutex mutex;
  Generation generation;
  std::unordered_map<std::string, CachedKeyId> keys;
  std::unordered_map<std::string, CachedValue> values;
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

// Empties the cache when it belongs to another device or generation, and
// says whether it may hold entries of this one. Caller holds the mutex.
bool Align(Cache& cache, const Generation& generation) {
  if (!(cache.generation == generation) || cache.keys.size() + cache.values.size() > kMaxEntries) {
    cache.keys.clear();
    cache.values.clear();
    cache.generation = generation;
    return false;
  }
  return true;
}

std::string ValueKey(CachedKeyId key, const std::string& name) {
  return std::to_string(key) + '/' + name;
}

}  // namespace

std::optional<Generation> StableGeneration() {
  const std::optional<Counter> counter = CurrentCounter();
  if (!counter) return std::nullopt;
  const std::uint64_t value = Load(counter->word);
  if (value & 1) return std::nullopt;
  return Generation{static_cast<std::uint64_t>(counter->inode), value};
}

bool LookupCachedKey(const Generation& generation, const std::string& path, CachedKeyId* id) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  if (!Align(cache, generation)) return false;
  auto it = cache.keys.find(path);
  if (it == cache.keys.end()) return false;
  *id = it->second;
  return true;
}

void StoreCachedKey(const Generation& generation, const std::string& path, CachedKeyId id) {
  if (StableGeneration() != generation) return;  // a write began meanwhile
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  Align(cache, generation);
  cache.keys[path] = id;
}

bool LookupCachedValue(const Generation& generation, CachedKeyId key, const std::string& name,
                       CachedValue* value) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  if (!Align(cache, generation)) return false;
  auto it = cache.values.find(ValueKey(key, name));
  if (it == cache.values.end()) return false;
  *value = it->second;
  return true;
}

void StoreCachedValue(const Generation& generation, CachedKeyId key, const std::string& name,
                      const CachedValue& value) {
  if (StableGeneration() != generation) return;
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  Align(cache, generation);
  cache.values[ValueKey(key, name)] = value;
}

WriteGenerationLock::WriteGenerationLock() {
  const std::optional<Counter> counter = CurrentCounter();
  if (!counter) return;
  while (flock(counter->fd, LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  fd_ = counter->fd;
  word_ = counter->word;
  // Odd while the store may change; past every generation read so far.
  const std::uint64_t generation = Load(word_);
  Store(word_, generation + ((generation & 1) ? 2 : 1));
}

WriteGenerationLock::~WriteGenerationLock() {
  if (!word_) return;
  Store(word_, Load(word_) + 1);
  flock(fd_, LOCK_UN);
}

}  // namespace ce::registry
