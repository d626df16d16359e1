// Syncs 200 widgets of about 200 KB each (every other one a package, the
// rest file by file) from the sample server through MvSyncSvc on a fresh
// device, beside two references in one process and one thread, in rounds of
// alternating order:
//
//   fetch and unpack only: the same requests, each answer written to a file
//     and each package unpacked, nothing more;
//   same work: the same requests and the durable file work the service does
//     for them (SameWorkReference below): answers in temporary files read
//     back, packages unpacked and file-by-file widgets copied into a staging
//     folder, the sync time and the ETag cache written into it, the folder
//     swapped in with a backup of the old one, and the state files replaced
//     through temporary files.
//
// Goals: the sync at most 1.5 times the same-work reference, the service's
// peak memory under 20 MB. The fetch-and-unpack ratio is shown beside it
// with no goal: it tells the durable work and the service's own apart.
//
// The sync is a sync of everything, as a client asks for it: the catalogue,
// the account, every widget, the usage log, the update check and the ads.
// The references replay every request the service made in an untimed first
// sync (same method, address, header lines and body) over one kept-alive
// libcurl handle and unpack with minizip. Both start, as the service's
// device does, without widget folders, so neither has a backup to set aside
// here.
//
// Each sync runs in a child process of its own on a fresh device. Its timed
// part starts once the service runs and answers commands, and ends with the
// service's end-of-session report. The peak memory is the service's own
// (VmHWM of its pid), read while it runs.
//
//   bench_sync [--widgets N] [--kilobytes N] [--rounds N]
//
// BENCH_LOGLEVEL=n traces the service at that level; BENCH_KEEP=1 keeps the
// folders (in the temporary folder); BENCH_REQUESTS=1 lists the requests of
// the first sync; BENCH_ATTACH="perf record -g -p %p -o FILE" (or "strace
// -c -f -p %p -o FILE") runs that command on the service for each timed
// sync, from before its start to its end; BENCH_SERVICE=FILE syncs with
// another build of the service (to compare two builds in one run).
#include <curl/curl.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "ce/tlhelp32.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "devserver/DevServer.h"
#include "model/ProtectedValue.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFilesPerWidget = 8;
constexpr double kGoal = 1.5;
constexpr double kMemoryGoalMb = 20;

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

// ---------------------------------------------------------------------------
// One sync through the service, in a child process of its own.

fs::path ProductFolder(const fs::path& device) {
  return device / "fs" / "Program Files" / "Mirevo";
}

// A device with the service installed, signed in as the account and pointed
// at the server.
void MakeDevice(const fs::path& device, const std::string& baseUrl) {
  fs::create_directories(device / "state");
  const fs::path product = ProductFolder(device);
  fs::create_directories(product / "data" / "widgets");
  fs::create_directories(product / "data" / "logs");
  ce::device::SetRoot(device);
  setenv("CE_DEVICE_ROOT", device.c_str(), 1);
  const char* service = std::getenv("BENCH_SERVICE");
  fs::copy_file(service != nullptr ? service : MVSYNCSVC_BINARY, product / "MvSyncSvc.exe");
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

// The peak memory (VmHWM) of one process in kilobytes, sampled until
// stopped or until the process has gone.
class MemoryWatch {
 public:
  explicit MemoryWatch(pid_t pid) : m_status("/proc/" + std::to_string(pid) + "/status") {
    m_thread = std::thread([this] {
      while (!m_stop && Sample()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  ~MemoryWatch() { Stop(); }
  void Stop() {
    if (m_thread.joinable()) {
      Sample();
      m_stop = true;
      m_thread.join();
    }
  }
  long PeakKilobytes() const { return m_peak; }

 private:
  bool Sample() {
    std::ifstream status(m_status);
    if (!status) return false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) {
        m_peak = std::max(m_peak.load(), std::atol(line.c_str() + 6));
      }
    }
    return true;
  }

  std::string m_status;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_peak{0};
  std::thread m_thread;
};

pid_t ServicePid() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  pid_t pid = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && pid == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, u"MvSyncSvc.exe") == 0) {
      pid = static_cast<pid_t>(entry.th32ProcessID);
    }
  }
  CloseToolhelp32Snapshot(snapshot);
  return pid;
}

