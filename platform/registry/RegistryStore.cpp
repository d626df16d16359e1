#include "registry/RegistryStore.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>

#include "ce/winerror.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "device/SharedCounter.h"
#include "registry/StoreRecovery.h"

namespace ce::registry {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;

// The process's connection to its device's store. Calls of all threads go
// through it one at a time; it is opened again for another device root and
// in a forked child (a connection must not cross a fork).
struct Connection {
  sqlite3* db = nullptr;
  pid_t pid = 0;
  std::string path;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  // The file opened, to tell whether `path` still names it.
  dev_t device = 0;
  ino_t inode = 0;
  // A write was committed since this process last made the kept copy.
  bool wrote = false;
};

std::mutex& ProcessMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Connection*& CurrentConnection() {
  static Connection* connection = nullptr;
  return connection;
}

// A fork while another thread is inside a call must not leave the child with
// the mutex held.
void InstallForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { ProcessMutex().lock(); }, [] { ProcessMutex().unlock(); },
                   [] { ProcessMutex().unlock(); });
  });
}

void Close(Connection* connection) {
  for (auto& [sql, statement] : connection->statements) sqlite3_finalize(statement);
  sqlite3_close_v2(connection->db);
  delete connection;
}

// <state>/registry.owed: not 0 while the device owes a flush that empties
// the log of secrets replaced or deleted (the number asked for since the last
// one was done). Whichever process ends a session next tries it, as do a
// process's end and the device server, so it needs neither the process that
// asked to live on nor anyone to wait.
std::uint64_t* OwedFlushes() {
  static auto* counter = new device::SharedCounter("registry.owed");
  const std::optional<device::SharedCounter::Mapping> mapping = counter->Current();
  return mapping ? mapping->word : nullptr;
}

bool FlushOwed() {
  const std::uint64_t* owed = OwedFlushes();
  return owed && device::SharedCounter::Load(owed) != 0;
}

// One try at folding the log into the store and emptying it, without
// waiting: a reader of another process in the way leaves the flush owed.
// Settles what was owed when it began. The caller holds no transaction.
int FlushNow(sqlite3* db) {
  std::uint64_t* owed = OwedFlushes();
  std::uint64_t before = owed ? device::SharedCounter::Load(owed) : 0;
  sqlite3_busy_timeout(db, 0);
  const int rc =
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // A flush asked for meanwhile may have come too late for this one.
  if (rc == SQLITE_OK && before != 0) {
    __atomic_compare_exchange_n(owed, &before, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  }
  return rc;
}

// Whether `path` still names the file the connection opened (another process
// may have set a damaged one aside since).
bool StillTheStore(const Connection& connection) {
  struct stat status {};
  return stat(connection.path.c_str(), &status) == 0 && status.st_dev == connection.device &&
         status.st_ino == connection.inode;
}

// A process's end: what it owes is tried once more, the kept copy takes in
// what it wrote, and the connection is closed, which folds the log back into
// registry.db when no other process has the store open. Caller holds
// ProcessMutex.
void CloseCurrent() {
  Connection*& current = CurrentConnection();
  if (!current || current->pid != device::CurrentProcessId()) return;
  if (FlushOwed()) FlushNow(current->db);
  if (current->wrote && StillTheStore(*current)) RefreshKeptCopy(current->db);
  Close(current);
  current = nullptr;
}

// A call made later still (from a static destructor) simply opens the store
// again. A thread still inside a call keeps it open.
void CloseAtExit() {
  std::unique_lock lock(ProcessMutex(), std::try_to_lock);
  if (lock.owns_lock()) CloseCurrent();
}

// Runs one statement without results, retrying while another process holds
// a lock the busy handler does not wait for (changing the journal mode).
int ExecRetrying(sqlite3* db, const char* sql) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) return rc;
    if (std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int SchemaVersion(sqlite3* db, int* version) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    *version = sqlite3_column_int(statement, 0);
    rc = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  return rc;
}

