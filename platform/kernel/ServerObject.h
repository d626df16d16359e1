// A handle of this process to an object the device server holds: a named
// mutex, semaphore or event, a message queue end, or a process.
//
// The server keeps the object's name, handles and lifetime. A mutex,
// semaphore or event keeps its state in the device's shared memory, where
// this process waits on it and releases it itself (SharedSync.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "kernel/DeviceSession.h"
#include "kernel/HandleTable.h"

namespace ce::kernel {

enum class ServerKind { kMutex, kSemaphore, kEvent, kQueueRead, kQueueWrite, kProcess };

// What never changes about an object, as the server's answer gave it: a
// program never reads it from the shared memory, where any program can
// write.
struct ObjectSettings {
  std::uint32_t maximum = 0;  // a semaphore's
  bool manualReset = false;   // an event's
  std::uint32_t flags = 0;    // a queue's, and its limits
  std::uint32_t maxMessages = 0;
  std::uint32_t maxMessage = 0;
};

class ServerObject : public KernelObject, public std::enable_shared_from_this<ServerObject> {
 public:
  ServerObject(ServerKind kind, std::uint32_t handle, std::uint64_t session,
               std::shared_ptr<DeviceSession> memory, std::uint32_t slot,
               const ObjectSettings& settings)
      : kind_(kind),
        handle_(handle),
        session_(session),
        memory_(std::move(memory)),
        slot_(slot),
        settings_(settings) {}
  // The server's handle closes when nothing of this process uses it any
  // more: not when CloseHandle removes it from the table while another
  // thread still waits on it or owns the mutex through it.
  ~ServerObject() override;

  const char* TypeName() const override;
  DWORD Wait(DWORD milliseconds) override;

  ServerKind kind() const { return kind_; }
  std::uint32_t handle() const { return handle_; }
  DeviceSession& memory() const { return *memory_; }
  std::uint32_t slot() const { return slot_; }
  const ObjectSettings& settings() const { return settings_; }
  template <class T>
  T* Slot() const {
    return memory_->Slot<T>(slot_);
  }
  // False (with ERROR_INVALID_HANDLE) when the object belongs to a server
  // session that is gone.
  bool Current() const;

 private:
  ServerKind kind_;
  std::uint32_t handle_;
  std::uint64_t session_;
  std::shared_ptr<DeviceSession> memory_;  // null for a process
  std::uint32_t slot_;
  ObjectSettings settings_;
};

// The server object a handle names when it is of one of the kinds; null
// with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<ServerObject> LookupServerObject(HANDLE handle,
                                                 std::initializer_list<ServerKind> kinds);

// Adds a handle for an object the server made in `session` (the session of
// the link that asked for it); null with the last error set when that
// session has ended meanwhile.
// A slot outside the region fails it (ERROR_INVALID_HANDLE).
std::shared_ptr<ServerObject> MakeServerObject(ServerKind kind, std::uint32_t handle,
                                               std::uint64_t session, std::uint32_t slot = 0,
                                               const ObjectSettings& settings = {});
HANDLE InsertServerHandle(ServerKind kind, std::uint32_t handle);

}  // namespace ce::kernel