// A profiler or tracer on the service (BENCH_ATTACH), from before the timed
// part to its end.
class Attached {
 public:
  explicit Attached(pid_t service) {
    const char* command = std::getenv("BENCH_ATTACH");
    if (command == nullptr) return;
    std::string text = command;
    for (auto at = text.find("%p"); at != std::string::npos; at = text.find("%p")) {
      text.replace(at, 2, std::to_string(service));
    }
    m_pid = fork();
    if (m_pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", ("exec " + text).c_str(), nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let it attach
  }
  ~Attached() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGINT);
    waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = 0;
};

// The processor time a process has used so far, user and system, in seconds.
std::pair<double, double> ProcessorTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double user = 0, system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::atof(field.c_str());
    if (i == 15) {
      system = std::atof(field.c_str());
      break;
    }
  }
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {user / tick, system / tick};
}

struct EndListener : SyncServiceListener {
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG, LONG, LONG, LONG) override {
    if (objId == 0 && initObjId == OBJID_EVERYTHING && status != sync_protocol::kStatusSyncing) {
      ended = true;
      endStatus = status;
    }
  }
  bool ended = false;
  LONG endStatus = 0;
};

struct ServiceResult {
  double seconds = 0;
  double userSeconds = 0;  // the service's processor time over the sync
  double systemSeconds = 0;
  long peakKilobytes = 0;
  int synced = 0;
  long endStatus = 0;
};

// Runs in the child: one sync of everything on a fresh device.
ServiceResult SyncThroughService(const fs::path& device, const std::string& baseUrl, int widgets) {
  MakeDevice(device, baseUrl);
  EndListener listener;
  MVSyncService client(sync_protocol::kMainProgramClient);
  if (client.Init(&listener, true) != 0) {
    std::fprintf(stderr, "the service's queues cannot be made\n");
    std::exit(1);
  }
  // Started and answering commands before the clock starts.
  client.LaunchProcess(false, false);
  for (bool answered = false; !answered;) {
    try {
      client.IsSyncing(OBJID_EVERYTHING);
      answered = true;
    } catch (const MVException&) {
    }
  }
  client.RegQueue();
  const pid_t pid = ServicePid();
  if (pid == 0) {
    std::fprintf(stderr, "the service does not run\n");
    std::exit(1);
  }
  MemoryWatch memory(pid);
  ServiceResult result;
  {
    Attached attached(pid);
    const auto [user, system] = ProcessorTime(pid);
    const auto start = bench::Clock::now();
    client.RequestSync(OBJID_EVERYTHING);
    while (!listener.ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      client.CheckForResults();
      if (bench::SecondsSince(start) > 600) {
        std::fprintf(stderr, "the sync did not end\n");
        std::exit(1);
      }
    }
    result.seconds = bench::SecondsSince(start);
    const auto [userEnd, systemEnd] = ProcessorTime(pid);
    result.userSeconds = userEnd - user;
    result.systemSeconds = systemEnd - system;
  }
  memory.Stop();
  result.peakKilobytes = memory.PeakKilobytes();
  result.endStatus = listener.endStatus;
  // The session's end starts a fresh copy, and the exit may start another:
  // every copy is told to exit, and one that does not is ended, so that
  // nothing of this round runs on into the next.
  client.KillProcess(true);
  const auto stopping = bench::Clock::now();
  for (pid_t left; (left = ServicePid()) != 0;) {
    if (bench::SecondsSince(stopping) > 10) {
      kill(left, SIGKILL);
    } else {
      client.KillProcess(false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const fs::path widgetsFolder = ProductFolder(device) / "data" / "widgets";
  for (int w = 0; w < widgets; ++w) {
    if (fs::exists(widgetsFolder / WidgetId(w) / "part7.dat")) ++result.synced;
  }
  return result;
}

// In the parent: runs one sync in a child process.
ServiceResult RunServiceRound(const fs::path& device, const std::string& baseUrl, int widgets) {
  const fs::path resultFile = device.string() + ".result";
  // The program's own file by name, so that the round also starts from a
  // benchmark run under a tool (valgrind names itself in /proc/self/exe).
  static const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  if (child == 0) {
    const std::string count = std::to_string(widgets);
    execl(self.c_str(), "bench_sync", "--service-round", device.c_str(), baseUrl.c_str(),
          count.c_str(), resultFile.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ServiceResult result;
  std::ifstream in(resultFile);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !(in >> result.seconds >> result.peakKilobytes >> result.synced >> result.endStatus >>
        result.userSeconds >> result.systemSeconds)) {
    std::fprintf(stderr, "the sync round failed\n");
    std::exit(1);
  }
  if (result.synced != widgets) {
    std::fprintf(stderr, "only %d of %d widgets synced (end status %ld)\n", result.synced, widgets,
                 result.endStatus);
    std::exit(1);
  }
  return result;
}

// ---------------------------------------------------------------------------
// The reference: every request of the service, in one process.

size_t ToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

size_t ContentType(char* data, size_t size, size_t count, void* type) {
  const std::string line(data, size * count);
  if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0) {
    *static_cast<std::string*>(type) = line.substr(13);
  }
  return size * count;
}

void UnzipInto(const fs::path& archive, const fs::path& folder) {
  unzFile zip = unzOpen64(archive.c_str());
  if (zip == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", archive.c_str());
    std::exit(1);
  }
  std::vector<char> buffer(64 * 1024);
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    const fs::path target = folder / name;
    if (name[0] != 0 && name[std::strlen(name) - 1] == '/') {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr || unzOpenCurrentFile(zip) != UNZ_OK) {
      std::fprintf(stderr, "cannot unpack %s\n", name);
      std::exit(1);
    }
    for (int read; (read = unzReadCurrentFile(zip, buffer.data(), buffer.size())) > 0;) {
      std::fwrite(buffer.data(), 1, static_cast<size_t>(read), out);
    }
    unzCloseCurrentFile(zip);
    std::fclose(out);
  }
  unzClose(zip);
}

// Replays one recorded request with curl, its answer's body into the file,
// each header line to the given callback; a failed request or a status
// other than the recorded one ends the run.
long Replay(CURL* curl, const std::string& origin, const devserver::RecordedRequest& request,
            const fs::path& file, curl_write_callback onHeader, void* headerData, const char* who) {
  curl_easy_reset(curl);
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "Host") == 0 || strcasecmp(name.c_str(), "Connection") == 0 ||
        strcasecmp(name.c_str(), "Content-Length") == 0) {
      continue;
    }
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  headers = curl_slist_append(headers, "Expect:");
  const std::string url = origin + request.target;
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: an answer file failed (%s)\n", who, file.c_str());
    std::exit(1);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, headerData);
  if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }
  const CURLcode code = curl_easy_perform(curl);
  std::fclose(out);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != request.status) {
    std::fprintf(stderr, "%s's %s %s failed (%d, %ld)\n", who, request.method.c_str(),
                 request.target.c_str(), code, status);
    std::exit(1);
  }
  return status;
}

