// mvsync: the product's sync client at the shell. It talks to MvSyncSvc on
// a device as the main program does (the sync protocol's client, with the
// main program's client id), follows its progress reports and shows what
// the syncs left on the device.
//
//   mvsync ROOT signin EMAIL PASSWORD   keep the account as the sign-in screen
//                                       does, then sign in and exchange the
//                                       account through the service
//   mvsync ROOT sync [WHAT]...          one sync session per WHAT: all (the
//                                       default), update (download and stage
//                                       a found update), check, ads, log,
//                                       account, catalogue, a widget number,
//                                       or an object id written 0x...
//   mvsync ROOT show                    the widgets, files, ads, staged update,
//                                       account and the stored sync results
//   mvsync ROOT stop                    tell a running service to exit
//
// A session is followed until the service reports its end, or until the
// result it stored shows the end of a session whose report was lost; the
// exit code is 0 when every session ended in success, 1 otherwise.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ce/windows.h"
#include "core/CeString.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "core/mvpath.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"
#include "model/User.h"
#include "sync/MVSyncService.h"
#include "sync/SyncProtocol.h"
#include "sync/SyncServiceListener.h"
#include "sync/system_update.h"

namespace {

using ce::crt::ToUtf8;

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A session that sends nothing for this long is taken as lost.
constexpr auto kSilenceLimit = std::chrono::minutes(5);
// Longer than an ending copy of the service takes to start the next one.
constexpr auto kServiceGoneLimit = std::chrono::seconds(2);
// How long the first report of a session is waited for before the requests
// are sent again, and how often they are sent.
constexpr auto kFirstReportWait = std::chrono::seconds(3);
constexpr int kSendAttempts = 3;

std::string Hex(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
  return text;
}

std::string ErrorText(DWORD code, DWORD sysError) {
  std::u16string text;
  GetErrorText(code, sysError, text);
  return ToUtf8(text) + " (" + std::to_string(code) + ", " + std::to_string(sysError) + ")";
}

// Names of widgets and categories for the progress lines, read again when
// the catalogue has changed under way.
class Names {
 public:
  std::string Of(DWORD objectId) {
    const DWORD kind = GetObjectKind(objectId);
    if ((kind == OBJKIND_WIDGET || kind == OBJKIND_CATEGORY) && !m_names.count(objectId)) {
      Load();
    }
    std::u16string name;
    ConstructDescriptiveObjectName(objectId, false, m_names, name);
    return name.empty() ? Hex(objectId) : ToUtf8(name);
  }

 private:
  void Load() {
    try {
      MirevoData data;
      std::map<DWORD, CeString> names;
      data.BuildNameMap(names);
      m_names.clear();
      for (const auto& [id, name] : names) m_names[id] = static_cast<const WCHAR*>(name);
    } catch (const MVException&) {
      // No catalogue yet: the ids are shown.
    }
  }

  std::map<DWORD, std::u16string> m_names;
};

// Prints the reports of the session that the requests started and notes
// its end. Reports carry the object that started their session; those of
// other sessions (a client that closes its reply queue makes one) are
// passed over.
class Follower : public SyncServiceListener {
 public:
  void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                    LONG mvError, LONG sysError) override {
    if (std::find(m_ids.begin(), m_ids.end(), initObjId) == m_ids.end()) return;
    m_lastReport = std::chrono::steady_clock::now();
    m_heard = true;
    if (objId == 0 && status != sync_protocol::kStatusSyncing) {
      m_ended = true;
      m_endStatus = status;
      return;
    }
    if (status == sync_protocol::kStatusFailure) {
      std::printf("  failed    %-32s %s\n", m_names.Of(objId).c_str(),
                  ErrorText(static_cast<DWORD>(mvError), static_cast<DWORD>(sysError)).c_str());
    } else if (objId != m_lastObject || pctDone != m_lastPercent) {
      std::printf("  [%3ld%%]   %-32s %3ld%%\n", static_cast<long>(pctAll),
                  m_names.Of(objId).c_str(), static_cast<long>(pctDone));
    }
    std::fflush(stdout);
    m_lastObject = objId;
    m_lastPercent = pctDone;
  }

  // The end of the session as the service stored it, for an end report
  // that did not come.
  void EndAs(LONG status) {
    m_ended = true;
    m_endStatus = status;
  }

  void Start(const std::vector<DWORD>& ids) {
    m_ids = ids;
    m_heard = false;
    m_ended = false;
    m_lastObject = 0xFFFFFFFF;
    m_lastReport = std::chrono::steady_clock::now();
  }
  bool Heard() const { return m_heard; }
  bool Ended() const { return m_ended; }
  LONG EndStatus() const { return m_endStatus; }
  bool Silent() const { return std::chrono::steady_clock::now() - m_lastReport > kSilenceLimit; }

