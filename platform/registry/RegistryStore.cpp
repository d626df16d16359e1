#include "registry/RegistryStore.h"

#include <pthread.h>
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

namespace ce::registry {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// How long a flush waits for other processes' reads to end.
constexpr int kFlushWaitMs = 500;
constexpr int kSchemaVersion = 1;

// The process's connection to its device's store. Calls of all threads go
// through it one at a time; it is opened again for another device root and
// in a forked child (a connection must not cross a fork).
struct Connection {
  sqlite3* db = nullptr;
  pid_t pid = 0;
  std::string path;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  // A flush that could not empty the log is owed.
  bool flushOwed = false;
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

// At exit the connection is closed, which folds the write-ahead log back
// into registry.db when no other process has the store open. A call made
// later still (from a static destructor) simply opens it again. A thread
// still inside a call keeps it open.
void CloseAtExit() {
  std::unique_lock lock(ProcessMutex(), std::try_to_lock);
  Connection*& current = CurrentConnection();
  if (!lock.owns_lock() || !current || current->pid != device::CurrentProcessId()) return;
  Close(current);
  current = nullptr;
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
  if (rc == SQLITE_OK) rc = CreateSchema(db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return (rc & 0xff) == SQLITE_BUSY ? ERROR_BUSY : ERROR_CANTOPEN;
  }
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(CloseAtExit); });
  current = new Connection{db, device::CurrentProcessId(), path, {}};
  *out = current;
  return ERROR_SUCCESS;
}

// Empties the log; the caller holds ProcessMutex and no transaction.
LONG Flush(Connection* connection) {
  sqlite3_busy_timeout(connection->db, kFlushWaitMs);
  const int rc = sqlite3_wal_checkpoint_v2(connection->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                           nullptr, nullptr);
  sqlite3_busy_timeout(connection->db, kBusyTimeoutMs);
  connection->flushOwed = rc != SQLITE_OK;
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED ? ERROR_BUSY : ERROR_CANTWRITE;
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
  if (connection && connection->db == db_ && connection->flushOwed) Flush(connection);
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
  const LONG rc = Connect(&connection);
  return rc != ERROR_SUCCESS ? rc : Flush(connection);
}

}  // namespace ce::registry
