// Syncs 200 widgets of about 200 KB each (every other one a package, the
// rest file by file) from the sample server through MvSyncSvc on a fresh
// device, and fetches and unpacks the same content with the curl and unzip
// commands, in one run. Prints both times and their ratio (the goal is at
// most 1.5) and the service's peak memory (the goal is under 20 MB).
//
// The sync is a sync of everything, as a client asks for it: the catalogue,
// the account, every widget, the usage log, the update check and the ads.
// The reference fetches each package and unzips it, and fetches each other
// widget's manifest and files, one curl command per widget.
//
//   bench_sync [--widgets N] [--kilobytes N]
//
// BENCH_LOGLEVEL=n traces the service at that level, and BENCH_KEEP=1 keeps
// the device (in the temporary folder) for a look at where the time went.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ce/windows.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "devserver/DevServer.h"
#include "model/ProtectedValue.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerWidget = 8;

bool IsPackage(int widget) { return widget % 2 == 1; }

std::string WidgetId(int widget) { return std::to_string(1000 + widget); }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// widgets.xml, the account subscribed to every widget, and each widget's
// folder: a start page and files of text and of random bytes.
void MakeContent(const fs::path& content, int widgets, std::size_t kilobytes) {
  std::mt19937_64 random(11);
  std::string catalogue = "<subscriptions><category name=\"Bench\" id=\"90\">";
  std::string subs;
  const std::size_t each = kilobytes * 1024 / kFilesPerWidget;
  for (int w = 0; w < widgets; ++w) {
    const std::string id = WidgetId(w);
    catalogue += "<widget name=\"Bench " + id + "\" id=\"" + id + "\" version=\"1.0\" package=\"" +
                 (IsPackage(w) ? "1" : "0") + "\" mv_min=\"0.9\" mv_max=\"1.0\"/>";
    subs += "<widget widget_id=\"" + id + "\"/>";
    const fs::path folder = content / "widgets" / id;
    Write(folder / "index.html",
          "<?xml version=\"1.0\"?>\n<html><head><title>Bench " + id +
              "</title></head><body><div mirevoReplacer=\"update-date\"></div><p>" + id +
              "</p></body></html>\n");
    std::string data(each, '\0');
    for (int f = 1; f < kFilesPerWidget; ++f) {
      if (f % 2 == 0) {
        for (std::size_t k = 0; k < each; ++k) data[k] = "<p>widget page text </p>\n"[k % 25];
      } else {
        for (char& c : data) c = static_cast<char>(random());
      }
      Write(folder / ("part" + std::to_string(f) + ".dat"), data);
    }
  }
  Write(content / "widgets.xml", catalogue + "</category></subscriptions>");
  Write(content / "accounts.xml",
        "<accounts><account user_id=\"1000\" profile_id=\"5000\" email=\"bench@mirevo.invalid\" "
        "password=\"bench\" registered=\"1\"><subs>" +
            subs + "</subs></account></accounts>");
}

// A device with the service installed, signed in as the account and pointed
// at the server.
void MakeDevice(const fs::path& device, const std::string& baseUrl) {
  fs::create_directories(device / "state");
  const fs::path product = device / "fs" / "Program Files" / "Mirevo";
  fs::create_directories(product / "data" / "widgets");
  fs::create_directories(product / "data" / "logs");
  ce::device::SetRoot(device);
  setenv("CE_DEVICE_ROOT", device.c_str(), 1);
  fs::copy_file(MVSYNCSVC_BINARY, product / "MvSyncSvc.exe");
  Write(product / "Mirevo.exe", "");
  Write(product / "data" / "widgets.xml", "<subscriptions/>");
  Write(product / "config" / "MVSettings.xml",
        "<veltra><setting><BaseURLWidgets>" + baseUrl + "</BaseURLWidgets></setting></veltra>");
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", u"\\Program Files\\Mirevo");
  key.SetString(u"DATAPATH", u"\\Program Files\\Mirevo");
  key.SetString(u"EMAIL", u"bench@mirevo.invalid");
  key.SetString(u"USERID", u"1000");
  key.SetString(u"PROFILEID", u"5000");
  protectedvalue::Write(u"PASSWD", u"bench");
  if (const char* level = std::getenv("BENCH_LOGLEVEL")) {
    key.SetDword(u"LOGLEVEL", static_cast<DWORD>(std::atoi(level)));
  }
}

// The largest peak memory (VmHWM) of any running MvSyncSvc of the device, in
// kilobytes, sampled until stopped.
class MemoryWatch {
 public:
  explicit MemoryWatch(fs::path program) : m_program(std::move(program)) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~MemoryWatch() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long PeakKilobytes() const { return m_peak; }

