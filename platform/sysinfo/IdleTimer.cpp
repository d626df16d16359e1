/*
 * Keeps a reset count as decimal text in a state file of the device, so that processes share it.
 * The reset reads, adds one and writes back under an exclusive lock, while the query reads under a
 * shared one. Without a device, or if the file cannot be opened, the query gives 0 and the reset
 * does nothing.
 */
#include "sysinfo/IdleTimer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ce/sysinfo.h"
#include "device/DeviceRoot.h"

namespace ce::sysinfo {
namespace {

// Reads the count from a locked file descriptor.
unsigned long ReadCount(int fd) {
  char text[32] = {};
  // Leaves one byte for the terminator; a new, empty file counts as 0.
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  return std::strtoul(text, nullptr, 10);
}

}  // namespace

unsigned long IdleTimerResets() {
  if (!device::HasDevice()) return 0;
  const int fd = open(device::StatePath("idle_resets").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  flock(fd, LOCK_SH);
  const unsigned long count = ReadCount(fd);
  close(fd);
  return count;
}

}  // namespace ce::sysinfo

void SystemIdleTimerReset() {
  if (!ce::device::HasDevice()) return;
  const int fd =
      open(ce::device::StatePath("idle_resets").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Held across the read and the write; otherwise two processes could both read 7 and both store
  // 8.
  if (flock(fd, LOCK_EX) == 0) {
    const std::string text = std::to_string(ce::sysinfo::ReadCount(fd) + 1) + "\n";
    if (pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
      // Cuts off whatever remains of a longer earlier text.
      ftruncate(fd, static_cast<off_t>(text.size()));
    }
  }
  close(fd);  // releases the lock
}