double WithOneProcess(const fs::path& target, const std::string& origin,
                      const std::vector<devserver::RecordedRequest>& requests) {
  fs::remove_all(target);
  fs::create_directories(target);
  const auto start = bench::Clock::now();
  CURL* curl = curl_easy_init();
  int n = 0;
  for (const devserver::RecordedRequest& request : requests) {
    const fs::path file = target / ("answer" + std::to_string(++n));
    std::string type;
    const long status = Replay(curl, origin, request, file, &ContentType, &type, "the reference");
    if (status == 200 && type.find("application/zip") != std::string::npos) {
      UnzipInto(file, target / ("unpacked" + std::to_string(n)));
    }
  }
  curl_easy_cleanup(curl);
  return bench::SecondsSince(start);
}

// ---------------------------------------------------------------------------
// The same-work reference: the durable file work the service does for the
// same requests, done plainly in one process and one thread. Every answer
// is written to a temporary file of the data folder and read back; a package
// is unpacked into "<widget>_temp", a file-by-file widget's answers are
// copied into it; the start page gets its sync time (a temporary file
// renamed over it), the folder its ETag cache, and the folder is swapped in
// (the live folder, when there is one, set aside as "<widget>_backup",
// which goes once the new one is in); the catalogue, the category order, the
// subscription records and the subscription status file are each replaced
// through a temporary file; the usage log goes up from a file of its own.

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

class SameWorkReference {
 public:
  SameWorkReference(const fs::path& root, std::string origin)
      : m_data(root / "data"), m_widgets(m_data / "widgets"), m_origin(std::move(origin)) {
    fs::remove_all(root);
    fs::create_directories(m_widgets);
  }