 private:
  Names m_names;
  std::vector<DWORD> m_ids;
  bool m_heard = false;
  bool m_ended = false;
  LONG m_endStatus = sync_protocol::kStatusUnknown;
  DWORD m_lastObject = 0xFFFFFFFF;
  LONG m_lastPercent = -1;
  std::chrono::steady_clock::time_point m_lastReport;
};

const char* StatusWord(LONG status) {
  switch (status) {
    case sync_protocol::kStatusSuccess:
      return "Success";
    case sync_protocol::kStatusFailure:
      return "Failure";
    case sync_protocol::kStatusCanceled:
      return "Canceled";
    default:
      return "no end reported";
  }
}

// The session's end as the service's own state tells it, for a session
// whose end report never reaches this client (the service's reply calls can
// fail while its work goes on). The service stores a session's result, with
// the object that started it, before it lets go of its is-syncing mutex:
// that result, for one of the session's requests, while no copy of the
// service has been syncing for longer than one takes to hand over to the
// next, is the end of the session.
class StoredEnd {
 public:
  explicit StoredEnd(const std::vector<DWORD>& ids) : m_ids(ids) {}

  // The stored result's end reason (1 success, 2 canceled, 3 failure) when
  // it is this session's, else 0.
  DWORD Stored() const {
    DWORD final[3] = {};
    const DWORD reason = StoreGetFinal(final);
    if (std::find(m_ids.begin(), m_ids.end(), final[0]) == m_ids.end()) return 0;
    return reason;
  }

  // The session's end status (sync_protocol), or kStatusSyncing while the
  // service may still be at work on it.
  LONG Look(MVSyncService& client) {
    const auto now = std::chrono::steady_clock::now();
    if (client.IsSyncing(0) == 0) {
      m_idleSince.reset();
      return sync_protocol::kStatusSyncing;
    }
    if (!m_idleSince) m_idleSince = now;
    if (now - *m_idleSince <= kServiceGoneLimit) return sync_protocol::kStatusSyncing;
    switch (Stored()) {
      case 1:
        return sync_protocol::kStatusSuccess;
      case 2:
        return sync_protocol::kStatusCanceled;
      case 3:
        return sync_protocol::kStatusFailure;
      default:
        return sync_protocol::kStatusSyncing;
    }
  }

 private:
  std::vector<DWORD> m_ids;
  std::optional<std::chrono::steady_clock::time_point> m_idleSince;
};

// Tells whether the device server that holds the session's queues has
// ended: its objects then stop working, and no report can come any more.
class ServerWatch {
 public:
  ServerWatch() {
    const std::u16string name = u"mvsync-" + ce::crt::ToUtf16(std::to_string(getpid()));
    m_event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  }
  ~ServerWatch() {
    if (m_event != nullptr) CloseHandle(m_event);
  }
  bool Ended() const {
    if (m_event == nullptr || WaitForSingleObject(m_event, 0) != WAIT_FAILED) return false;
    std::fprintf(stderr, "mvsync: the device server ended during the session\n");
    return true;
  }

 private:
  HANDLE m_event = nullptr;
};

// Sends the ids as one session and follows it to its end; true on success.
bool RunSession(const std::string& title, const std::vector<DWORD>& ids) {
  std::printf("%s\n", title.c_str());
  std::fflush(stdout);
  StoreSetFinal(0, 0, static_cast<DWORD>(-1), static_cast<DWORD>(-1));
  const ServerWatch server;
  Follower follower;
  MVSyncService client(sync_protocol::kMainProgramClient);
  if (client.Init(&follower, true) != 0) {
    std::fprintf(stderr, "mvsync: the sync service's queues cannot be made\n");
    return false;
  }
  follower.Start(ids);
  StoredEnd stored(ids);
  // Takes in the reports that came, and the stored end of a session whose
  // end report is lost: true once the session has ended.
  auto sessionOver = [&] {
    client.CheckForResults();
    if (follower.Ended()) return true;
    const LONG status = stored.Look(client);
    if (status == sync_protocol::kStatusSyncing) return false;
    client.CheckForResults();
    if (!follower.Ended()) {
      std::fprintf(stderr,
                   "mvsync: the end of the session was not reported; its stored result follows\n");
      follower.EndAs(status);
    }
    return true;
  };
  // A copy of the service that has just ended its session may still take
  // commands and drop them, and a fresh copy knows no reply queue: the
  // requests go with the registration after them, and both go again while
  // nothing of the session is heard (a repeated request merges), unless the
  // service has stored the session's result already.
  for (int attempt = 0; attempt < kSendAttempts && !follower.Heard() && !follower.Ended();
       ++attempt) {
    if (attempt > 0 && stored.Stored() != 0) break;
    for (DWORD id : ids) {
      if (client.RequestSync(id) != 0) {
        std::fprintf(stderr, "mvsync: the sync service cannot be reached\n");
        return false;
      }
    }
    client.RegQueue();
    const auto until = std::chrono::steady_clock::now() + kFirstReportWait;
    while (!follower.Heard() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kPollInterval);
      if (server.Ended()) return false;
      if (sessionOver()) break;
    }
  }
  // A service that is gone for longer than a copy takes to hand over to
  // the next one has ended without reporting the session's end.
  bool serviceAbsent = false;
  auto serviceAbsentSince = std::chrono::steady_clock::now();
  while (!follower.Ended() && !follower.Silent()) {
    std::this_thread::sleep_for(kPollInterval);
    if (server.Ended()) return false;
    if (sessionOver()) break;
    if (client.LaunchProcess(true, true) == 1) {
      serviceAbsent = false;
    } else if (!serviceAbsent) {
      serviceAbsent = true;
      serviceAbsentSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - serviceAbsentSince > kServiceGoneLimit) {
      client.CheckForResults();
      if (follower.Ended()) break;
      std::fprintf(stderr, "mvsync: the sync service ended before the session did\n");
      return false;
    }
  }
  DWORD final[3] = {};
  const DWORD reason = StoreGetFinal(final);
  const bool success = follower.Ended() && follower.EndStatus() == sync_protocol::kStatusSuccess;
  std::printf("  %s", StatusWord(follower.EndStatus()));
  if (reason == 3 && final[1] != 0) std::printf(": %s", ErrorText(final[1], final[2]).c_str());
  std::printf("\n\n");
  std::fflush(stdout);
  return success;
}

