// The process's table of WinInet handles.
//
// Internet, connection and request handles are kept apart from kernel
// handles, as on the device (CloseHandle does not close them). Values are
// never reused. A handle holds its parent alive; closing a parent closes
// its children, and closing any handle aborts the call blocked on it.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ce/wininet.h"

namespace ce::net {

struct Timeouts {
  DWORD connectMs = 60000;
  DWORD sendMs = 0;  // 0: no limit
  DWORD receiveMs = 0;
};

class InternetObject {
 public:
  enum class Kind { kSession, kConnection, kRequest };

  virtual ~InternetObject();
  virtual Kind GetKind() const = 0;

  // Stops whatever call is blocked on this object; called when its handle
  // is closed. Children are closed by the table.
  virtual void OnClose() {}

  HINTERNET Handle() const { return handle_; }

  // Options that children copy when they are made.
  Timeouts GetTimeouts() const;
  void SetTimeouts(const Timeouts& timeouts);

 private:
  friend HINTERNET InsertInternetHandle(std::shared_ptr<InternetObject>, InternetObject*);
  friend bool CloseInternetHandle(HINTERNET);
  HINTERNET handle_ = nullptr;
  HINTERNET parent_ = nullptr;       // guarded by the table's lock
  std::vector<HINTERNET> children_;  // guarded by the table's lock
  mutable std::mutex optionsMutex_;
  Timeouts timeouts_;
};

// Adds an object under a new handle, as a child of `parent` (may be null).
HINTERNET InsertInternetHandle(std::shared_ptr<InternetObject> object, InternetObject* parent);

// The object of a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<InternetObject> LookupInternetHandle(HINTERNET handle);

// The object of a handle when it is of the wanted kind; otherwise null with
// ERROR_INVALID_HANDLE or ERROR_INTERNET_INCORRECT_HANDLE_TYPE set.
template <class T>
std::shared_ptr<T> LookupInternetHandleAs(HINTERNET handle);

// Removes the handle and its children's handles; false with
// ERROR_INVALID_HANDLE when it was not open.
bool CloseInternetHandle(HINTERNET handle);

void SetIncorrectHandleTypeError();

template <class T>
std::shared_ptr<T> LookupInternetHandleAs(HINTERNET handle) {
  auto object = LookupInternetHandle(handle);
  if (!object) return nullptr;
  // Reads look their handle up for every piece: the kind check is cheaper
  // than a dynamic cast.
  if (object->GetKind() != T::kKind) {
    SetIncorrectHandleTypeError();
    return nullptr;
  }
  return std::static_pointer_cast<T>(std::move(object));
}

}  // namespace ce::net