int CreateSchema(sqlite3* db) {
  int version = 0;
  int rc = SchemaVersion(db, &version);
  if (rc != SQLITE_OK || version >= kSchemaVersion) return rc;
  rc = ExecRetrying(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  // Another process may have made it while this one waited for the lock.
  rc = SchemaVersion(db, &version);
  if (rc == SQLITE_OK && version < kSchemaVersion) {
    rc = sqlite3_exec(db,
                      "CREATE TABLE IF NOT EXISTS keys("
                      "  id INTEGER PRIMARY KEY,"
                      "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
                      "  name BLOB NOT NULL,"
                      "  fold BLOB NOT NULL,"
                      "  written INTEGER NOT NULL DEFAULT 0,"
                      "  UNIQUE(parent, fold));"
                      "CREATE TABLE IF NOT EXISTS vals("
                      "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                      "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                      "  name BLOB NOT NULL,"
                      "  fold BLOB NOT NULL,"
                      "  type INTEGER NOT NULL,"
                      "  data BLOB NOT NULL,"
                      "  UNIQUE(key, fold));"
                      "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
                      "  (1, NULL, x'', x'01'), (2, NULL, x'', x'02'), (3, NULL, x'', x'03');"
                      "PRAGMA user_version = 1;",
                      nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

// Opens the store's file with the settings every connection uses. The
// connection comes back also on failure, for its error message.
int OpenStore(const std::string& path, sqlite3** out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    rc = sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = ExecRetrying(db, "PRAGMA journal_mode = WAL");
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
  *out = db;
  return rc;
}

// A process's first open of the store, checked (StoreRecovery.h), under the
// open lock so that no other process opens a store half recovered. A store
// found damaged, or without its tables, is recovered and opened again; only
// a store the open has just made, on a device that keeps no copy, is a new
// one.
LONG OpenChecked(const std::string& path, sqlite3** out) {
  StoreOpenLock lock(StoreOpenLock::Mode::kExclusive);
  bool mayStartEmpty = !KeptCopyExists();
  for (int round = 0;; ++round) {
    std::error_code ignored;
    const bool existed = std::filesystem::exists(path, ignored);
    sqlite3* db = nullptr;
    const int rc = OpenStore(path, &db);
    StoreCheck check = rc == SQLITE_OK ? CheckStore(db) : CheckOf(rc, db);
    bool created = false;
    if (check.state == StoreCheck::State::kEmpty && !existed && mayStartEmpty) {
      check = CheckOf(CreateSchema(db), db);
      created = true;
    }
    if (check.state == StoreCheck::State::kGood) {
      // A store kept from before copies were made gets its first one.
      if (!created && !KeptCopyExists()) RefreshKeptCopy(db);
      *out = db;
      return ERROR_SUCCESS;
    }
    sqlite3_close_v2(db);
    if (check.state == StoreCheck::State::kFailed || round > 0) {
      return (check.sqliteResult & 0xff) == SQLITE_BUSY ? ERROR_BUSY : ERROR_CANTOPEN;
    }
    mayStartEmpty = !RecoverStore(path, check.reason, existed);
  }
}

// The connection to the current device's store; caller holds ProcessMutex.
LONG Connect(Connection** out) {
  if (!device::HasDevice()) return ERROR_NOT_READY;
  const std::string path = device::StatePath("registry.db").string();
  Connection*& current = CurrentConnection();
  if (current && current->pid != device::CurrentProcessId()) {
    // Inherited from the parent: closing it here could disturb the parent's
    // locks and journal, so it is left alone.
    current = nullptr;
  }
  if (current && current->path != path) {
    Close(current);
    current = nullptr;
  }
  if (current) {
    *out = current;
    return ERROR_SUCCESS;
  }

  std::error_code ignored;
  std::filesystem::create_directories(device::StateDir(), ignored);
  sqlite3* db = nullptr;
  const LONG rc = OpenChecked(path, &db);
  if (rc != ERROR_SUCCESS) return rc;
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(CloseAtExit); });
  current = new Connection{db, device::CurrentProcessId(), path, {}};
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    current->device = status.st_dev;
    current->inode = status.st_ino;
  }
  *out = current;
  return ERROR_SUCCESS;
}

}  // namespace

Statement::~Statement() {
  if (statement_) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
}

