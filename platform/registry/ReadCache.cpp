/*
 * Keeps key ids and values read from the registry in memory, valid for one generation of a shared
 * counter word. A reader takes StableGeneration, looks up with it and, after a miss, stores what
 * it read under that same generation; the store is refused if the counter has moved. A writer
 * holds a WriteGenerationLock around its change, which moves the counter on and so outdates
 * earlier entries, and may carry the cache over with KeepOwnWrite.
 */
#include "registry/ReadCache.h"

#include <sys/file.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "device/SharedCounter.h"

namespace ce::registry {
namespace {

constexpr std::size_t kMaxEntries = 4096;

using Counter = device::SharedCounter::Mapping;

// The generation word of the current device, <state>/registry.gen.
std::optional<Counter> CurrentCounter() {
  static auto* counter = new device::SharedCounter("registry.gen", true);
  return counter->Current();
}

std::uint64_t Load(const std::uint64_t* word) { return device::SharedCounter::Load(word); }
void Store(std::uint64_t* word, std::uint64_t value) { device::SharedCounter::Store(word, value); }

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
  // A full cache is emptied as a whole rather than entry by entry. Keys and values share the one
  // limit.
  if (!(cache.generation == generation) || cache.keys.size() + cache.values.size() > kMaxEntries) {
    cache.keys.clear();
    cache.values.clear();
    cache.generation = generation;
    return false;
  }
  return true;
}

// The id is a number and has no slash, so the first slash ends it and different pairs cannot
// collide, even if the name contains slashes.
std::string ValueKey(CachedKeyId key, const std::string& name) {
  return std::to_string(key) + '/' + name;
}

}  // namespace

std::optional<Generation> StableGeneration() {
  const std::optional<Counter> counter = CurrentCounter();
  if (!counter) return std::nullopt;
  const std::uint64_t value = Load(counter->word);
  // An odd word means a write is under way, so nothing read now may be cached.
  if (value & 1) return std::nullopt;
  return Generation{counter->serial, value};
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
  // An empty result also compares unequal, so a write still running refuses the entry too.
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

void ForgetCachedReads() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.keys.clear();
  cache.values.clear();
  cache.generation = Generation{};
}

void KeepOwnWrite(const WriteGenerationLock& lock, CachedKeyId key, const std::string& name,
                  const CachedValue& value) {
  // Must run while the lock is held. If the cache matches the generation before this write, its
  // other entries are still true and move on with it: from 6, past the odd 7, to 8.
  if (!lock.Before()) return;
  Cache& cache = TheCache();
  std::lock_guard guard(cache.mutex);
  if (!(cache.generation == *lock.Before())) return;
  cache.generation = lock.After();
  if (cache.keys.size() + cache.values.size() >= kMaxEntries) {
    cache.keys.clear();
    cache.values.clear();
  }
  cache.values[ValueKey(key, name)] = value;
}

WriteGenerationLock::WriteGenerationLock() {
  const std::optional<Counter> counter = CurrentCounter();
  if (!counter) return;
  while (flock(counter->fd, LOCK_EX) != 0) {
    // A signal only interrupts the wait; another error leaves word_ unset, and the destructor then
    // does nothing.
    if (errno != EINTR) return;
  }
  fd_ = counter->fd;
  word_ = counter->word;
  serial_ = counter->serial;
  // Odd while the store may change; past every generation read so far.
  const std::uint64_t generation = Load(word_);
  if (!(generation & 1)) before_ = Generation{serial_, generation};
  // An even 6 becomes 7. An odd 7 was left by a writer that did not finish, so it becomes 9 and
  // before_ stays empty, which keeps KeepOwnWrite from trusting older entries.
  Store(word_, generation + ((generation & 1) ? 2 : 1));
}

Generation WriteGenerationLock::After() const {
  return Generation{serial_, word_ != nullptr ? Load(word_) + 1 : 0};
}

WriteGenerationLock::~WriteGenerationLock() {
  if (!word_) return;
  // The word turns even before the file lock is released, so the next writer does not mistake this
  // write for an unfinished one.
  Store(word_, Load(word_) + 1);
  flock(fd_, LOCK_UN);
}

}  // namespace ce::registry
