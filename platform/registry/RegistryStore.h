// The registry's store: <root>/state/registry.db, an SQLite database in WAL
// mode shared by every process of the device.
//
// Schema:
//   keys(id, parent, name, fold, written)  one row per key; the roots are the
//                                          rows 1-3 without a parent
//   vals(seq, key, name, fold, type, data) one row per value; seq keeps the
//                                          creation order
// Names are stored as their UTF-16LE bytes, exactly as given; fold is the
// case-folded name (see NameFold.h) that lookups and ordering use. Deleting
// a key cascades to its subkeys and values.
//
// Every layer call runs in one StoreSession, that is one transaction:
// writers take the write lock at the start (BEGIN IMMEDIATE) and wait for
// other processes up to a time-out, so a call never sees half of another.
//
// Freed space is zeroed (secure_delete), so what an overwritten or deleted
// value held stays only in the write-ahead log's earlier page images until
// a flush folds the log into the database and empties it. A flush costs a
// few disk syncs; only the callers that replace secrets ask for it.
//
// Each process checks the store when it first opens it, and the device
// keeps a good copy to go back to (StoreRecovery.h).
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>

#include "ce/types.h"
#include "registry/ReadCache.h"

namespace ce::registry {

using KeyId = sqlite3_int64;
static_assert(std::is_same_v<KeyId, CachedKeyId>);

constexpr KeyId kClassesRootId = 1;
constexpr KeyId kCurrentUserId = 2;
constexpr KeyId kLocalMachineId = 3;

// A prepared statement of the session's connection, reset when it goes out
// of scope. Every value from outside is bound, never spliced into SQL.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, sqlite3_int64 value);
  Statement& Bind(int index, std::string_view bytes);  // as a blob (empty allowed)
  int Step();                                          // SQLITE_ROW, SQLITE_DONE or an error

  sqlite3_int64 Int(int column) const;
  std::string_view Blob(int column) const;

 private:
  sqlite3_stmt* statement_;
};

class StoreSession {
 public:
  enum class Mode { Read, Write };

  // Opens the current device's store (creating it when missing) and begins a
  // transaction. Check Status() before use.
  explicit StoreSession(Mode mode);
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;
  ~StoreSession();  // rolls back what was not committed

  LONG Status() const { return status_; }

  Statement Prepare(const char* sql);  // cached per connection
  // The error code for an SQLite result met inside this session.
  LONG Failure(int sqliteResult) const;
  LONG Commit();
  // A write session's hold on the shared write generation; null otherwise.
  const WriteGenerationLock* WriteGeneration() const {
    return generation_ ? &*generation_ : nullptr;
  }

 private:
  std::unique_lock<std::mutex> lock_;
  // A write session holds the shared write generation (ReadCache.h) from
  // before its transaction until after its end.
  std::optional<WriteGenerationLock> generation_;
  sqlite3* db_ = nullptr;
  Mode mode_;
  LONG status_;
  bool inTransaction_ = false;
};

// Creates the current device's store with its schema when missing.
LONG EnsureStore();

// After a secret was replaced or deleted: folds the write-ahead log into
// the database and empties it, without waiting for other processes, and
// makes the kept copy again (StoreRecovery.h). ERROR_BUSY when another
// process's read was in the way: the flush is then owed by the device, and
// the next session to end in any process, a process's end or the device
// server (SettleOwedFlush) does it.
LONG FlushStore();

// Ends this process's use of the store as its exit does: an owed flush is
// tried, the kept copy is made again when this process wrote, the
// connection is closed and the read cache emptied (the next call opens and
// checks the store again).
void CloseStore();

// Whether the device owes a flush.
bool FlushIsOwed();
// For a process that keeps no store open (the device server): tries an owed
// flush on a connection of its own.
void SettleOwedFlush();

}  // namespace ce::registry
