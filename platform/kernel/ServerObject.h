// A handle of this process to an object the device server holds: a named
// mutex, semaphore or event, a message queue end, or a process.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "kernel/HandleTable.h"

namespace ce::kernel {

enum class ServerKind { kMutex, kSemaphore, kEvent, kQueueRead, kQueueWrite, kProcess };

class ServerObject : public KernelObject {
 public:
  ServerObject(ServerKind kind, std::uint32_t handle, std::uint64_t session)
      : kind_(kind), handle_(handle), session_(session) {}

  const char* TypeName() const override;
  DWORD Wait(DWORD milliseconds) override;
  void OnHandleClosed() override;

  ServerKind kind() const { return kind_; }
  std::uint32_t handle() const { return handle_; }
  // False (with ERROR_INVALID_HANDLE) when the object belongs to a server
  // session that is gone.
  bool Current() const;

 private:
  ServerKind kind_;
  std::uint32_t handle_;
  std::uint64_t session_;
};

// The server object a handle names when it is of one of the kinds; null
// with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<ServerObject> LookupServerObject(HANDLE handle,
                                                 std::initializer_list<ServerKind> kinds);

// Adds a handle for a server object made in the current session.
HANDLE InsertServerHandle(ServerKind kind, std::uint32_t handle);

}  // namespace ce::kernel
