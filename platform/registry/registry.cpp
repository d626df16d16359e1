// The registry calls over the store; each call is one session (transaction).
#include "ce/registry.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "registry/KeyHandles.h"
#include "registry/NameFold.h"
#include "registry/ReadCache.h"
#include "registry/RegistryStore.h"

namespace {

using ce::registry::CachedValue;
using ce::registry::FoldKey;
using ce::registry::Generation;
using ce::registry::KeyId;
using ce::registry::KeyPath;
using ce::registry::Statement;
using ce::registry::StoreSession;

// Implements registry calls on an SQLite store, where keys form a tree by parent id and values
// belong to a key. An open handle stands for a root and a list of names, not a row id, so store
// sessions walk that path again. Value reads and plain opens try the read cache first, under a
// generation taken before the store is read, and fall back to a read session. Changes use a write
// session and must commit before the cache hears of them. Names and data then go to the caller
// through shared length and size protocols.
std::u16string_view View(LPCWSTR text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// Names are stored as their UTF-16LE bytes.
std::string NameBytes(std::u16string_view name) {
  std::string bytes;
  bytes.reserve(name.size() * 2);
  for (WCHAR unit : name) {
    // The low byte goes first whatever the host's byte order, so "A" (0x0041) becomes 41 00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The inverse of NameBytes. Halving the size drops an odd last byte, so five bytes give two units.
std::u16string NameFromBytes(std::string_view bytes) {
  std::u16string name(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Without the unsigned casts a byte such as 0xE9 could be sign-extended, and its set upper
    // bits would overwrite the high half of the unit.
    name[i] = static_cast<WCHAR>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return name;
}

// Now as a FILETIME count (100 ns since 1601).
sqlite3_int64 Now() {
  const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The constant is the distance from 1601 to 1970 in 100 ns steps. One second after 1970 is
  // 1,000,000,000 ns, hence 10,000,000 steps added to it.
  return since1970.count() / 100 + 116444736000000000LL;
}

// Splits the count into the two 32-bit halves of a FILETIME. A null target means the caller does
// not want the time.
void ToFileTime(sqlite3_int64 value, PFILETIME time) {
  if (!time) return;
  time->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
  time->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
}

// Splits "A\B\C" (a final "\" allowed) into its names.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string>* names) {
  // Only one final separator is dropped: "A\" gives A, while "A\\" still ends in an empty name and
  // is refused. A lone "\" becomes the empty path, which succeeds with no names.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(u'\\', start);
    // For the last name end is npos; the count is then still larger than what remains, and substr
    // cuts it to the end of the text.
    const std::u16string_view name = path.substr(start, end - start);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    names->emplace_back(name);
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

// Looks up one level by the folded name, so the case of the spelling does not matter. On a miss or
// an error *id keeps its old value; OpenOrCreate relies on this, because id must still be the
// parent when it inserts the missing key.
LONG FindChild(StoreSession& session, KeyId parent, std::u16string_view name, KeyId* id) {
  Statement find = session.Prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
  find.Bind(1, parent).Bind(2, FoldKey(name));
  const int rc = find.Step();
  if (rc == SQLITE_ROW) {
    *id = find.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : session.Failure(rc);
}

LONG FindPath(StoreSession& session, KeyId start, const std::vector<std::u16string>& names,
              KeyId* id) {
  KeyId current = start;
  for (const auto& name : names) {
    // The parent is passed by value, so current can be both the key searched under and the place
    // for the result.
    const LONG rc = FindChild(session, current, name, &current);
    if (rc != ERROR_SUCCESS) return rc;
  }
  *id = current;
  // No names at all leaves the start key as the result. *id is written only here, after the whole
  // path was found, so callers may pass the variable that also supplied the start.
  return ERROR_SUCCESS;
}

// The stored key an open handle names now.
LONG ResolveHandle(StoreSession& session, const KeyPath& path, KeyId* id) {
  // A handle whose key was deleted and created again under the same path finds the new key. A
  // missing path becomes ERROR_KEY_DELETED, which keeps "the handle's own key is gone" apart from
  // "the subkey or value asked for is not there".
  const LONG rc = FindPath(session, path.root, path.names, id);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : rc;
}

// How the read cache names a key: its root and folded names.
std::string CacheKeyOf(const KeyPath& path) {
  std::string key = std::to_string(path.root);
  std::size_t size = key.size();
  // Reserves one byte for the separator and two for each UTF-16 unit: root 1 with the names "Soft"
  // and "App" gives 1 + 9 + 7 = 17.
  for (const auto& name : path.names) size += 1 + name.size() * 2;
  key.reserve(size);
  for (const auto& name : path.names) {
    key += '\\';
    ce::registry::AppendFoldedKey(key, name);
  }
  return key;
}

// A value through the read cache; nullopt when the cache cannot answer.
std::optional<CachedValue> CachedRead(const std::optional<Generation>& generation,
                                      const KeyPath& path, std::u16string_view name) {
  if (!generation) return std::nullopt;
  KeyId id = 0;
  CachedValue value;
  // Two steps, path to id and then id with folded name to value, both under the same generation.
  // If either misses, the store must be asked. A hit can also say that the value does not exist,
  // so callers still have to test found.
  if (!ce::registry::LookupCachedKey(*generation, CacheKeyOf(path), &id) ||
      !ce::registry::LookupCachedValue(*generation, id, FoldKey(name), &value)) {
    return std::nullopt;
  }
  return value;
}

// Reads a value from the store and remembers it for later reads.
LONG StoreRead(const std::optional<Generation>& generation, const KeyPath& path,
               std::u16string_view name, CachedValue* value) {
  StoreSession session(StoreSession::Mode::Read);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;
  Statement read = session.Prepare("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  read.Bind(1, id).Bind(2, FoldKey(name));
  const int step = read.Step();
  // A missing value is not an error here: found stays unset and the call succeeds. The callers
  // turn that into ERROR_FILE_NOT_FOUND where it matters.
  if (step == SQLITE_ROW) {
    value->found = true;
    value->type = static_cast<DWORD>(read.Int(0));
    value->data = std::string(read.Blob(1));
  } else if (step != SQLITE_DONE) {
    return session.Failure(step);
  }
  // Absent values are remembered too, so repeated queries for a value that is not there can also
  // be answered from the cache. A key that could not be resolved has returned earlier and leaves
  // nothing behind.
  if (generation) {
    ce::registry::StoreCachedKey(*generation, CacheKeyOf(path), id);
    ce::registry::StoreCachedValue(*generation, id, FoldKey(name), *value);
  }
  return ERROR_SUCCESS;
}

LONG ReadValue(const KeyPath& path, std::u16string_view name, CachedValue* value) {
  // The generation is taken before the store is read, so what is read can
  // only be remembered for the state it came from.
  const std::optional<Generation> generation = ce::registry::StableGeneration();
  if (auto cached = CachedRead(generation, path, name)) {
    *value = std::move(*cached);
    return ERROR_SUCCESS;
  }
  return StoreRead(generation, path, name, value);
}

// Copies a name into a caller's buffer under the name-length protocol.
LONG CopyName(std::u16string_view name, LPWSTR buffer, LPDWORD length) {
  // The capacity must include the terminator, but the length handed back does not. For "Run" a
  // capacity of 3 is too short and 4 is enough; *length becomes 3 in both cases.
  if (*length < name.size() + 1) {
    *length = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = u'\0';
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data under the size protocol: size only without a buffer,
// ERROR_MORE_DATA with the needed size when the buffer is short.
LONG CopyData(std::string_view bytes, LPBYTE data, LPDWORD size) {
  const DWORD needed = static_cast<DWORD>(bytes.size());
  // Without a buffer size may be null as well, which lets a caller ask only whether the value
  // exists. With a buffer size must not be null; the public calls check that before they come
  // here.
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// A committed change of one value, kept in this process's read cache.
void KeepOwnWrite(const StoreSession& session, KeyId id, std::u16string_view name,
                  const CachedValue& value) {
  // The write generation comes from the session that made the change, so this must run after its
  // Commit has succeeded and while the session still exists.
  if (const ce::registry::WriteGenerationLock* lock = session.WriteGeneration()) {
    ce::registry::KeepOwnWrite(*lock, id, FoldKey(name), value);
  }
}

// Whether the key already holds the value with this type and data: writing
// it again would change nothing, so programs that store the same value over
// and over need no write lock.
// Whether a read finds no key under that path. Deleting what is not there
// changes nothing, so it needs no write session, whose generation would
// also empty every process's read cache.
bool KeyMissing(const KeyPath& path, const std::vector<std::u16string>& names) {
  StoreSession session(StoreSession::Mode::Read);
  // An unreadable store does not count as a missing key. The answer is then false, and the
  // caller's write session meets the error and reports it.
  if (session.Status() != ERROR_SUCCESS) return false;
  KeyId id = 0;
  // True only when the handle's own key exists and the path below it does not. A deleted handle
  // key gives false, so RegDeleteKeyW goes on and returns ERROR_KEY_DELETED for it.
  return ResolveHandle(session, path, &id) == ERROR_SUCCESS &&
         FindPath(session, id, names, &id) == ERROR_FILE_NOT_FOUND;
}

// Compares type and bytes exactly, so the same bytes under another type count as a change. A
// failed read gives false, and the caller then tries the write.
bool HoldsValue(const KeyPath& path, std::u16string_view name, DWORD type, std::string_view bytes) {
  CachedValue value;
  if (ReadValue(path, name, &value) != ERROR_SUCCESS) return false;
  return value.found && value.type == type && value.data == bytes;
}

// Shared by open and create. The names below the handle are walked one by one, with missing ones
// inserted only when create is set, and the new handle records the full path. An empty subkey
// gives a second handle to the same key. Callers pass a null disposition if they do not need it.
LONG OpenOrCreate(HKEY key, LPCWSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> names;
  if (!View(subKey).empty() && subKey[0] == u'\\') return ERROR_BAD_PATHNAME;
  LONG rc = SplitPath(View(subKey), &names);
  if (rc != ERROR_SUCCESS) return rc;

  KeyPath full = path;
  full.names.insert(full.names.end(), names.begin(), names.end());
  // A create takes no generation, so it neither answers from the cache nor stores the id it finds
  // there.
  const std::optional<Generation> generation =
      create ? std::nullopt : ce::registry::StableGeneration();
  KeyId cachedId = 0;
  // A hit shows that the key exists in this generation, so the handle can be given out without
  // opening a session.
  if (generation && ce::registry::LookupCachedKey(*generation, CacheKeyOf(full), &cachedId)) {
    *result = ce::registry::InsertKey(std::move(full));
    return ERROR_SUCCESS;
  }

  StoreSession session(create ? StoreSession::Mode::Write : StoreSession::Mode::Read);
  if ((rc = session.Status()) != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;

  bool created = false;
  // All levels share one session. Creating "A\B\C" when only A exists finds A, inserts B under it,
  // then misses C and inserts that under B; if any step fails, Commit is not reached.
  for (const auto& name : names) {
    rc = FindChild(session, id, name, &id);
    if (rc == ERROR_FILE_NOT_FOUND && create) {
      Statement insert = session.Prepare(
          "INSERT INTO keys(parent, name, fold, written) VALUES (?1, ?2, ?3, ?4) RETURNING id");
      // FindChild left id untouched on the miss, so it still names the parent. RETURNING then
      // gives the new row's id, which is the parent for the next name.
      insert.Bind(1, id).Bind(2, NameBytes(name)).Bind(3, FoldKey(name)).Bind(4, Now());
      const int step = insert.Step();
      if (step != SQLITE_ROW) return session.Failure(step);
      id = insert.Int(0);
      created = true;
      rc = ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) return rc;
  }
  // The commit comes before InsertKey, so a caller does not receive a handle to a key whose
  // creation failed to commit.
  if ((rc = session.Commit()) != ERROR_SUCCESS) return rc;

  if (generation) ce::registry::StoreCachedKey(*generation, CacheKeyOf(full), id);
  *result = ce::registry::InsertKey(std::move(full));
  // One inserted level is enough to report a new key. An empty path, or one that was there
  // already, reports an opened one.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  // Most calls open a key that is there; a read needs no write lock, which
  // other programs would wait for.
  if (OpenOrCreate(key, subKey, false, result, nullptr) == ERROR_SUCCESS) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  // Reached after any failure of the plain open, not just a missing key; the result of this second
  // attempt is the one returned. If another process has created the key in the meantime, the walk
  // finds it and reports it as opened, not created.
  return OpenOrCreate(key, subKey, true, result, disposition);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  return OpenOrCreate(key, subKey, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  return ce::registry::RemoveKey(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  // A buffer without its capacity cannot be filled within bounds. This check is what allows
  // CopyData to read *size.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  CachedValue value;
  const LONG rc = ReadValue(path, View(valueName), &value);
  if (rc != ERROR_SUCCESS) return rc;
  if (!value.found) return ERROR_FILE_NOT_FOUND;
  // The type is set before the data is copied, so the caller also gets it when the buffer proves
  // too short.
  if (type) *type = value.type;
  return CopyData(value.data, data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  // Null data is accepted with size 0 and stores an empty value; with any other size there would
  // be nothing to read from.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  // An unchanged value returns before the write session, so the key's written time does not move
  // either.
  if (HoldsValue(path, View(valueName), type, bytes)) return ERROR_SUCCESS;
  StoreSession session(StoreSession::Mode::Write);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;

  // Overwriting keeps the value's place in the creation order and its name's case.
  const std::u16string_view name = View(valueName);
  {
    // The conflict branch changes type and data only. Storing "PATH" over an existing "Path" keeps
    // the spelling "Path" and its row, and thus its place in RegEnumValueW's order by seq.
    Statement write = session.Prepare(
        "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    write.Bind(1, id).Bind(2, NameBytes(name)).Bind(3, FoldKey(name)).Bind(4, type);
    write.Bind(5, std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
    const int step = write.Step();
    if (step != SQLITE_DONE) return session.Failure(step);
  }
  {
    // The key's time changes in the same transaction as the value, so a reader cannot see one
    // without the other. RegEnumKeyExW and RegQueryInfoKeyW report this time.
    Statement touch = session.Prepare("UPDATE keys SET written = ?1 WHERE id = ?2");
    touch.Bind(1, Now()).Bind(2, id);
    const int step = touch.Step();
    if (step != SQLITE_DONE) return session.Failure(step);
  }
  if ((rc = session.Commit()) != ERROR_SUCCESS) return rc;
  // Only a committed value may enter the cache; kept earlier, it could be read back after a failed
  // commit.
  KeepOwnWrite(session, id, name, CachedValue{true, type, std::string(bytes)});
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  CachedValue held;
  // Only a read that succeeded and found nothing ends the call here. If the read failed, the write
  // session below decides and returns its own error.
  if (ReadValue(path, View(valueName), &held) == ERROR_SUCCESS && !held.found) {
    return ERROR_FILE_NOT_FOUND;
  }
  StoreSession session(StoreSession::Mode::Write);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;
  {
    Statement remove =
        session.Prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2 RETURNING seq");
    remove.Bind(1, id).Bind(2, FoldKey(View(valueName)));
    const int step = remove.Step();
    // The value can have gone between the read above and this session, so its absence is checked
    // again under the write session.
    if (step == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW) return session.Failure(step);
    // RETURNING hands back the deleted row first. The second step runs the statement to its end,
    // and the block closes before Commit so that no write statement is still pending then.
    if (remove.Step() != SQLITE_DONE) return session.Failure(SQLITE_ERROR);
  }
  if ((rc = session.Commit()) != ERROR_SUCCESS) return rc;
  // An empty CachedValue records that the value is absent, in the same form StoreRead uses, so the
  // next query for it need not open the store.
  KeepOwnWrite(session, id, View(valueName), CachedValue{});
  return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  if (!subKey) return ERROR_INVALID_PARAMETER;
  if (subKey[0] == u'\\') return ERROR_BAD_PATHNAME;
  std::vector<std::u16string> names;
  LONG rc = SplitPath(View(subKey), &names);
  if (rc != ERROR_SUCCESS) return rc;
  // An empty subkey means the handle's own key, which may be deleted unless the handle is a root.
  if (path.names.empty() && names.empty()) return ERROR_ACCESS_DENIED;  // a root stays

  if (KeyMissing(path, names)) return ERROR_FILE_NOT_FOUND;

  StoreSession session(StoreSession::Mode::Write);
  if ((rc = session.Status()) != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  // The path is walked again inside the write session because the earlier check ran in a session
  // of its own, and the tree may have changed since.
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;
  if ((rc = FindPath(session, id, names, &id)) != ERROR_SUCCESS) return rc;
  {
    // Subkeys and values go with it (foreign-key cascade).
    Statement remove = session.Prepare("DELETE FROM keys WHERE id = ?1");
    remove.Bind(1, id);
    const int step = remove.Step();
    if (step != SQLITE_DONE) return session.Failure(step);
  }
  return session.Commit();
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
  StoreSession session(StoreSession::Mode::Read);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;

  // Each call opens its own session and counts index rows from the start of the folded order. Keys
  // added or deleted between two calls therefore shift the positions, and a loop that deletes
  // while it counts upwards skips keys.
  Statement list = session.Prepare(
      "SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  list.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(index));
  const int step = list.Step();
  // An index at or past the number of subkeys yields no row, which is how a caller's loop learns
  // that it is done.
  if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (step != SQLITE_ROW) return session.Failure(step);
  if ((rc = CopyName(NameFromBytes(list.Blob(0)), name, nameLength)) != ERROR_SUCCESS) return rc;
  // Keys have no class here, so the class comes back as an empty string of length 0. The capacity
  // is tested before it is overwritten.
  if (keyClass && classLength && *classLength > 0) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  ToFileTime(list.Int(1), lastWriteTime);
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  if (!valueName || !valueNameLength || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  StoreSession session(StoreSession::Mode::Read);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;

  // Values come in creation order by seq, unlike subkeys, which are sorted by folded name.
  Statement list = session.Prepare(
      "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2");
  list.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(index));
  const int step = list.Step();
  if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (step != SQLITE_ROW) return session.Failure(step);
  // The name is copied first. If it does not fit, the call returns with type and data untouched.
  if ((rc = CopyName(NameFromBytes(list.Blob(0)), valueName, valueNameLength)) != ERROR_SUCCESS) {
    return rc;
  }
  if (type) *type = static_cast<DWORD>(list.Int(1));
  return CopyData(list.Blob(2), data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  StoreSession session(StoreSession::Mode::Read);
  LONG rc = session.Status();
  if (rc != ERROR_SUCCESS) return rc;
  KeyId id = 0;
  if ((rc = ResolveHandle(session, path, &id)) != ERROR_SUCCESS) return rc;

  // The rows counted are the children, so the key's own written time needs a separate subselect.
  // Name lengths are stored in bytes and halved to characters: "App" takes 6 bytes and reports 3.
  // Without children max is null, and coalesce turns it into 0.
  Statement keyInfo = session.Prepare(
      "SELECT count(*), coalesce(max(length(name)), 0) / 2,"
      " (SELECT written FROM keys WHERE id = ?1) FROM keys WHERE parent = ?1");
  keyInfo.Bind(1, id);
  int step = keyInfo.Step();
  // An aggregate without GROUP BY gives one row even when nothing matches, so any other result is
  // a failure, not an empty key.
  if (step != SQLITE_ROW) return session.Failure(step);
  Statement valueInfo = session.Prepare(
      "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0)"
      " FROM vals WHERE key = ?1");
  valueInfo.Bind(1, id);
  step = valueInfo.Step();
  if (step != SQLITE_ROW) return session.Failure(step);

  // Outputs are filled only after both queries have succeeded, so a failed query leaves the
  // caller's variables as they were. Each of them may be null.
  if (keyClass && classLength && *classLength > 0) keyClass[0] = u'\0';
  if (classLength) *classLength = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(keyInfo.Int(0));
  if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(keyInfo.Int(1));
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(valueInfo.Int(0));
  if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(valueInfo.Int(1));
  if (maxValueLength) *maxValueLength = static_cast<DWORD>(valueInfo.Int(2));
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  ToFileTime(keyInfo.Int(2), lastWriteTime);
  return ERROR_SUCCESS;
}

// The handle is only checked for validity; the flush takes no key and applies to the store as a
// whole.
LONG RegFlushKey(HKEY key) {
  KeyPath path;
  if (!ce::registry::LookupKey(key, &path)) return ERROR_INVALID_HANDLE;
  return ce::registry::FlushStore();
}
