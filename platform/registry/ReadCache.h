// A per-process cache of registry reads, kept coherent across the device's
// processes by a write generation they share.
//
// The product reads the same few values (PATH, DATAPATH, LOGLEVEL ...) many
// times a second and writes them rarely; a read that hits the cache costs no
// transaction. Every write session takes <state>/registry.gen's lock, makes
// the generation odd before it changes the store and even (and larger) once
// its change is committed. A reader caches only what it read under one even
// generation that did not move meanwhile, and trusts the cache only while the
// generation stays where it was. A writer killed half-way leaves the
// generation odd: readers then go to the store until the next write ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ce/types.h"

namespace ce::registry {

// A key's row id in the store (RegistryStore.h's KeyId).
using CachedKeyId = long long;

// A generation of one store: which mapping of a counter file this process
// read it from (a device made again under the same folder has a new file)
// and its value.
struct Generation {
  std::uint64_t file = 0;
  std::uint64_t value = 0;
  bool operator==(const Generation&) const = default;
};

// The generation to read under, or none while a write may be under way (or
// when the counter is not available: then nothing is cached).
std::optional<Generation> StableGeneration();

struct CachedValue {
  bool found = false;
  DWORD type = 0;
  std::string data;
};

// Lookups answer only for entries stored under the same generation. Keys
// are cached when they exist (a missing key goes to the store, which tells
// why it is missing); values both when they exist and when they don't.
bool LookupCachedKey(const Generation& generation, const std::string& path, CachedKeyId* id);
void StoreCachedKey(const Generation& generation, const std::string& path, CachedKeyId id);
bool LookupCachedValue(const Generation& generation, CachedKeyId key, const std::string& name,
                       CachedValue* value);
void StoreCachedValue(const Generation& generation, CachedKeyId key, const std::string& name,
                      const CachedValue& value);

// Empties this process's cache, as its end would.
void ForgetCachedReads();

// Held by a write session from before its transaction begins until after it
// has committed or rolled back.
class WriteGenerationLock {
 public:
  WriteGenerationLock();
  ~WriteGenerationLock();
  WriteGenerationLock(const WriteGenerationLock&) = delete;
  WriteGenerationLock& operator=(const WriteGenerationLock&) = delete;

  // The generation the store was at when the lock was taken (none while a
  // writer that died left it odd, or without a counter), and the one it
  // moves to when the lock is let go.
  const std::optional<Generation>& Before() const { return before_; }
  Generation After() const;

 private:
  int fd_ = -1;
  std::uint64_t* word_ = nullptr;
  std::uint64_t serial_ = 0;
  std::optional<Generation> before_;
};

// A value this process changed under a write session that has committed and
// still holds its lock. Nothing else changed the store since the generation
// the session began from, so a cache current then stays current past the
// session's end, with that value as it now is; any other cache is left to
// be emptied at its next use.
void KeepOwnWrite(const WriteGenerationLock& lock, CachedKeyId key, const std::string& name,
                  const CachedValue& value);

}  // namespace ce::registry