 private:
  void Sample() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code missing;
      if (fs::read_symlink(entry.path() / "exe", missing) != m_program) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
          m_peak = std::max(m_peak.load(), std::atol(line.c_str() + 6));
      }
    }
  }

  fs::path m_program;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_peak{0};
  std::thread m_thread;
};

struct EndListener : SyncServiceListener {
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG, LONG, LONG, LONG) override {
    if (initObjId == OBJID_EVERYTHING) heard = true;
    if (objId == 0 && initObjId == OBJID_EVERYTHING && status != sync_protocol::kStatusSyncing) {
      ended = true;
      endStatus = status;
    }
  }
  bool heard = false;
  bool ended = false;
  LONG endStatus = 0;
};

double SyncThroughService(int& endStatus) {
  EndListener listener;
  MVSyncService client(sync_protocol::kMainProgramClient);
  if (client.Init(&listener, true) != 0) {
    std::fprintf(stderr, "the service's queues cannot be made\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  client.RequestSync(OBJID_EVERYTHING);
  client.RegQueue();
  while (!listener.ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client.CheckForResults();
    if (Clock::now() - start > std::chrono::minutes(10)) {
      std::fprintf(stderr, "the sync did not end\n");
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  endStatus = listener.endStatus;
  client.KillProcess(false);
  return seconds;
}

int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double WithCurlAndUnzip(const fs::path& target, const std::string& baseUrl, int widgets) {
  fs::remove_all(target);
  fs::create_directories(target);
  const auto start = Clock::now();
  for (int w = 0; w < widgets; ++w) {
    const std::string id = WidgetId(w);
    const fs::path folder = target / id;
    if (IsPackage(w)) {
      const fs::path zip = target / (id + ".zip");
      if (Run({"curl", "-sf", "-o", zip.string(), baseUrl + "widgets/" + id + ".zip"}) != 0 ||
          Run({"unzip", "-q", "-o", zip.string(), "-d", folder.string()}) != 0) {
        std::fprintf(stderr, "curl or unzip failed for %s\n", id.c_str());
        std::exit(1);
      }
      continue;
    }
    std::vector<std::string> command = {"curl",
                                        "-sf",
                                        "--create-dirs",
                                        "-o",
                                        (folder / "manifest.xml").string(),
                                        baseUrl + "widgets/" + id + ".xml?profile_id=5000"};
    for (int f = 0; f < kFilesPerWidget; ++f) {
      const std::string name = f == 0 ? "index.html" : "part" + std::to_string(f) + ".dat";
      command.insert(command.end(),
                     {"-o", (folder / name).string(), baseUrl + "content/" + id + "/" + name});
    }
    if (Run(command) != 0) {
      std::fprintf(stderr, "curl failed for %s\n", id.c_str());
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int widgets = 200;
  std::size_t kilobytes = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--widgets") widgets = std::atoi(argv[i + 1]);
    if (name == "--kilobytes") kilobytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
  }
  std::string pattern = (fs::temp_directory_path() / "bench-sync-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;

  MakeContent(root / "content", widgets, kilobytes);
  devserver::DevServer server(devserver::Options{.contentDir = root / "content",
                                                 .sessions = devserver::SessionPolicy::kNone});
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "sample server: %s\n", error.c_str());
    return 1;
  }
  MakeDevice(root / "device", server.BaseUrl());

  const fs::path widgetsFolder =
      root / "device" / "fs" / "Program Files" / "Mirevo" / "data" / "widgets";
  MemoryWatch memory(root / "device" / "fs" / "Program Files" / "Mirevo" / "MvSyncSvc.exe");
  int endStatus = 0;
  const double service = SyncThroughService(endStatus);
  memory.Stop();
  int synced = 0;
  for (int w = 0; w < widgets; ++w) {
    if (fs::exists(widgetsFolder / WidgetId(w) / "part7.dat")) ++synced;
  }
  const double reference = WithCurlAndUnzip(root / "reference", server.BaseUrl(), widgets);
  server.Stop();
  if (std::getenv("BENCH_KEEP") == nullptr) fs::remove_all(root);

  std::printf("%d widgets of %zu KB (%d packages, %d file by file)\n", widgets, kilobytes,
              (widgets + 1) / 2, widgets / 2);
  std::printf("MvSyncSvc, sync of everything: %.2f s (%d of %d widgets synced, end status %d)\n",
              service, synced, widgets, endStatus);
  std::printf("curl and unzip:                %.2f s\n", reference);
  std::printf("ratio %.2f (goal at most 1.5)\n", service / reference);
  std::printf("MvSyncSvc peak memory %.1f MB (goal under 20 MB)\n",
              memory.PeakKilobytes() / 1024.0);
  return synced == widgets ? 0 : 1;
}
