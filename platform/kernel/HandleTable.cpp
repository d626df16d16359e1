/*
 * Keeps a process-wide map from integer handle values to shared kernel objects, with the handle
 * calls built on it. Values come from a counter, and one mutex guards both the counter and the
 * map. A lookup hands out a shared pointer, so an object found before a close stays alive until
 * its user drops it. CloseHandle and WaitForSingleObject call the object's virtual methods after
 * the table lock is released, so a long wait does not hold up other handle calls.
 */
#include "kernel/HandleTable.h"

#include <mutex>
#include <unordered_map>

#include "ce/handleapi.h"
#include "ce/lasterror.h"

namespace ce::kernel {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Multiples of 4, as the device gives them; far from the pseudo handles.
  std::uintptr_t next = 0x10000;
};

// Never destroyed: handles stay usable from static destructors.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

void SetInvalidHandleError() { SetLastError(ERROR_INVALID_HANDLE); }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  std::uintptr_t value = table.next;
  // The first handle is 0x10000, the next 0x10004.
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  Table& table = TheTable();
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Moved out before the erase: if this is the last reference, the object is destroyed by the
    // caller, outside the lock, and its destructor may use the table.
    object = std::move(it->second);
    table.objects.erase(it);
  }
  return object;
}

}  // namespace ce::kernel

BOOL CloseHandle(HANDLE handle) {
  auto object = ce::kernel::RemoveHandle(handle);
  if (!object) return FALSE;
  object->OnHandleClosed();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = ce::kernel::LookupHandle(handle);
  if (!object) return WAIT_FAILED;
  return object->Wait(milliseconds);
}