  // Kept out of line, so that a profiler can count it alone
  // (valgrind --tool=callgrind --toggle-collect='*SameWorkReference3Run*').
  [[gnu::noinline]] void Run(const std::vector<devserver::RecordedRequest>& requests) {
    CURL* curl = curl_easy_init();
    for (const devserver::RecordedRequest& request : requests) {
      const fs::path answer = m_data / ("mv_" + std::to_string(++m_serial) + ".tmp");
      if (IsLogUpload(request)) {
        // The log goes up from a copy of its own, deleted once sent.
        const fs::path upload = m_data / "MVKeltoLog.txt.upload";
        Write(upload, request.body);
        if (ReadFile(upload) != request.body) Fail("the upload file", upload);
        Fetch(curl, request, answer);
        fs::remove(upload);
      } else {
        Fetch(curl, request, answer);
      }
      Place(request, answer);
    }
    curl_easy_cleanup(curl);
    if (m_pending.has_value()) Fail("a widget's files", m_widgets / m_pending->widget);
  }

 private:
  struct Pending {
    std::string widget;
    std::vector<std::pair<std::string, std::string>> files;  // address, target
    std::vector<fs::path> answers;
    std::string etags;
  };

  static bool IsLogUpload(const devserver::RecordedRequest& request) {
    return request.method == "POST" && request.target.find("/save_log") != std::string::npos;
  }

  [[noreturn]] static void Fail(const char* what, const fs::path& path) {
    std::fprintf(stderr, "the same-work reference: %s failed (%s)\n", what, path.c_str());
    std::exit(1);
  }

  void Fetch(CURL* curl, const devserver::RecordedRequest& request, const fs::path& file) {
    m_address = m_origin + request.target;
    m_etag.clear();
    Replay(curl, m_origin, request, file, &ETagHeader, &m_etag, "the same-work reference");
  }

  static size_t ETagHeader(char* data, size_t size, size_t count, void* etag) {
    std::string line(data, size * count);
    if (strncasecmp(line.c_str(), "ETag:", 5) == 0) {
      line = line.substr(5);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      while (!line.empty() && line.front() == ' ') line.erase(0, 1);
      *static_cast<std::string*>(etag) = line;
    }
    return size * count;
  }

