/*
 * Keeps resources per module in one process-wide table, keyed by type and name, and answers a
 * lookup with a pointer or the reason for the miss. Registration normalises both names through
 * ResourceName::From, adds an entry to the arena and points the module's map at it. Strings are
 * also kept singly by id, so that a later table touching the same block can rebuild it whole. One
 * mutex covers registration and lookup; pointers handed out outlive the lock because arena entries
 * are not removed.
 */
#include "resources/ResourceTable.h"

#include <deque>
#include <map>
#include <mutex>

#include "ce/resources.h"

namespace ce::resources {
namespace {

constexpr WORD kStringType = 6;
constexpr UINT kStringsPerBlock = 16;

using Key = std::pair<ResourceName, ResourceName>;  // type, name

struct ModuleTable {
  std::map<Key, const Resource*> resources;
  std::map<UINT, std::u16string> strings;
};

struct Tables {
  std::mutex mutex;
  std::map<HMODULE, ModuleTable> modules;
  std::deque<Resource> arena;  // stable addresses
};

Tables& TheTables() {
  static auto* tables = new Tables;  // never destroyed: used by static destructors
  return *tables;
}

// Folds ASCII letters only; accented letters keep their case, so names that differ there stay
// different.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 0x20 : c; }

// Rebuilds one block of 16 counted strings. Caller holds the lock.
void BuildStringBlock(Tables& tables, ModuleTable& table, UINT block) {
  Resource& resource = tables.arena.emplace_back();
  for (UINT i = 0; i < kStringsPerBlock; ++i) {
    const auto it = table.strings.find(block * kStringsPerBlock + i);
    const std::u16string empty;
    const std::u16string& text = it == table.strings.end() ? empty : it->second;
    // Fits a WORD because RegisterStringTable cuts texts to 0xFFFF units. An absent string becomes
    // a bare zero length, which keeps the later ones at their positions.
    const auto length = static_cast<WORD>(text.size());
    const auto* lengthBytes = reinterpret_cast<const BYTE*>(&length);
    resource.owned.insert(resource.owned.end(), lengthBytes, lengthBytes + 2);
    const auto* textBytes = reinterpret_cast<const BYTE*>(text.data());
    resource.owned.insert(resource.owned.end(), textBytes, textBytes + 2 * length);
  }
  // Taken only after the last insert, since growth moves the buffer.
  resource.data = resource.owned.data();
  resource.size = static_cast<DWORD>(resource.owned.size());
  ResourceName type, name;
  type.number = kStringType;
  // Names count from 1: string 35 is in block 2, position 3, and is found under name 3.
  name.number = static_cast<WORD>(block + 1);
  table.resources[{type, name}] = &resource;
}

}  // namespace

bool ResourceName::From(LPCWSTR name, ResourceName& out) {
  out = {};
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    out.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return true;
  }
  if (name[0] == u'#' && name[1]) {
    unsigned value = 0;
    const char16_t* p = name + 1;
    // Stops once value passes 0xFFFF, so it cannot overflow. "#123" gives 123, while "#0", "#12a"
    // and "#70000" are kept as text.
    for (; *p >= u'0' && *p <= u'9' && value <= 0xFFFF; ++p) value = value * 10 + (*p - u'0');
    if (!*p && value && value <= 0xFFFF) {
      out.number = static_cast<WORD>(value);
      return true;
    }
  }
  for (const char16_t* p = name; *p; ++p) out.text += Upper(*p);
  return !out.text.empty();
}

bool ResourceName::operator<(const ResourceName& other) const {
  // Text names carry number 0, so they sort before numbered ones and then by text.
  if (number != other.number) return number < other.number;
  return text < other.text;
}

Lookup FindInTable(HMODULE module, const ResourceName& type, const ResourceName& name,
                   const Resource** found) {
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  const auto table = tables.modules.find(module);
  if (table == tables.modules.end()) return Lookup::kNoType;
  const auto& resources = table->second.resources;
  const auto it = resources.find({type, name});
  if (it != resources.end()) {
    *found = it->second;
    return Lookup::kFound;
  }
  // An empty name sorts first within a type, so this lands on the type's first entry if it has
  // one. Two types are equal when neither is less.
  const auto sameType = resources.lower_bound({type, ResourceName{}});
  return sameType != resources.end() && !(type < sameType->first.first) &&
                 !(sameType->first.first < type)
             ? Lookup::kNoName
             : Lookup::kNoType;
}

namespace {

void Register(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, size_t size,
              std::vector<BYTE>* owned) {
  ResourceName typeName, resourceName;
  if (!ResourceName::From(type, typeName) || !ResourceName::From(name, resourceName)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  Resource& resource = tables.arena.emplace_back();
  if (owned) {
    resource.owned = std::move(*owned);
    data = resource.owned.data();
    size = resource.owned.size();
  }
  resource.data = static_cast<const BYTE*>(data);
  resource.size = static_cast<DWORD>(size);
  // A repeated name only redirects the map; the earlier entry stays in the arena for those who
  // hold it.
  tables.modules[module].resources[{typeName, resourceName}] = &resource;
}

}  // namespace

// Stores the pointer, not a copy: the bytes must outlive every use of the resource.
void RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, size_t size) {
  Register(module, type, name, data, size, nullptr);
}

void RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, std::vector<BYTE> bytes) {
  Register(module, type, name, nullptr, 0, &bytes);
}

void RegisterStringTable(HMODULE module, const StringEntry* entries, size_t count) {
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  ModuleTable& table = tables.modules[module];
  // Collects the blocks touched, so that each is rebuilt once however many of its strings arrive.
  std::map<UINT, bool> blocks;
  for (size_t i = 0; i < count; ++i) {
    const StringEntry& entry = entries[i];
    if (entry.id > 0xFFFF || !entry.text) continue;
    std::u16string text(entry.text);
    if (text.size() > 0xFFFF) text.resize(0xFFFF);
    table.strings[entry.id] = std::move(text);
    blocks[entry.id / kStringsPerBlock] = true;
  }
  for (const auto& [block, unused] : blocks) BuildStringBlock(tables, table, block);
}

}  // namespace ce::resources
