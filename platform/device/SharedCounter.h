// A 64-bit word in a file of the device's state folder that every process of
// the device maps, so that a change one process announces there is seen by
// the others with one memory read instead of a system call.
//
// A process maps the current device's file on first use, again in a forked
// child (a lock taken on the parent's open file would not keep the two
// apart) and again after every SetRoot (a device made again in the same
// folder has a new file). The old mappings stay, since another thread may
// still be using them, and a device is made again rarely.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ce::device {

class SharedCounter {
 public:
  struct Mapping {
    std::uint64_t* word = nullptr;
    int fd = -1;  // open for reading and writing, for locks on it; -1 unless kept
    // Tells this mapping from every other one the process made, so that
    // what was learnt under one device is never taken for another's.
    std::uint64_t serial = 0;
  };

  // name: the file's name in the state folder ("registry.gen"); keepFile
  // keeps the file open for locks.
  explicit SharedCounter(std::string name, bool keepFile = false)
      : name_(std::move(name)), keepFile_(keepFile) {}

  // The current device's word; none when there is no device or the file
  // cannot be made.
  std::optional<Mapping> Current();

  static std::uint64_t Load(const std::uint64_t* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
  }
  static void Store(std::uint64_t* word, std::uint64_t value) {
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
  }
  // Announces a change to the current device's readers.
  void Bump();

 private:
  std::string name_;
  bool keepFile_;
  std::mutex mutex_;
  Mapping mapping_;
  std::uint64_t epoch_ = 0;
  pid_t pid_ = 0;
};

// Announces a change through the counter file `file` (a profile written for
// a device this process need not be using).
void BumpCounterFile(const std::filesystem::path& file);

}  // namespace ce::device
