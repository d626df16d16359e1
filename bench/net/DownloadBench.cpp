// Downloads the same 100 MB file from the sample server with the device's
// HTTP calls (InternetReadFile in 1024-byte pieces, as the library's GET
// reads, written to a file in blocks as large as curl's) and with the curl
// command, in paired rounds of alternating order, and prints the median of
// the rounds' ratios. The goal is at most 1.1.
//
// Each download writes a new file: removing the previous copy (and freeing
// its pages) happens outside the timed part, for both.
//
//   bench_net_download [--megabytes N] [--rounds N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "ce/lasterror.h"
#include "ce/wininet.h"
#include "devserver/DevServer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kGoal = 1.1;

// A content folder with one file-by-file widget holding the big file.
fs::path MakeContent(const fs::path& root, std::size_t bytes) {
  fs::create_directories(root / "widgets" / "900");
  std::ofstream(root / "widgets.xml")
      << "<subscriptions><category name=\"Bench\" id=\"90\"><widget name=\"Big\" id=\"900\" "
         "version=\"1.0\" package=\"0\"/></category></subscriptions>";
  std::ofstream out(root / "widgets" / "900" / "big.bin", std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const std::size_t piece = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
    written += piece;
  }
  return root / "widgets" / "900" / "big.bin";
}

double DownloadWithDeviceCalls(std::uint16_t port, const fs::path& target) {
  fs::remove(target);  // freeing the last copy's pages is no part of the download
  const auto start = bench::Clock::now();
  std::FILE* file = std::fopen(target.c_str(), "wb");
  // The pieces reach the file in blocks of the size curl writes its own in
  // (its receive buffer), so that the two differ in their HTTP calls only.
  static char block[100 * 1024];
  if (file) std::setvbuf(file, block, _IOFBF, sizeof block);
  HINTERNET internet = InternetOpenW(u"MIREVO", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnectW(internet, u"127.0.0.1", port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0x04400000, 0);
  HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/content/900/big.bin", u"HTTP/1.0",
                                       u"", nullptr, 0x04400000, 0);
  if (!file || !request || !HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    std::fprintf(stderr, "download failed: %u\n", GetLastError());
    std::exit(1);
  }
  char buffer[1024];
  DWORD read = 0;
  while (InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0) {
    std::fwrite(buffer, 1, read, file);
  }
  std::fclose(file);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(internet);
  return bench::SecondsSince(start);
}

double DownloadWithCurl(std::uint16_t port, const fs::path& target) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/content/900/big.bin";
  fs::remove(target);
  const auto start = bench::Clock::now();
  if (bench::RunCommand({"curl", "--noproxy", "*", "-s", "-S", "-f", "-o", target.string(), url}) !=
      0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return bench::SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 100;
  int rounds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--megabytes") megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    if (arg == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  std::string pattern = (fs::temp_directory_path() / "mv-bench-net-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  const fs::path source = MakeContent(root / "content", megabytes << 20);

  devserver::DevServer server(
      {.contentDir = root / "content", .sessions = devserver::SessionPolicy::kNone});
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  std::printf("download of %zu MB: the device's calls (1024-byte reads) beside curl\n", megabytes);
  bench::LoadWatch load;
  bench::PairedRounds paired;
  paired.Run(
      rounds, [&] { return DownloadWithDeviceCalls(server.Port(), root / "ours.bin"); },
      [&] { return DownloadWithCurl(server.Port(), root / "curl.bin"); });
  const bool same = fs::file_size(root / "ours.bin") == fs::file_size(source) &&
                    fs::file_size(root / "curl.bin") == fs::file_size(source);
  server.Stop();
  fs::remove_all(root);
  if (!same) {
    std::fprintf(stderr, "downloads differ in size from the file\n");
    return 1;
  }
  paired.PrintSummary();
  const double ratio = paired.Ratio();
  bench::PrintVerdict("download", ratio, kGoal, ratio <= kGoal, load.Load());
  return 0;
}
