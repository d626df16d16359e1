// Unpacks the same archive (50 MB in 2,000 entries by default, half of them
// compressible text and half random bytes, in 40 folders) with the unzip
// wrapper of the library and with the unzip command, in paired rounds of
// alternating order, and prints the median of the rounds' ratios. The goal
// is at most 1.1.
//
// Each round unpacks into an empty folder; emptying it happens outside the
// timed part, for both.
//
//   bench_unzip [--megabytes N] [--entries N] [--rounds N]
#include <minizip/zip.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "BenchReport.h"
#include "ce/windows.h"
#include "core/CUnzipper.h"
#include "device/DeviceRoot.h"

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.1;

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
  const auto start = bench::Clock::now();
  if (!CUnzipper::Unzip(u"\\bench\\archive.zip", u"\\bench\\wrapper", nullptr)) {
    std::fprintf(stderr, "the unzip wrapper failed: %u\n", GetLastError());
    std::exit(1);
  }
  return bench::SecondsSince(start);
}

double WithCommand(const fs::path& archive, const fs::path& hostTarget) {
  fs::remove_all(hostTarget);
  const auto start = bench::Clock::now();
  if (bench::RunCommand({"unzip", "-q", "-o", archive.string(), "-d", hostTarget.string()}) != 0) {
    std::fprintf(stderr, "unzip failed\n");
    std::exit(1);
  }
  return bench::SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 50;
  int entries = 2000;
  int rounds = 6;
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
  std::printf("archive: %zu MB in %d entries, %ju MB packed; the unzip wrapper beside unzip\n",
              megabytes, entries, static_cast<std::uintmax_t>(fs::file_size(archive) >> 20));

  bench::LoadWatch load;
  bench::PairedRounds paired;
  paired.Run(
      rounds, [&] { return WithWrapper(root / "fs" / "bench" / "wrapper"); },
      [&] { return WithCommand(archive, root / "fs" / "bench" / "command"); });
  paired.PrintSummary();
  fs::remove_all(root);
  const double ratio = paired.Ratio();
  bench::PrintVerdict("unzip", ratio, kGoal, ratio <= kGoal, load.Load());
  return 0;
}
