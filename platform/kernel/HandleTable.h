// The process's table of kernel handles.
//
// Every handle the layer gives out (files, threads, processes, events,
// mutexes, semaphores, queues, find and snapshot handles) names a
// KernelObject here. Handle values are never reused, so a stale handle
// fails with ERROR_INVALID_HANDLE instead of reaching another object.
#pragma once

#include <memory>

#include "ce/types.h"
#include "ce/winerror.h"

namespace ce::kernel {

class KernelObject {
 public:
  virtual ~KernelObject();

  // A short name for traces and for type checks in error paths.
  virtual const char* TypeName() const = 0;

  // Waits for the object to be signalled. Objects that cannot be waited on
  // fail with ERROR_INVALID_HANDLE, as the device does.
  virtual DWORD Wait(DWORD milliseconds);

  // Called when one handle to the object is closed; the object itself lives
  // while shared pointers to it remain (a thread waiting on it, say).
  virtual void OnHandleClosed() {}
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null (with ERROR_INVALID_HANDLE set).
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

void SetInvalidHandleError();

// The object a handle names when it is of kind T; null with
// ERROR_INVALID_HANDLE otherwise.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!object) SetInvalidHandleError();
  return object;
}

// Removes a handle; returns the object it named, or null when the handle was
// not open.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

}  // namespace ce::kernel