  void Place(const devserver::RecordedRequest& request, const fs::path& answer) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (m_pending.has_value()) {
      Pending& widget = *m_pending;
      if (widget.answers.size() < widget.files.size() &&
          widget.files[widget.answers.size()].first == m_address) {
        widget.answers.push_back(answer);
        Remember(widget.etags);
        if (widget.answers.size() == widget.files.size()) FinishFileByFile();
        return;
      }
    }
    if (path.rfind("/widgets/", 0) == 0 && path.size() > 13 &&
        path.compare(path.size() - 4, 4, ".zip") == 0) {
      const std::string widget = path.substr(9, path.size() - 13);
      const fs::path temp = PrepareTemp(widget);
      UnzipInto(answer, temp);
      std::string etags;
      Remember(etags);
      FinishFolder(widget, temp, etags);
      fs::remove(answer);
    } else if (path.rfind("/widgets/", 0) == 0 && path.size() > 13 &&
               path.compare(path.size() - 4, 4, ".xml") == 0) {
      Pending widget;
      widget.widget = path.substr(9, path.size() - 13);
      widget.files = ManifestFiles(ReadFile(answer));
      Remember(widget.etags);
      fs::remove(answer);
      m_pending = std::move(widget);
      if (m_pending->files.empty()) FinishFileByFile();
    } else if (path == "/widgets.xml") {
      const std::string catalogue = ReadFile(answer);
      Replace(m_data / "widgets.xml", catalogue);
      fs::remove(answer);
    } else if (path.rfind("/users/", 0) == 0 && request.method == "GET") {
      // The account: one record file per subscribed widget, then the status
      // file that lists them.
      const std::string account = ReadFile(answer);
      std::vector<std::string> subscribed;
      const std::string mark = "widget_id=\"";
      for (size_t at = account.find(mark); at != std::string::npos;
           at = account.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        subscribed.push_back(account.substr(start, account.find('"', start) - start));
      }
      std::string status = "\"" + std::to_string(subscribed.size()) + "\"";
      for (const std::string& widget : subscribed) {
        Replace(m_data / (widget + "WP.dta"), "");
        status += ",\"" + widget + "\"";
      }
      Replace(m_data / "mashupCatList", "\"90\"");
      Replace(m_data / "Mirevo_SubStatus", status);
      fs::remove(answer);
    } else {
      ReadFile(answer);
      fs::remove(answer);
    }
  }

  void Remember(std::string& etags) const {
    if (!m_etag.empty()) etags += m_address + " " + m_etag + "\n";
  }

  // Each file of a manifest: its address and its place in the folder.
  static std::vector<std::pair<std::string, std::string>> ManifestFiles(const std::string& xml) {
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t at = xml.find("<source>"); at != std::string::npos;
         at = xml.find("<source>", at + 1)) {
      const size_t source = at + 8;
      const size_t target = xml.find("<target>", source) + 8;
      files.emplace_back(xml.substr(source, xml.find("</source>", source) - source),
                         xml.substr(target, xml.find("</target>", target) - target));
    }
    return files;
  }

  void FinishFileByFile() {
    Pending widget = std::move(*m_pending);
    m_pending.reset();
    const fs::path temp = PrepareTemp(widget.widget);
    const fs::path live = m_widgets / widget.widget;
    if (fs::exists(live)) fs::copy(live, temp, fs::copy_options::recursive);
    for (size_t i = 0; i < widget.files.size(); ++i) {
      const fs::path target = temp / widget.files[i].second;
      fs::create_directories(target.parent_path());
      Write(target, ReadFile(widget.answers[i]));
    }
    FinishFolder(widget.widget, temp, widget.etags);
    for (const fs::path& answer : widget.answers) fs::remove(answer);
  }

  fs::path PrepareTemp(const std::string& widget) {
    const fs::path temp = m_widgets / (widget + "_temp");
    if (fs::exists(temp)) fs::remove_all(temp);
    fs::create_directory(temp);
    return temp;
  }

  // The sync time into the start page, the ETag cache beside it, and the
  // folder in the live one's place.
  void FinishFolder(const std::string& widget, const fs::path& temp, const std::string& etags) {
    const fs::path page = temp / "index.html";
    std::string text = ReadFile(page);
    const std::string mark = "mirevoReplacer=\"update-date\"";
    const size_t at = text.find(mark);
    if (at != std::string::npos) {
      // The time as a FILETIME (100 ns since 1601) in two decimal halves.
      const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      const unsigned long long now =
          static_cast<unsigned long long>(sinceEpoch.count() / 100) + 116444736000000000ULL;
      text.insert(at + mark.size(), " mirevoDate=\"" + std::to_string(now >> 32) +
                                        "\" mirevoDate2=\"" + std::to_string(now & 0xFFFFFFFF) +
                                        "\"");
    }
    Replace(page, text);
    Write(temp / "cache_db", etags);
    const fs::path live = m_widgets / widget;
    const fs::path backup = m_widgets / (widget + "_backup");
    if (fs::exists(backup)) fs::remove_all(backup);
    const bool hadLive = fs::exists(live);
    if (hadLive) fs::rename(live, backup);
    fs::rename(temp, live);
    if (hadLive) fs::remove_all(backup);
  }

  // A whole new file under a temporary name, renamed over the old one.
  void Replace(const fs::path& path, const std::string& bytes) {
    const fs::path temp = path.parent_path() / ("mvs" + std::to_string(++m_serial) + ".tmp");
    Write(temp, bytes);
    fs::rename(temp, path);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) Fail("a write", path);
  }

  fs::path m_data;
  fs::path m_widgets;
  std::string m_origin;
  std::string m_address;
  std::string m_etag;
  std::optional<Pending> m_pending;
  int m_serial = 0;
};

double WithTheSameWork(const fs::path& root, const std::string& origin,
                       const std::vector<devserver::RecordedRequest>& requests, int widgets) {
  SameWorkReference reference(root, origin);
  const auto start = bench::Clock::now();
  reference.Run(requests);
  const double seconds = bench::SecondsSince(start);
  for (int w = 0; w < widgets; ++w) {
    const fs::path folder = root / "data" / "widgets" / WidgetId(w);
    if (!fs::exists(folder / "part7.dat") || !fs::exists(folder / "cache_db")) {
      std::fprintf(stderr, "the same-work reference left %s incomplete\n", folder.c_str());
      std::exit(1);
    }
  }
  return seconds;
}