Statement& Statement::Bind(int index, sqlite3_int64 value) {
  if (statement_) sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, std::string_view bytes) {
  // A null pointer would bind NULL; an empty name or value is a blob of 0 bytes.
  static const char empty = 0;
  if (statement_) {
    sqlite3_bind_blob64(statement_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                        SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }

sqlite3_int64 Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

std::string_view Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

StoreSession::StoreSession(Mode mode) : mode_(mode) {
  if (mode == Mode::Write && ce::device::StorageFull()) {
    status_ = ERROR_DISK_FULL;
    return;
  }
  InstallForkHandlers();
  lock_ = std::unique_lock(ProcessMutex());
  Connection* connection = nullptr;
  status_ = Connect(&connection);
  if (status_ != ERROR_SUCCESS) return;
  db_ = connection->db;
  if (mode == Mode::Write) generation_.emplace();
  const int rc = sqlite3_exec(db_, mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                              nullptr, nullptr);
  if (rc != SQLITE_OK) {
    status_ = Failure(rc);
    return;
  }
  inTransaction_ = true;
}

StoreSession::~StoreSession() {
  if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Other processes' writers need not wait for what follows.
  generation_.reset();
  // This session may have been the read that kept an owed flush from
  // being done.
  if (db_ && FlushOwed()) FlushNow(db_);
}

Statement StoreSession::Prepare(const char* sql) {
  Connection* connection = CurrentConnection();
  if (!connection || connection->db != db_) return Statement(nullptr);
  auto it = connection->statements.find(sql);
  if (it != connection->statements.end()) return Statement(it->second);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return Statement(nullptr);
  }
  connection->statements.emplace(sql, statement);
  return Statement(statement);
}

LONG StoreSession::Failure(int sqliteResult) const {
  switch (sqliteResult & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    default:
      return mode_ == Mode::Write ? ERROR_CANTWRITE : ERROR_CANTREAD;
  }
}

LONG StoreSession::Commit() {
  if (!inTransaction_) return status_ != ERROR_SUCCESS ? status_ : ERROR_CANTWRITE;
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(rc);  // the destructor rolls back
  inTransaction_ = false;
  Connection* connection = CurrentConnection();
  if (mode_ == Mode::Write && connection && connection->db == db_) connection->wrote = true;
  return ERROR_SUCCESS;
}

LONG EnsureStore() {
  StoreSession session(StoreSession::Mode::Read);
  return session.Status();
}

LONG FlushStore() {
  InstallForkHandlers();
  std::lock_guard lock(ProcessMutex());
  Connection* connection = nullptr;
  const LONG status = Connect(&connection);
  if (status != ERROR_SUCCESS) return status;
  if (StillTheStore(*connection) && ForgetReplacedSecrets(connection->db, connection->path)) {
    connection->wrote = false;
  }
  // Owed before it is tried, so that a reader in the way that ends its
  // session meanwhile already sees it.
  if (std::uint64_t* owed = OwedFlushes()) __atomic_add_fetch(owed, 1, __ATOMIC_SEQ_CST);
  const int rc = FlushNow(connection->db);
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ? ERROR_BUSY : ERROR_CANTWRITE;
}

void CloseStore() {
  InstallForkHandlers();
  std::lock_guard lock(ProcessMutex());
  CloseCurrent();
  ForgetCachedReads();
}

bool FlushIsOwed() { return device::HasDevice() && FlushOwed(); }

void SettleOwedFlush() {
  if (!device::HasDevice() || !FlushOwed()) return;
  // Not while a process recovers the store: it may be away for a moment.
  StoreOpenLock lock(StoreOpenLock::Mode::kShared);
  // A connection of its own, closed again: the caller keeps no store open.
  const std::string path = device::StatePath("registry.db").string();
  sqlite3* db = nullptr;
  // A connection sees the log only once it has read the store: a flush
  // before that would find nothing to do.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr) == SQLITE_OK) {
    FlushNow(db);
  } else if (access(path.c_str(), F_OK) != 0) {
    // No store, nothing left of one to flush.
    if (std::uint64_t* owed = OwedFlushes()) device::SharedCounter::Store(owed, 0);
  }
  sqlite3_close_v2(db);
}

}  // namespace ce::registry
