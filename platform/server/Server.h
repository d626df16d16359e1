// The device server: one per device root, holding the kernel objects, the
// process table, the window table and the launch registrations that the
// device's programs share.
//
// One thread runs everything from an epoll loop, so no state needs a lock.
// A request that has to wait (a wait for a process, a cross-process send)
// parks on its link and is answered when it is granted or its time runs
// out; a 0 ms request is answered at once. Mutexes, semaphores, events and
// queue messages are waited on and exchanged by the programs themselves, in
// the device's shared memory (SharedMemory.h).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/DeviceMemory.h"
#include "server/Objects.h"
#include "server/OwedFlush.h"
#include "server/Protocol.h"
#include "server/Wire.h"

namespace ce::server {

// A frame that does not follow the protocol: its link is closed.
struct Violation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Launch {
  std::uint8_t kind = kLaunchAtTime;
  std::u16string program;
  std::uint16_t time[8] = {};
  std::int32_t event = 0;
};

struct Window {
  std::uint32_t hwnd = 0;
  std::uint32_t owner = 0;
  pid_t pid = 0;
  std::uint32_t threadId = 0;
  std::u16string className;
  std::u16string title;
  bool visible = false;
};

class Server {
 public:
  struct Options {
    std::filesystem::path root;
    int idleMilliseconds = 5000;
    // How long a frame may take to arrive once it has begun.
    int frameMilliseconds = 2000;
  };

  explicit Server(Options options);
  ~Server();

  // Serves on a listening socket until the device has been idle (no links
  // and no running programs) for the idle time. Returns the exit code.
  int Run(int listenFd, const std::filesystem::path& socketPath);

 private:
  // Event loop and links (Server.cpp)
  void Accept();
  void OnReadable(Link& link);
  void OnWritable(Link& link);
  void OnHangup(Link& link);
  void ParseFrames(Link& link, bool oneWayOnly);
  void Dispatch(Link& link, Op op, WireReader& reader);
  void Drop(Link& link);
  void Bury();
  void ReapHangups();
  void FireTimers();
  int NextTimeout();
  void ArmFrameDeadline(Link& link, bool frameEnded);
  void DisarmFrameDeadline(Link& link);
  // Sends a frame; the descriptors (kept open by the caller) go with it.
  void Send(Link& link, const std::string& frame, std::initializer_list<int> fds = {});
  void Reply(Link& link, WireWriter& writer) { Send(link, writer.Finish()); }
  static WireWriter ReplyWriter(std::uint32_t error);
  void ReplyError(Link& link, std::uint32_t error);
  void Park(Link& link, Pending pending, std::uint32_t milliseconds);
  void Unpark(Link& link);
  bool TryComplete(Link& link);
  void TimeOut(Link& link);
  void Wake(Object& object);
  void HandleHello(Link& link, WireReader& reader);
  void Refuse(Link& link);

  // Handles (Server.cpp)
  std::uint32_t AddHandle(Process& process, std::shared_ptr<Object> object, std::uint8_t access);
  HandleEntry* FindHandle(Link& link, std::uint32_t handle);
  void CloseEntry(HandleEntry entry);
  std::map<std::u16string, std::weak_ptr<Object>>& Namespace(ObjectKind kind);

  // Mutexes, semaphores, events, waits (ServerSync.cpp)
  void HandleCreate(Link& link, Op op, WireReader& reader);
  void HandleWait(Link& link, WireReader& reader);
  void HandleCloseHandle(Link& link, WireReader& reader);
  // For a waiting link: WAIT_OBJECT_0 once a process has ended, WAIT_TIMEOUT
  // before, WAIT_FAILED for an object the server does not wait on.
  std::uint32_t TryAcquire(const std::shared_ptr<Object>& object);
  // Before an object is handed out again: sets each word of its slot that
  // cannot be the object's (another program wrote over it) to one that can
  // (ServerSync.cpp, ServerQueues.cpp). True when it mended any.
  bool Mend(Object& object);
  bool MendQueue(Queue& queue);