std::string Origin(const std::string& baseUrl) {
  const auto slash = baseUrl.find('/', baseUrl.find("://") + 3);
  return slash == std::string::npos ? baseUrl : baseUrl.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--service-round") {
    const ServiceResult result = SyncThroughService(argv[2], argv[3], std::atoi(argv[4]));
    std::ofstream(argv[5]) << result.seconds << ' ' << result.peakKilobytes << ' ' << result.synced
                           << ' ' << result.endStatus << ' ' << result.userSeconds << ' '
                           << result.systemSeconds << '\n';
    return 0;
  }
  int widgets = 200;
  std::size_t kilobytes = 200;
  int rounds = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--widgets") widgets = std::atoi(argv[i + 1]);
    if (name == "--kilobytes") kilobytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
    if (name == "--rounds") rounds = std::atoi(argv[i + 1]);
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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::printf(
      "%d widgets of %zu KB (%d packages, %d file by file): MvSyncSvc beside two references "
      "in one process\n",
      widgets, kilobytes, widgets / 2, (widgets + 1) / 2);

  // The untimed first sync gives the references their requests.
  server.State().ClearRequests();
  const ServiceResult first = RunServiceRound(root / "device0", server.BaseUrl(), widgets);
  const std::vector<devserver::RecordedRequest> requests = server.State().Requests();
  std::set<unsigned> connections;
  for (const devserver::RecordedRequest& request : requests) connections.insert(request.connection);
  std::printf(
      "  first sync %.3f s (processor %.3f s user + %.3f s system), %zu requests on %zu "
      "connections\n",
      first.seconds, first.userSeconds, first.systemSeconds, requests.size(), connections.size());
  if (std::getenv("BENCH_REQUESTS") != nullptr) {
    for (const devserver::RecordedRequest& request : requests) {
      std::printf("    %s %s %d\n", request.method.c_str(), request.target.c_str(), request.status);
    }
  }

  bench::LoadWatch load;
  long peak = first.peakKilobytes;
  // Each round runs the service and both references back to back, the
  // order turned round every other round; each reference's ratio is the
  // median of the rounds' own.
  bench::PairedRounds plain;
  bench::PairedRounds same;
  for (int round = 0; round < rounds; ++round) {
    double service = 0, fetched = 0, durable = 0;
    auto runService = [&] {
      const ServiceResult result =
          RunServiceRound(root / ("device" + std::to_string(round + 1)), server.BaseUrl(), widgets);
      peak = std::max(peak, result.peakKilobytes);
      std::printf("  service: %.3f s, processor %.3f s user + %.3f s system\n", result.seconds,
                  result.userSeconds, result.systemSeconds);
      service = result.seconds;
    };
    auto runPlain = [&] {
      fetched = WithOneProcess(root / "reference", Origin(server.BaseUrl()), requests);
    };
    auto runSame = [&] {
      durable = WithTheSameWork(root / "same-work", Origin(server.BaseUrl()), requests, widgets);
    };
    if (round % 2 == 0) {
      runService();
      runPlain();
      runSame();
    } else {
      runSame();
      runPlain();
      runService();
    }
    plain.ours.push_back(service);
    plain.theirs.push_back(fetched);
    same.ours.push_back(service);
    same.theirs.push_back(durable);
    std::printf(
        "  round %d (%s first): service %.3f s, fetch-and-unpack %.3f s (ratio %.2f), same work "
        "%.3f s (ratio %.2f), load %.2f\n",
        round + 1, round % 2 == 0 ? "service" : "references", service, fetched, service / fetched,
        durable, service / durable, bench::MachineLoad());
    std::fflush(stdout);
  }
  server.Stop();
  if (std::getenv("BENCH_KEEP") == nullptr) {
    fs::remove_all(root);
  } else {
    std::printf("kept in %s\n", root.c_str());
  }
  std::printf("fetch and unpack only: ");
  plain.PrintSummary();
  std::printf("same work: ");
  same.PrintSummary();
  const double peakMb = peak / 1024.0;
  std::printf("MvSyncSvc peak %.1f MB (goal under %.0f MB): %s\n", peakMb, kMemoryGoalMb,
              peakMb < kMemoryGoalMb ? "met" : "not met");
  std::printf("sync (fetch and unpack only): ratio %.2f (load %s)\n", plain.Ratio(),
              bench::LoadText(load.Load()).c_str());
  const double ratio = same.Ratio();
  bench::PrintVerdict("sync (same work)", ratio, kGoal, ratio <= kGoal, load.Load());
  return 0;
}
