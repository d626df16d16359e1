// What keeps the registry usable when its file is damaged: a check at each
// process's first open, the last good copy of the store, and the way back to
// it.
//
// Files of the state folder beside registry.db:
//   registry.good          the last good copy: a compacted copy of the whole
//                          store (VACUUM INTO, so nothing deleted comes
//                          along), checked before it replaces the previous one
//                          by a rename, so it is never a torn copy
//   registry.db.damaged    a damaged store set aside for the record, with its
//   registry.db.damaged-wal  log; the next damage replaces them
//   registry.lock          byte 0: held exclusively by a process opening the
//                          store for the first time (check and recovery),
//                          shared while the set-aside files are removed;
//                          byte 1: held while the copy is refreshed
//
// The copy is refreshed when a process that wrote ends, when a secret was
// replaced or deleted (the copy must not keep one the store no longer
// holds), and at the first open of a store that has none. A damaged store
// found at open is set aside and the copy takes its place; without a good
// copy the store starts empty, as on a new device. Either is told in the
// device server's log, <state>/server.log.
#pragma once

#include <sqlite3.h>

#include <string>

namespace ce::registry {

// Byte 0 of registry.lock, held for the life of the object (a lock that
// cannot be had, as in a read-only folder, is simply not held).
class StoreOpenLock {
 public:
  enum class Mode { kShared, kExclusive };
  explicit StoreOpenLock(Mode mode);
  ~StoreOpenLock();
  StoreOpenLock(const StoreOpenLock&) = delete;
  StoreOpenLock& operator=(const StoreOpenLock&) = delete;

 private:
  int fd_ = -1;
};

struct StoreCheck {
  enum class State {
    kGood,     // whole, with its tables
    kEmpty,    // whole but without tables: new, or emptied (a file cut to nothing)
    kDamaged,  // not a store, or one whose structure is broken
    kFailed,   // could not be read for another reason (busy, I/O)
  };
  State state = State::kGood;
  int sqliteResult = SQLITE_OK;
  std::string reason;  // what was wrong, for the log
};

// What an SQLite result met while opening says about the store.
StoreCheck CheckOf(int sqliteResult, sqlite3* db);
// Checks an open store: its structure and indexes, then whether it has tables.
StoreCheck CheckStore(sqlite3* db);

// Whether the device keeps a copy (good or not: it is checked when needed).
bool KeptCopyExists();

// Replaces the kept copy by the store as the connection sees it now. The
// caller holds no transaction on it. False when no copy could be made.
bool RefreshKeptCopy(sqlite3* db);

// Sets the damaged or emptied store at `path` aside (a store that did not
// exist before the open made it is only removed), puts the kept copy in its
// place when that copy is good, and says so in the log. Every process's read
// cache is emptied. The caller holds the exclusive StoreOpenLock and no
// connection to the store. True when the copy was put in place.
bool RecoverStore(const std::string& path, const std::string& reason, bool existed);

// After a secret was replaced or deleted: the set-aside store, which may hold
// it, goes, and the copy is made again from the store as it is now (or goes,
// when it cannot be). True when the copy was made again.
bool ForgetReplacedSecrets(sqlite3* db, const std::string& path);

// Appends one line to the device server's log.
void LogToDevice(const std::string& line);

}  // namespace ce::registry
