// cedevice install ROOT [--from FOLDER]
//
// Puts the built product into a device as its installer would: the
// programs and the setup library are copied into "\Program Files\Mirevo"
// under their device names. FOLDER is where the build put them (by default
// the folder this tool is in). The card launcher stays out: the setup
// library's hooks copy it to a storage card.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "fs/PathMap.h"

namespace cedevice {
namespace {

namespace fs = std::filesystem;

const char* const kProductFiles[] = {
    "Mirevo.exe", "MvSyncSvc.exe", "MvLogger.exe", "MvInstall.exe", "MirevoSetupDLL.dll",
};

int Install(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: cedevice install ROOT [--from FOLDER]\n");
    return 2;
  }
  std::error_code ec;
  fs::path from = fs::read_symlink("/proc/self/exe", ec).parent_path();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) {
      from = args[++i];
    } else {
      std::fprintf(stderr, "cedevice install: unknown argument '%s'\n", args[i].c_str());
      return 2;
    }
  }
  if (!OpenDevice(args[0])) return 1;
  // Folder by folder: a device path maps only where its parent exists.
  fs::path target;
  for (const char16_t* folder : {u"\\Program Files", u"\\Program Files\\Mirevo"}) {
    target = ce::fs::HostPath(folder);
    if (target.empty() || (!fs::create_directory(target, ec) && ec)) break;
  }
  if (target.empty() || !fs::is_directory(target, ec)) {
    std::fprintf(stderr, "cedevice install: cannot make \\Program Files\\Mirevo\n");
    return 1;
  }
  int copied = 0;
  for (const char* name : kProductFiles) {
    const fs::path source = from / name;
    if (!fs::is_regular_file(source, ec)) {
      std::fprintf(stderr, "cedevice install: %s is not built, left out\n", name);
      continue;
    }
    if (!fs::copy_file(source, target / name, fs::copy_options::overwrite_existing, ec)) {
      std::fprintf(stderr, "cedevice install: cannot copy %s: %s\n", name, ec.message().c_str());
      return 1;
    }
    std::printf("\\Program Files\\Mirevo\\%s\n", name);
    ++copied;
  }
  if (copied == 0) {
    std::fprintf(stderr, "cedevice install: nothing to install in %s\n", from.c_str());
    return 1;
  }
  return 0;
}

const CommandRegistration kInstall({"install", "ROOT [--from FOLDER]", Install});

}  // namespace
}  // namespace cedevice
