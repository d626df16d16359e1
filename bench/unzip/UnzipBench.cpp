// Unpacks the same archive (50 MB in 2,000 entries by default, half of them
// compressible text and half random bytes, in 40 folders) with the unzip
// wrapper of the library and with the unzip command, in one run, and prints
// the ratio of the best times. The goal is at most 1.3.
//
// Each round unpacks into an empty folder; emptying it happens outside the
// timed part, for both.
//
//   bench_unzip [--megabytes N] [--entries N] [--rounds N]
#include <minizip/zip.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CUnzipper.h"
#include "device/DeviceRoot.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void MakeArchive(const fs::path& path, std::size_t bytes, int entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  std::mt19937_64 random(7);
  const std::size_t each = bytes / static_cast<std::size_t>(entries);
  std::string data(each, '\0');
  for (int i = 0; i < entries; ++i) {
    if (i % 2 == 0) {
      for (std::size_t k = 0; k < each; ++k) data[k] = "<p>widget page text </p>\n"[k % 25];
    } else {
      for (char& c : data) c = static_cast<char>(random());
    }
    const std::string name =
        "folder" + std::to_string(i % 40) + "/entry" + std::to_string(i) + ".dat";
    zip_fileinfo info = {};
    info.tmz_date = {0, 0, 12, 1, 0, 2009};
    zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

double WithWrapper(const fs::path& hostTarget) {
  fs::remove_all(hostTarget);
  const auto start = Clock::now();
  if (!CUnzipper::Unzip(u"\\bench\\archive.zip", u"\\bench\\wrapper", nullptr)) {
    std::fprintf(stderr, "the unzip wrapper failed: %u\n", GetLastError());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double WithCommand(const fs::path& archive, const fs::path& hostTarget) {
  fs::remove_all(hostTarget);
  std::vector<std::string> args = {"unzip",          "-q", "-o",
                                   archive.string(), "-d", hostTarget.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run unzip\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "unzip failed\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 50;
  int entries = 2000;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--megabytes") megabytes = std::stoul(argv[i + 1]);
    if (option == "--entries") entries = std::stoi(argv[i + 1]);
    if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
  }

  std::string pattern = (fs::temp_directory_path() / "mvbench-unzip-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "fs" / "bench");
  fs::create_directories(root / "state");
  ce::device::SetRoot(root);

  const fs::path archive = root / "fs" / "bench" / "archive.zip";
  MakeArchive(archive, megabytes * 1024 * 1024, entries);
  std::printf("archive: %zu MB in %d entries, %s\n", megabytes, entries,
              std::to_string(fs::file_size(archive) / (1024 * 1024)).append(" MB packed").c_str());

  double bestWrapper = 1e9;
  double bestCommand = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double wrapper = WithWrapper(root / "fs" / "bench" / "wrapper");
    const double command = WithCommand(archive, root / "fs" / "bench" / "command");
    std::printf("round %d: wrapper %.3f s, unzip %.3f s\n", round + 1, wrapper, command);
    bestWrapper = std::min(bestWrapper, wrapper);
    bestCommand = std::min(bestCommand, command);
  }
  std::printf("best: wrapper %.3f s, unzip %.3f s, ratio %.2f (goal at most 1.30)\n", bestWrapper,
              bestCommand, bestWrapper / bestCommand);
  fs::remove_all(root);
  return 0;
}
