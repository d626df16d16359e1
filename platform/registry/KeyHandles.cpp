/*
 * Maps handle values to key paths in one table guarded by its mutex. InsertKey adds an entry,
 * LookupKey copies its path out under the lock, and RemoveKey erases it. Predefined roots are
 * recognised first and bypass the table.
 */
#include "registry/KeyHandles.h"

#include <mutex>
#include <unordered_map>

#include "ce/registry.h"

namespace ce::registry {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<ULONG_PTR, KeyPath> keys;
  // Above zero and below the predefined roots; steps of 4 like the device's handles.
  ULONG_PTR next = 0x10000;
};

Table& TheTable() {
  // Allocated once and not destroyed, so handles still work while static objects are torn down at
  // exit.
  static auto* table = new Table;
  return *table;
}

KeyId PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return kClassesRootId;
  if (key == HKEY_CURRENT_USER) return kCurrentUserId;
  if (key == HKEY_LOCAL_MACHINE) return kLocalMachineId;
  // Zero means no root, so root ids must be non-zero.
  return 0;
}

}  // namespace

bool LookupKey(HKEY key, KeyPath* path) {
  if (const KeyId root = PredefinedRoot(key)) {
    *path = KeyPath{root, {}};
    return true;
  }
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.keys.find(reinterpret_cast<ULONG_PTR>(key));
  if (it == table.keys.end()) return false;
  *path = it->second;
  return true;
}

HKEY InsertKey(KeyPath path) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  const ULONG_PTR value = table.next;
  table.next += 4;
  table.keys.emplace(value, std::move(path));
  return reinterpret_cast<HKEY>(value);
}

bool RemoveKey(HKEY key) {
  if (PredefinedRoot(key)) return true;
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.keys.erase(reinterpret_cast<ULONG_PTR>(key)) == 1;
}

}  // namespace ce::registry
