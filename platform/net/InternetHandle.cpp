/*
 * Keeps a process-wide map from handle values to shared objects and takes down whole trees of
 * them. Inserting links an object to its parent, lookup hands out a shared reference, and closing
 * removes a handle with its descendants before calling OnClose on them. One shared mutex covers
 * the map and the links: lookups share it, inserting and closing hold it alone.
 */
#include "net/InternetHandle.h"

#include <unordered_map>

#include "ce/lasterror.h"

namespace ce::net {
namespace {

struct Table {
  std::shared_mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<InternetObject>> objects;
  // A range of its own, so a kernel handle is never taken for one of ours.
  std::uintptr_t next = 0xCC0004;
};

Table& TheTable() {
  // Never deleted, so handles can still be looked up or closed while static objects are destroyed
  // at exit.
  static auto* table = new Table;
  return *table;
}

}  // namespace

InternetObject::~InternetObject() = default;

Timeouts InternetObject::GetTimeouts() const {
  std::lock_guard lock(optionsMutex_);
  return timeouts_;
}

void InternetObject::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard lock(optionsMutex_);
  timeouts_ = timeouts;
}

void SetIncorrectHandleTypeError() { SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE); }

HINTERNET InsertInternetHandle(std::shared_ptr<InternetObject> object, InternetObject* parent) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t value = table.next;
  table.next += 4;
  const auto handle = reinterpret_cast<HINTERNET>(value);
  object->handle_ = handle;
  if (parent) {
    object->parent_ = parent->handle_;
    parent->children_.push_back(handle);
  }
  table.objects.emplace(value, std::move(object));
  return handle;
}

std::shared_ptr<InternetObject> LookupInternetHandle(HINTERNET handle) {
  Table& table = TheTable();
  std::shared_lock lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The reference is copied under the lock, so the object survives a close on another thread while
  // the caller uses it.
  return it->second;
}

bool CloseInternetHandle(HINTERNET handle) {
  Table& table = TheTable();
  // Declared outside the locked block, so no destructor of a closed object runs while the table is
  // locked.
  std::vector<std::shared_ptr<InternetObject>> closed;
  {
    std::lock_guard lock(table.mutex);
    std::vector<HINTERNET> pending{handle};
    while (!pending.empty()) {
      HINTERNET next = pending.back();
      pending.pop_back();
      auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(next));
      if (it == table.objects.end()) {
        if (next == handle) {
          SetLastError(ERROR_INVALID_HANDLE);
          return false;
        }
        continue;  // a child closed earlier
      }
      // The children must be read before the pointer is moved out below. Closing a session queues
      // its connections, and each of those queues its requests.
      for (HINTERNET child : it->second->children_) pending.push_back(child);
      // Only the handle being closed has to leave its parent's list; the parents of its
      // descendants go in the same pass. A null parent matches nothing, as values start at
      // 0xCC0004.
      if (next == handle) {
        auto parent = table.objects.find(reinterpret_cast<std::uintptr_t>(it->second->parent_));
        if (parent != table.objects.end()) std::erase(parent->second->children_, handle);
      }
      closed.push_back(std::move(it->second));
      table.objects.erase(it);
    }
  }
  // Outside the lock: aborting wakes the blocked thread, which may need the
  // table to finish. The objects die when their last user lets go.
  for (auto& object : closed) object->OnClose();
  return true;
}

}  // namespace ce::net
