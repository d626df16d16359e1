// The layer's links to the device server (see server/Protocol.h).
//
// Each thread that calls into the server gets its own link, opened on first
// use and closed when the thread ends; the server reads a closed thread link
// as the end of that thread. Each process also keeps one process link for
// its whole life, opened before any thread link: the server ties the
// process's handles to it, hands over the device's shared memory with its
// hello (DeviceSession.h) and sends cross-process window messages over it.
//
// The first program of a device that needs the server starts it. The
// program `ceserver` is looked for in this order:
//   1. the file named by CE_SERVER_EXE;
//   2. "ceserver" in the folder of the running executable;
//   3. the build's bin folder (compiled in);
//   4. "ceserver" on PATH.
// Programs started through the server get CE_SERVER_EXE set to the server's
// own path, so every program of a device uses the same server program.
//
// Links are tied to the device root of the moment: after
// ce::device::SetRoot the next call opens new links to the new device, and
// handles from the old one stop working (ERROR_INVALID_HANDLE).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ce/types.h"
#include "server/Protocol.h"
#include "server/Wire.h"

namespace ce::kernel {

class DeviceSession;

class ServerReply {
 public:
  DWORD error = 0;  // the server's error for the request, 0 on success
  server::WireReader& Fields() { return *reader_; }

 private:
  friend class ServerLink;
  std::string body_;
  std::optional<server::WireReader> reader_;
};

class ServerLink {
 public:
  ServerLink(int fd, std::string root, std::uint64_t session);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Sends a request and waits for its reply, with `fds` attached. False
  // (last error set) when the link broke on the way.
  bool Call(server::WireWriter& request, ServerReply& reply, const int* fds = nullptr,
            int fdCount = 0);
  // A frame that gets no reply (process link notices).
  bool Post(server::WireWriter& frame);
  // Reads the next frame the server sent; with `wait` false returns false
  // at once when none has arrived yet.
  bool ReadFrame(std::string& body, bool wait);

  // From another thread: breaks the link so that the call blocked on it
  // returns; the owner then sees a broken link.
  void Break();

  // The next descriptor the server sent with its frames, or -1; the caller
  // owns it.
  int TakeDescriptor();

  // In a child made by fork: closes the link's descriptors and nothing
  // more. The object itself is left behind, as freeing memory there may wait
  // for ever on a lock another thread of the parent held at the fork.
  void CloseInForkedChild();

  int fd() const { return fd_; }
  bool broken() const { return broken_; }
  const std::string& root() const { return root_; }
  std::uint64_t session() const { return session_; }

 private:
  bool SendAll(const std::string& frame, const int* fds, int fdCount);
  void MarkBroken();

  int fd_;
  std::string root_;
  std::uint64_t session_;
  bool broken_ = false;
  std::string in_;
  std::deque<int> descriptors_;
};

// The calling thread's link, for the current device. Null, with the last
// error set (ERROR_NOT_READY without a device, ERROR_SERVICE_NOT_ACTIVE when
// the server cannot be reached), when there is none.
ServerLink* ThreadLink();

// The link for a request that may block: null with ERROR_OPERATION_ABORTED
// once the thread has been terminated.
ServerLink* BlockingLink();

// Sends a request on the calling thread's link. False with the last error
// set when the link failed; otherwise the reply's own error is in `reply`.
bool CallServer(server::WireWriter& request, ServerReply& reply, const int* fds = nullptr,
                int fdCount = 0);
// The same for a request whose reply has no fields: false with the last
// error set, the link's or the server's, when it failed.
bool CallServerChecked(server::WireWriter& request);

// The process link, opened when needed; the lock guards its use.
struct ProcessLinkAccess {
  std::unique_lock<std::mutex> lock;
  ServerLink* link = nullptr;
  std::uint8_t windowSlot = 0;
};
ProcessLinkAccess AcquireProcessLink();

// The session of the current process link: a handle from an older session
// names an object of a server that is gone (or of another device).
std::uint64_t CurrentSession();

// The device's shared memory as the server of session `id` handed it over;
// null (with ERROR_INVALID_HANDLE) when that session is no longer current.
std::shared_ptr<DeviceSession> SessionMemory(std::uint64_t id);

// Ends the calling thread's link. Called when a thread ends.
void CloseThreadLink();

// Tells the server the full exit code the program is about to end with
// (the host keeps only its low 8 bits). Uses the process link only when it
// is open already.
void ReportExitCode(DWORD code);

// A device program (one started by ceplatform_main) shows in the device's
// process list; a host program that merely uses the layer does not.
void MarkDeviceProgram();
bool IsDeviceProgram();

}  // namespace ce::kernel
