/*
 * Loads the device's 32-byte key from its state directory and makes one when the file is missing.
 * LoadDeviceKey first tries ReadKey; only ENOENT leads to CreateKey, after which the file is read
 * again. The key returned is therefore the one on disk, even if another process published its own
 * in between. The helpers report errno values, which LoadDeviceKey turns into Windows error codes.
 */
#include "crypt/DeviceKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ce/crypt.h"
#include "ce/winerror.h"
#include "device/DeviceRoot.h"

namespace ce::crypt {
namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// 0 when read, ENOENT when missing, another errno or EINVAL (wrong size) otherwise.
int ReadKey(const std::string& path, DeviceKey* key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  // One byte larger than a key, so an overlong file shows: it fills all 33 bytes, total differs
  // from 32, and the result is EINVAL.
  std::uint8_t buffer[sizeof(DeviceKey) + 1];
  std::size_t total = 0;
  int error = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer + total, sizeof buffer - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0 || (total += static_cast<std::size_t>(got)) == sizeof buffer) break;
  }
  close(fd);
  if (!error && total != key->size()) error = EINVAL;
  if (!error) std::copy(buffer, buffer + key->size(), key->begin());
  sodium_memzero(buffer, sizeof buffer);
  return error;
}

// Writes a fresh key to a private temporary file and links it into place,
// which fails harmlessly when another process got there first.
int CreateKey(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(device::StateDir(), ignored);
  const std::string temp =
      path + ".new." + std::to_string(getpid()) + "." + std::to_string(randombytes_random());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  DeviceKey fresh;
  randombytes_buf(fresh.data(), fresh.size());
  const bool ok =
      fchmod(fd, 0600) == 0 && WriteAll(fd, fresh.data(), fresh.size()) && fsync(fd) == 0;
  sodium_memzero(fresh.data(), fresh.size());
  int error = ok ? 0 : (errno ? errno : EIO);
  close(fd);
  // link never replaces an existing file, as rename would. EEXIST counts as success because the
  // caller then reads the winner's key.
  if (!error && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) error = errno;
  unlink(temp.c_str());
  return error;
}

}  // namespace

DWORD LoadDeviceKey(DeviceKey* key) {
  if (!device::HasDevice()) return ERROR_NOT_READY;
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return NTE_BAD_KEYSET;
  const std::string path = device::StatePath("device.key").string();
  int error = ReadKey(path, key);
  if (error == ENOENT) {
    error = CreateKey(path);
    if (!error) error = ReadKey(path, key);
  }
  if (!error) return ERROR_SUCCESS;
  return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : NTE_BAD_KEYSET;
}

}  // namespace ce::crypt
