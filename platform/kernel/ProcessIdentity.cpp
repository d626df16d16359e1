/*
 * Works out the program's device path and command line on first use and keeps both for the life of
 * the process. Each comes from its environment variable when that is set, and otherwise from
 * /proc. Later changes to the environment are not seen, and the references handed out stay valid.
 */
#include "kernel/ProcessIdentity.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "crt/Utf16.h"
#include "fs/PathMap.h"

namespace ce::kernel {
namespace {

struct Identity {
  std::u16string modulePath;
  std::u16string commandLine;
};

Identity Load() {
  Identity identity;
  if (const char* path = std::getenv("CE_MODULE_PATH"); path && *path) {
    identity.modulePath = crt::ToUtf16(path);
  } else {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    identity.modulePath = fs::CePathOf(self);
    if (identity.modulePath.empty())
      identity.modulePath = u"\\" + crt::ToUtf16(self.filename().string());
  }
  // Unlike the path, an empty value counts as given: a program started without arguments has an
  // empty command line.
  if (const char* line = std::getenv("CE_COMMAND_LINE")) {
    identity.commandLine = crt::ToUtf16(line);
  } else {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string joined;
    // Each argument ends in a NUL: "app\0-a\0b\0" gives "-a b".
    std::size_t start = all.find('\0');  // after the program's own name
    while (start != std::string::npos && start + 1 < all.size()) {
      const std::size_t end = all.find('\0', start + 1);
      if (!joined.empty()) joined += ' ';
      joined += all.substr(start + 1, end - start - 1);
      start = end;
    }
    identity.commandLine = crt::ToUtf16(joined);
  }
  return identity;
}

// Made once and never destroyed, so that static destructors can still ask.
const Identity& TheIdentity() {
  static const Identity* identity = new Identity(Load());
  return *identity;
}

}  // namespace

const std::u16string& ModulePath() { return TheIdentity().modulePath; }
const std::u16string& CommandLine() { return TheIdentity().commandLine; }

}  // namespace ce::kernel