bool ParseWhat(const std::string& what, DWORD& id) {
  static const std::map<std::string, DWORD> kWords = {
      {"all", OBJID_EVERYTHING},
      {"update", OBJKIND_UPDATE_DOWNLOAD},
      {"check", OBJKIND_UPDATE_CHECK},
      {"ads", OBJKIND_ADS},
      {"log", OBJKIND_USAGE_LOG},
      {"account", OBJKIND_USER},
      {"catalogue", OBJKIND_WIDGET_CATALOGUE},
  };
  if (auto it = kWords.find(what); it != kWords.end()) {
    id = it->second;
    return true;
  }
  char* end = nullptr;
  if (what.rfind("0x", 0) == 0) {
    id = static_cast<DWORD>(std::strtoul(what.c_str() + 2, &end, 16));
    return end != nullptr && *end == 0 && what.size() > 2;
  }
  const unsigned long number = std::strtoul(what.c_str(), &end, 10);
  if (what.empty() || *end != 0 || number == 0 || number > kObjIdIndexMask) return false;
  id = MakeObjID(static_cast<DWORD>(number), OBJKIND_WIDGET);
  return true;
}

int SignIn(const std::string& email, const std::string& password) {
  CAppSettings* settings = CAppSettings::Instance();
  settings->SetCredential(ce::crt::ToUtf16(email).c_str(), ce::crt::ToUtf16(password).c_str());
  return RunSession("Signing in as " + email, {OBJKIND_SESSION, OBJKIND_USER}) ? 0 : 1;
}

int Sync(const std::vector<std::string>& whats) {
  std::vector<std::string> list = whats.empty() ? std::vector<std::string>{"all"} : whats;
  bool ok = true;
  for (const std::string& what : list) {
    DWORD id = 0;
    if (!ParseWhat(what, id)) {
      std::fprintf(stderr, "mvsync: '%s' names nothing to sync\n", what.c_str());
      return 2;
    }
    ok = RunSession("Syncing " + (what == "all" ? std::string("everything") : what), {id}) && ok;
  }
  return ok ? 0 : 1;
}

