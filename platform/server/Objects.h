// What the device server keeps: kernel objects, processes and their handle
// tables, and the links (connections) of the programs' threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ce::server {

using Clock = std::chrono::steady_clock;

struct Link;

enum class ObjectKind : std::uint8_t { kMutex, kSemaphore, kEvent, kQueue, kProcess };

// A kernel object. It lives while a handle names it or a waiting request
// holds it; a named one leaves its namespace when its last handle closes.
// A mutex, semaphore or event keeps its state in its slot of the device's
// shared memory (SharedMemory.h), where the programs change it themselves.
struct Object {
  explicit Object(ObjectKind k) : kind(k) {}
  virtual ~Object() = default;

  const ObjectKind kind;
  bool named = false;
  std::u16string name;
  std::uint32_t handles = 0;
  std::uint32_t slot = 0;
  // What the programs keep of the object, from the answer that hands it out.
  std::int32_t maximum = 0;  // a semaphore's
  bool manualReset = false;  // an event's
  // Links whose pending request waits on this object, first come first.
  std::deque<Link*> waiters;
};

struct Process;

// A point-to-point message queue: its messages are in its slot's blocks of
// the device's shared memory (SharedMemory.h); the server counts readers
// and writers and gives out the blocks, each charged to the program that
// asked for it.
struct Queue : Object {
  Queue() : Object(ObjectKind::kQueue) {}
  std::uint32_t flags = 0;
  std::uint32_t maxMessages = 0;  // 0: no limit but its memory
  std::uint32_t maxMessage = 0;
  std::uint32_t blockPages = 0;
  std::uint32_t readers = 0;
  std::uint32_t writers = 0;
  bool reserved = false;              // one of the product's own queues: room is kept for them
  std::vector<std::uint32_t> blocks;  // first pages
  std::vector<std::pair<std::shared_ptr<Process>, std::uint64_t>> charges;
};

inline constexpr std::uint8_t kAccessRead = 1;
inline constexpr std::uint8_t kAccessWrite = 2;

struct HandleEntry {
  std::shared_ptr<Object> object;
  std::uint8_t access = 0;
};

// A program of the device. Spawned programs are the server's children;
// others are known from their hello. Both are watched through a pidfd.
struct Process : Object {
  Process() : Object(ObjectKind::kProcess) {}
  pid_t pid = 0;
  pid_t parent = 0;
  std::u16string cePath;
  std::u16string commandLine;
  int pidfd = -1;
  bool child = false;
  bool running = true;
  bool cleanedUp = false;
  std::optional<std::uint32_t> reportedExit;
  std::optional<std::uint32_t> terminateCode;
  std::uint32_t exitCode = 0;
  Link* link = nullptr;  // the process link, once it said hello
  std::map<std::uint32_t, HandleEntry> handles;
  std::uint32_t nextHandle = 4;
  std::uint8_t windowSlot = 0;
  std::vector<std::uint64_t> deliveredSends;  // sends it has not answered yet
  std::uint64_t queueBytes = 0;               // queue memory charged to it
};

enum class PendingKind : std::uint8_t {
  kWait,
  kTerminate,
  kSend,
};

// The request a thread link waits on.
struct Pending {
  PendingKind kind = PendingKind::kWait;
  std::shared_ptr<Object> object;
  std::uint8_t access = 0;
  bool timed = false;
  std::multimap<Clock::time_point, Link*>::iterator timer;
  std::uint64_t sendId = 0;  // a blocked send
};

// One connection from a program.
struct Link {
  int fd = -1;
  pid_t pid = 0;
  std::uint32_t threadId = 0;
  bool greeted = false;
  bool processRole = false;
  bool dead = false;
  std::shared_ptr<Process> process;
  std::string in;
  std::string out;
  std::vector<int> fds;     // descriptors received and not yet used
  std::vector<int> outFds;  // descriptors to go with the next bytes sent (not owned)
  std::optional<Pending> pending;
  // Set while a frame has begun to arrive and not ended: the time it has.
  std::optional<std::multimap<Clock::time_point, Link*>::iterator> frameDeadline;
  // Why the link is refused (told as it arrives), or 0: nothing it sends
  // is kept.
  std::uint32_t refusal = 0;
};

}  // namespace ce::server
