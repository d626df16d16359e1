/*
 * Maps an eight-byte counter file as shared memory, so an atomic add in one process is visible in
 * the others. Current keeps one mapping and makes a new one when the device epoch or the process
 * id has changed; Bump goes through it. BumpCounterFile instead maps a given file just for one
 * add.
 */
#include "device/SharedCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "device/DeviceRoot.h"

namespace ce::device {
namespace {

// Incremented before use, so the first mapping gets 1 and 0 stays the mark of a Mapping that was
// never filled.
std::atomic<std::uint64_t> g_serial{0};

std::optional<SharedCounter::Mapping> Map(const std::string& path, bool keepFile) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // A new or short file is grown to eight bytes, and the added bytes read as zero. Touching a
  // mapped page that lies wholly past the end of the file would raise SIGBUS.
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
  // The mapping outlives the descriptor, so the file stays open only for callers that lock it.
  if (!keepFile) {
    close(fd);
    fd = -1;
  }
  return SharedCounter::Mapping{static_cast<std::uint64_t*>(map), fd, ++g_serial};
}

}  // namespace

std::optional<SharedCounter::Mapping> SharedCounter::Current() {
  std::lock_guard lock(mutex_);
  const std::uint64_t epoch = RootEpoch();
  const pid_t pid = CurrentProcessId();
  if (mapping_.word && epoch == epoch_ && pid == pid_) return mapping_;
  if (!HasDevice()) return std::nullopt;
  // Joined by hand: a path object would split the text again.
  std::string path = Root().native();
  if (!path.empty() && path.back() != '/') path += '/';
  path += "state/";
  path += name_;
  // A failure is not remembered: the state folder may be made later.
  std::optional<Mapping> mapped = Map(path, keepFile_);
  if (!mapped) return std::nullopt;
  mapping_ = *mapped;
  epoch_ = epoch;
  pid_ = pid;
  return mapping_;
}

void SharedCounter::Bump() {
  if (const std::optional<Mapping> mapping = Current()) {
    __atomic_add_fetch(mapping->word, 1, __ATOMIC_SEQ_CST);
  }
}

void BumpCounterFile(const std::filesystem::path& file) {
  const std::optional<SharedCounter::Mapping> mapping = Map(file.string(), false);
  if (!mapping) return;
  __atomic_add_fetch(mapping->word, 1, __ATOMIC_SEQ_CST);
  munmap(mapping->word, sizeof(std::uint64_t));
}

}  // namespace ce::device