std::string Size(std::uintmax_t bytes) {
  char text[32];
  if (bytes < 10240) {
    std::snprintf(text, sizeof text, "%ju B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  }
  return text;
}

// The files of a device folder (recursively), as names below it and sizes.
void ListFiles(const std::u16string& folder, const std::u16string& prefix,
               std::vector<std::pair<std::string, std::uintmax_t>>& files) {
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ListFiles(folder + u"\\" + name, prefix + name + u"\\", files);
    } else {
      files.emplace_back(
          ToUtf8(prefix + name),
          (static_cast<std::uintmax_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

std::vector<std::pair<std::string, std::uintmax_t>> Files(const std::u16string& folder) {
  std::vector<std::pair<std::string, std::uintmax_t>> files;
  ListFiles(folder, u"", files);
  return files;
}

void ShowFolder(const char* title, const std::u16string& folder, bool listFiles) {
  const auto files = Files(folder);
  std::uintmax_t total = 0;
  for (const auto& file : files) total += file.second;
  std::printf("%s: %zu files, %s\n", title, files.size(), Size(total).c_str());
  if (!listFiles) return;
  for (const auto& [name, bytes] : files) {
    std::printf("    %-28s %10s\n", name.c_str(), Size(bytes).c_str());
  }
}

int Show() {
  mvpath paths;
  std::u16string widgetsFolder, dataFolder, updateFolder;
  paths.GetWidgetsDir(widgetsFolder);
  paths.GetDataDir(dataFolder);
  paths.GetUpdateDir(updateFolder);
  MirevoData data;
  User user;
  data.GetUserWithID(0, user);
  std::printf("Account: %s, user %lu, profile %lu\n",
              ToUtf8(static_cast<const WCHAR*>(user.GetRegistryEmail())).c_str(),
              static_cast<unsigned long>(user.GetUserNumber()),
              static_cast<unsigned long>(user.GetProfileNumber()));
  std::vector<Subscription> subscriptions;
  data.GetSubscriptionsForProfile(0, subscriptions);
  std::printf("Subscriptions: %zu\n\n", subscriptions.size());

  std::map<DWORD, CeString> names;
  data.BuildNameMap(names);
  std::printf("Widgets:\n");
  for (const std::u16string& entry :
       MVFileWin::ListDirectoryContents(widgetsFolder.c_str(), false)) {
    if (entry.empty() || entry.back() != u'\\') continue;
    const std::u16string folder = entry.substr(0, entry.size() - 1);
    const std::string number = ToUtf8(folder.substr(folder.rfind(u'\\') + 1));
    const DWORD id =
        MakeObjID(static_cast<DWORD>(std::strtoul(number.c_str(), nullptr, 10)), OBJKIND_WIDGET);
    const auto name = names.find(id);
    const std::string title =
        "  " + number + " " +
        (name != names.end() ? ToUtf8(static_cast<const WCHAR*>(name->second)) : "?");
    ShowFolder(title.c_str(), folder, true);
  }
  std::u16string ads = dataFolder + u"\\ads";
  std::printf("\n");
  ShowFolder("Ads", ads, false);
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  // Staging clears the "available" flag, so a staged update is reported as such first.
  const char* update = system_update::IsUpdateStaged(product)      ? "staged, ready to install"
                       : system_update::IsUpdateAvailable(product) ? "available, not downloaded"
                                                                   : "none";
  std::printf("Update: %s\n", update);
  if (MVFileWin::IsDirectory(updateFolder.c_str()))
    ShowFolder("  update folder", updateFolder, true);

  std::printf("\nSync results:\n");
  DWORD final[3] = {};
  const DWORD reason = StoreGetFinal(final);
  static const char* const kReasons[] = {"none", "success", "canceled", "failure"};
  std::printf("  last session: %s", reason < 4 ? kReasons[reason] : "?");
  if (reason == 3 && final[1] != 0) std::printf(", %s", ErrorText(final[1], final[2]).c_str());
  std::printf("\n");
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  if (errors.empty()) std::printf("  no object failed\n");
  Names failedNames;
  for (const SyncErrorRecord& error : errors) {
    std::printf("  %-34s %s\n", failedNames.Of(error.objectId).c_str(),
                ErrorText(error.code, error.sysError).c_str());
  }
  return 0;
}

// A service that ended its session starts a fresh copy of itself, so one
// may be on its way up just now: it is waited for a moment before none is
// taken to run.
int Stop() {
  MVSyncService client(sync_protocol::kMainProgramClient);
  if (client.Init(nullptr, false) != 0) return 1;
  auto running = [&] { return client.LaunchProcess(true, true) == 1; };
  auto waitFor = [&](bool state, int polls) {
    for (int i = 0; i < polls && running() != state; ++i)
      std::this_thread::sleep_for(kPollInterval);
    return running() == state;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!waitFor(true, 10)) return 0;
    client.KillProcess(false);
    waitFor(false, 50);
  }
  return running() ? 1 : 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: mvsync ROOT signin EMAIL PASSWORD\n"
      "       mvsync ROOT sync [all|update|check|ads|log|account|catalogue|WIDGET|0xID]...\n"
      "       mvsync ROOT show\n"
      "       mvsync ROOT stop\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::filesystem::path root = argv[1];
  if (!std::filesystem::is_directory(root / "state")) {
    std::fprintf(stderr, "mvsync: %s is not a device\n", argv[1]);
    return 1;
  }
  ce::device::SetRoot(root);
  const std::string command = argv[2];
  const std::vector<std::string> args(argv + 3, argv + argc);
  try {
    if (command == "signin" && args.size() == 2) return SignIn(args[0], args[1]);
    if (command == "sync") return Sync(args);
    if (command == "show" && args.empty()) return Show();
    if (command == "stop" && args.empty()) return Stop();
  } catch (const MVException& e) {
    std::fprintf(stderr, "mvsync: %s\n", ErrorText(e.GetCode(), e.GetSysError()).c_str());
    return 1;
  }
  return Usage();
}
