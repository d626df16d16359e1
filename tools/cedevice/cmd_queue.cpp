// cedevice queue write ROOT NAME TEXT [--utf16] [--zero] [--size N]
// cedevice queue read ROOT NAME [--utf16] [--timeout MS]
//
// Writes one message to, or reads one message from, a message queue of the
// device. A write sends the text's bytes as given (--utf16: as UTF-16LE
// units), with a terminating zero when --zero is given, padded with zeros to
// N bytes with --size (the 102-byte blocks of the programs' channels). A
// queue exists only while some program holds it: a message written to a
// queue nobody else has open goes when the tool ends. A read waits up to
// MS milliseconds (1000 by default) and prints the text up to its first
// zero; it ends with 1 when no message came.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "crt/Utf16.h"

namespace cedevice {
namespace {

constexpr DWORD kLargest = 64 * 1024;

int Usage() {
  std::fprintf(stderr,
               "usage: cedevice queue write ROOT NAME TEXT [--utf16] [--zero] [--size N]\n"
               "       cedevice queue read ROOT NAME [--utf16] [--timeout MS]\n");
  return 2;
}

HANDLE OpenQueue(const std::string& name, bool read) {
  const std::u16string wide = ce::crt::ToUtf16(name);
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, kLargest, read};
  return CreateMsgQueue(wide.c_str(), &options);
}

int Write(const std::vector<std::string>& words, bool utf16, bool zero, std::size_t size) {
  if (words.size() != 4) return Usage();
  std::string bytes;
  if (utf16) {
    const std::u16string text = ce::crt::ToUtf16(words[3]);
    for (char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xff);
      bytes += static_cast<char>(unit >> 8);
    }
    if (zero) bytes.append(2, '\0');
  } else {
    bytes = words[3];
    if (zero) bytes += '\0';
  }
  if (bytes.size() < size) bytes.resize(size, '\0');
  if (bytes.empty() || bytes.size() > kLargest) {
    std::fprintf(stderr, "cedevice queue: a message has 1 to %u bytes\n", kLargest);
    return 2;
  }
  HANDLE queue = OpenQueue(words[2], false);
  if (!queue || !WriteMsgQueue(queue, bytes.data(), static_cast<DWORD>(bytes.size()), 0, 0)) {
    std::fprintf(stderr, "cedevice queue: cannot write to %s (error %u)\n", words[2].c_str(),
                 GetLastError());
    return 1;
  }
  CloseMsgQueue(queue);
  return 0;
}

int Read(const std::vector<std::string>& words, bool utf16, DWORD timeout) {
  if (words.size() != 3) return Usage();
  HANDLE queue = OpenQueue(words[2], true);
  std::string buffer(kLargest, '\0');
  DWORD read = 0, flags = 0;
  if (!queue || !ReadMsgQueue(queue, buffer.data(), kLargest, &read, timeout, &flags)) {
    std::fprintf(stderr, "cedevice queue: no message from %s (error %u)\n", words[2].c_str(),
                 GetLastError());
    return 1;
  }
  buffer.resize(read);
  std::string text;
  if (utf16) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
      const char16_t unit = static_cast<unsigned char>(buffer[i]) |
                            static_cast<char16_t>(static_cast<unsigned char>(buffer[i + 1]) << 8);
      if (unit == 0) break;
      units += unit;
    }
    text = ce::crt::ToUtf8(units);
  } else {
    text = buffer.substr(0, buffer.find('\0'));
  }
  std::printf("%s%s\n", (flags & MSGQUEUE_MSGALERT) ? "[alert] " : "", text.c_str());
  CloseMsgQueue(queue);
  return 0;
}

int Queue(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  bool utf16 = false, zero = false;
  std::size_t size = 0;
  DWORD timeout = 1000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--utf16") {
      utf16 = true;
    } else if (args[i] == "--zero") {
      zero = true;
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      size = std::strtoul(args[++i].c_str(), nullptr, 10);
    } else if (args[i] == "--timeout" && i + 1 < args.size()) {
      timeout = static_cast<DWORD>(std::strtoul(args[++i].c_str(), nullptr, 10));
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() < 3 || (words[0] != "write" && words[0] != "read")) return Usage();
  if (!OpenDevice(words[1])) return 1;
  return words[0] == "write" ? Write(words, utf16, zero, size) : Read(words, utf16, timeout);
}

const CommandRegistration kQueue({"queue",
                                  "write ROOT NAME TEXT [--utf16] [--zero] [--size N] | "
                                  "read ROOT NAME [--utf16] [--timeout MS]",
                                  Queue});

}  // namespace
}  // namespace cedevice