  // Message queues (ServerQueues.cpp)
  void HandleCreateQueue(Link& link, WireReader& reader);
  void HandleGrowQueue(Link& link, WireReader& reader);
  void HandleQueueInfo(Link& link, WireReader& reader);
  std::uint32_t ChargeBlock(Queue& queue, const std::shared_ptr<Process>& process);
  void ReleaseQueueMemory(Queue& queue);
  void PublishQueueEnds(Queue& queue);

  // Processes (ServerProcesses.cpp)
  std::shared_ptr<Process> AdoptProcess(pid_t pid);
  void WatchProcess(Process& process);
  void OnProcessExit(int pidfd);
  void CleanupProcess(Process& process);
  void HandleSpawn(Link& link, WireReader& reader);
  void HandleOpenProcess(Link& link, WireReader& reader);
  void HandleTerminateProcess(Link& link, WireReader& reader);
  void HandleExitCodeProcess(Link& link, WireReader& reader);
  void HandleListProcesses(Link& link);
  void HandleTerminateAll(Link& link);
  bool AnyDeviceProgramRunning(pid_t except) const;

  // Launch registrations (ServerLaunches.cpp)
  void LoadLaunches();
  void SaveLaunches() const;
  void HandleRunAtTime(Link& link, WireReader& reader);
  void HandleRunAtEvent(Link& link, WireReader& reader);
  void HandleListLaunches(Link& link);

  // Window table (ServerWindows.cpp)
  std::uint8_t AllocateWindowSlot();
  void RemoveWindowsOf(pid_t pid);
  Window* FindWindow(std::uint32_t hwnd);
  void ForgetForeground(std::uint32_t hwnd);
  void HandleWinRegister(Link& link, Op op, WireReader& reader);
  void HandleWinUnregister(Link& link, WireReader& reader);
  void HandleWinRaise(Link& link, WireReader& reader);
  void HandleWinFind(Link& link, WireReader& reader);
  void HandleWinList(Link& link);
  void HandleWinSetForeground(Link& link, WireReader& reader);
  void HandleWinSend(Link& link, Op op, WireReader& reader);
  void HandleWinReply(Link& link, WireReader& reader);
  bool Deliver(Process& target, std::uint8_t kind, std::uint64_t sendId, std::uint32_t hwnd,
               std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam,
               const std::string& data);
  void FailSend(std::uint64_t sendId, std::uint32_t error);

  Options options_;
  std::filesystem::path fsRoot_;  // canonical <root>/fs
  DeviceMemory memory_;
  int epoll_ = -1;
  int listen_ = -1;
  std::unordered_map<int, std::unique_ptr<Link>> links_;
  std::vector<std::unique_ptr<Link>> graveyard_;
  std::unordered_map<pid_t, std::shared_ptr<Process>> processes_;
  std::unordered_map<int, std::shared_ptr<Process>> pidfds_;
  std::multimap<Clock::time_point, Link*> timers_;
  std::multimap<Clock::time_point, Link*> frameDeadlines_;
  std::unordered_map<pid_t, std::uint32_t> linksPerProcess_;
  std::map<std::u16string, std::weak_ptr<Object>> mutexes_, semaphores_, events_, queues_;
  std::vector<Link*> terminateAllWaiters_;
  std::uint64_t queueBytes_ = 0;  // in the blocks of every queue

  std::vector<Launch> launches_;

  std::vector<Window> windows_;  // z-order, top first
  std::uint32_t foreground_ = 0;
  bool slotsInUse_[128] = {};
  std::uint8_t nextSlot_ = 1;
  struct SendRecord {
    Link* sender = nullptr;
    pid_t target = 0;
  };
  std::map<std::uint64_t, SendRecord> sends_;
  std::uint64_t nextSendId_ = 1;

  OwedFlush owedFlush_;  // of the registry
};

}  // namespace ce::server
