#include "registry/StoreRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "device/DeviceRoot.h"
#include "registry/ReadCache.h"

namespace ce::registry {
namespace {

constexpr off_t kOpenByte = 0;
constexpr off_t kCopyByte = 1;

std::string StateFile(const char* name) { return device::StatePath(name).string(); }

// An open-file-description lock on one byte of registry.lock: it belongs to
// this descriptor, so two connections of one process keep apart as two
// processes do, and it goes when the process ends.
int LockByte(off_t byte, short type) {
  const int fd = open(StateFile("registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

class CopyLock {
 public:
  CopyLock() : fd_(LockByte(kCopyByte, F_WRLCK)) {}
  ~CopyLock() {
    if (fd_ >= 0) close(fd_);
  }
  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  int fd_;
};

bool IsDamage(int sqliteResult) {
  const int primary = sqliteResult & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Runs a one-row pragma; SQLITE_OK with its first column as text, or the
// error met.
int PragmaText(sqlite3* db, const char* sql, std::string* text) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      const unsigned char* value = sqlite3_column_text(statement, 0);
      *text = value ? reinterpret_cast<const char*>(value) : "";
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return rc;
}

bool SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fdatasync(fd) == 0;
  close(fd);
  return synced;
}

// A rename is kept over a crash once the folder that holds it is synced.
void SyncStateFolder() {
  const int fd = open(device::StateDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool CopyFileSynced(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool copied = out >= 0;
  char buffer[64 * 1024];
  while (copied) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      copied = put > 0;
      if (copied) done += put;
    }
  }
  if (copied) copied = fdatasync(out) == 0;
  if (out >= 0) close(out);
  close(in);
  return copied;
}

// Whether a copy is a whole store with its tables; it is opened read-only,
// so checking it changes nothing.
bool IsGoodCopy(const std::string& path) {
  sqlite3* db = nullptr;
  const bool good =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      CheckStore(db).state == StoreCheck::State::kGood;
  sqlite3_close_v2(db);
  return good;
}

std::string ModifiedAt(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "an unknown time";
  std::tm utc{};
  gmtime_r(&status.st_mtime, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

StoreOpenLock::StoreOpenLock(Mode mode)
    : fd_(LockByte(kOpenByte, mode == Mode::kExclusive ? F_WRLCK : F_RDLCK)) {}

StoreOpenLock::~StoreOpenLock() {
  if (fd_ >= 0) close(fd_);
}

StoreCheck CheckOf(int sqliteResult, sqlite3* db) {
  StoreCheck check;
  check.sqliteResult = sqliteResult;
  if (sqliteResult == SQLITE_OK) return check;
  check.state = IsDamage(sqliteResult) ? StoreCheck::State::kDamaged : StoreCheck::State::kFailed;
  check.reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(sqliteResult);
  return check;
}

StoreCheck CheckStore(sqlite3* db) {
  // The whole check reads every page once; the registry's store is small
  // (tens of kilobytes), so this costs well under a millisecond.
  std::string verdict;
  int rc = PragmaText(db, "PRAGMA integrity_check(1)", &verdict);
  if (rc != SQLITE_OK) return CheckOf(rc, db);
  if (verdict != "ok") {
    StoreCheck check;
    check.state = StoreCheck::State::kDamaged;
    check.sqliteResult = SQLITE_CORRUPT;
    // One line in the log.
    for (char c : verdict) {
      if (c == '\n') {
        check.reason += "; ";
      } else {
        check.reason += c;
      }
    }
    return check;
  }
  std::string version;
  rc = PragmaText(db, "PRAGMA user_version", &version);
  if (rc != SQLITE_OK) return CheckOf(rc, db);
  StoreCheck check;
  if (std::atoi(version.c_str()) <= 0) {
    check.state = StoreCheck::State::kEmpty;
    check.reason = "it has no tables";
  }
  return check;
}

bool KeptCopyExists() { return access(StateFile("registry.good").c_str(), F_OK) == 0; }

bool RefreshKeptCopy(sqlite3* db) {
  CopyLock lock;
  // Taken under the lock: a copy made after another one began is never
  // older than it.
  const std::string good = StateFile("registry.good");
  const std::string fresh = StateFile("registry.good.new");
  unlink(fresh.c_str());
  // The copy is synced once, below, instead of at each step of its making.
  std::string synchronous;
  const bool toggled =
      PragmaText(db, "PRAGMA synchronous", &synchronous) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* vacuum = nullptr;
  int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &vacuum, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(vacuum, 1, fresh.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(vacuum);
  }
  sqlite3_finalize(vacuum);
  if (toggled) {
    const std::string restore = "PRAGMA synchronous = " + synchronous;
    sqlite3_exec(db, restore.c_str(), nullptr, nullptr, nullptr);
  }
  const bool made = rc == SQLITE_DONE && IsGoodCopy(fresh) && SyncFile(fresh) &&
                    rename(fresh.c_str(), good.c_str()) == 0;
  if (!made) {
    unlink(fresh.c_str());
    return false;
  }
  SyncStateFolder();
  return true;
}

bool RecoverStore(const std::string& path, const std::string& reason, bool existed) {
  // Every process's cache of the store goes with it.
  WriteGenerationLock generation;
  const std::string damaged = path + ".damaged";
  const std::string restoring = path + ".new";
  unlink(restoring.c_str());
  std::string what;
  if (existed) {
    // An older record gives way to this one.
    if (rename(path.c_str(), damaged.c_str()) != 0) {
      LogToDevice("the store is damaged (" + reason +
                  ") and cannot be set aside: " + std::strerror(errno));
      return false;
    }
    if (rename((path + "-wal").c_str(), (damaged + "-wal").c_str()) != 0) {
      unlink((damaged + "-wal").c_str());
    }
    what = "the store is damaged (" + reason + "): set aside as " +
           std::filesystem::path(damaged).filename().string();
  } else {
    // Made empty by the open that found it missing.
    unlink(path.c_str());
    unlink((path + "-wal").c_str());
    what = "the store is missing";
  }
  unlink((path + "-shm").c_str());

  const std::string good = StateFile("registry.good");
  const bool hadCopy = KeptCopyExists();
  if (hadCopy && IsGoodCopy(good)) {
    const std::string keptAt = ModifiedAt(good);
    if (CopyFileSynced(good, restoring) && rename(restoring.c_str(), path.c_str()) == 0) {
      SyncStateFolder();
      LogToDevice(what + "; going on from the copy kept at " + keptAt);
      return true;
    }
    unlink(restoring.c_str());
    LogToDevice(what + "; the copy kept at " + keptAt +
                " could not be put in its place: starting an empty store");
    return false;
  }
  LogToDevice(what + (hadCopy ? "; the kept copy is damaged too" : "; no copy is kept") +
              ": starting an empty store");
  return false;
}

bool ForgetReplacedSecrets(sqlite3* db, const std::string& path) {
  {
    // Not while another process is recovering the store.
    StoreOpenLock lock(StoreOpenLock::Mode::kShared);
    const std::string damaged = path + ".damaged";
    const bool removed = unlink(damaged.c_str()) == 0;
    unlink((damaged + "-wal").c_str());
    unlink((path + ".new").c_str());
    if (removed) {
      LogToDevice("removed " + std::filesystem::path(damaged).filename().string() +
                  ", set aside before, as a secret it may hold was replaced or deleted");
    }
  }
  if (RefreshKeptCopy(db)) return true;
  if (unlink(StateFile("registry.good").c_str()) == 0) {
    LogToDevice(
        "removed the kept copy, as it could not be made again after a secret was replaced or "
        "deleted");
  }
  return false;
}

void LogToDevice(const std::string& line) {
  const int fd =
      open(StateFile("server.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = "registry: pid " + std::to_string(getpid()) + " (" +
                           program_invocation_short_name + "): " + line + "\n";
  // One write, so that lines of several processes do not mix.
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace ce::registry
