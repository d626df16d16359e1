// Frames between the layer and the device server.
//
// A frame is a 32-bit length (of what follows it), a 16-bit operation and
// the operation's fields, in host byte order: both ends run on one machine.
// A text is a 32-bit count of UTF-16 units followed by the units; a byte
// string is a 32-bit count followed by the bytes. Readers are given a limit
// for every text and byte string and fail on anything longer, shorter or
// left over, so a malformed frame is always noticed.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace ce::server {

// Largest frame either side accepts, length field excluded.
inline constexpr std::uint32_t kMaxFrame = 256 * 1024;

class WireWriter {
 public:
  explicit WireWriter(std::uint16_t op) {
    buffer_.resize(sizeof(std::uint32_t));
    Put(op);
  }

  template <class T>
  void Put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    buffer_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }

  void PutText(std::u16string_view text) {
    Put(static_cast<std::uint32_t>(text.size()));
    buffer_.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  }

  void PutBytes(std::string_view bytes) {
    Put(static_cast<std::uint32_t>(bytes.size()));
    buffer_.append(bytes.data(), bytes.size());
  }

  // The finished frame, its length filled in.
  const std::string& Finish() {
    const auto length = static_cast<std::uint32_t>(buffer_.size() - sizeof(std::uint32_t));
    std::memcpy(buffer_.data(), &length, sizeof length);
    return buffer_;
  }

 private:
  std::string buffer_;
};

class WireReader {
 public:
  WireReader(const char* data, std::size_t size) : data_(data), size_(size) {}

  template <class T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (!Take(sizeof value)) return value;
    std::memcpy(&value, data_ + offset_ - sizeof value, sizeof value);
    return value;
  }

  std::u16string GetText(std::uint32_t maxUnits) {
    const auto count = Get<std::uint32_t>();
    std::u16string text;
    if (!ok_ || count > maxUnits || !Take(std::size_t{count} * sizeof(char16_t))) {
      ok_ = false;
      return text;
    }
    text.resize(count);
    std::memcpy(text.data(), data_ + offset_ - count * sizeof(char16_t), count * sizeof(char16_t));
    return text;
  }

  std::string GetBytes(std::uint32_t maxBytes) {
    const auto count = Get<std::uint32_t>();
    if (!ok_ || count > maxBytes || !Take(count)) {
      ok_ = false;
      return {};
    }
    return std::string(data_ + offset_ - count, count);
  }

  bool ok() const { return ok_; }
  // Every field read and nothing left over.
  bool Complete() const { return ok_ && offset_ == size_; }

 private:
  bool Take(std::size_t bytes) {
    if (!ok_ || size_ - offset_ < bytes) {
      ok_ = false;
      return false;
    }
    offset_ += bytes;
    return true;
  }

  const char* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// Receives what has come on a link, at most `size` bytes, and appends the
// descriptors that came with them (close-on-exec) to `fds`. Returns what
// recvmsg does; `truncated` tells that descriptors were cut off.
template <class Descriptors>
ssize_t ReceiveWithDescriptors(int socket, char* buffer, std::size_t size, int flags,
                               Descriptors& fds, bool& truncated) {
  char control[CMSG_SPACE(sizeof(int) * 8)];
  iovec iov{buffer, size};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC);
  truncated = got >= 0 && (message.msg_flags & MSG_CTRUNC);
  if (got < 0) return got;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  return got;
}

}  // namespace ce::server
