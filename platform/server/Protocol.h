// The device server's operations and their fields (see Wire.h for framing).
//
// Every program opens one *process link* when it first needs the server and
// keeps it for life, and one *thread link* per thread that makes calls.
// A thread link carries one request at a time and gets one kReply frame for
// it: a 32-bit error (0 for success, otherwise the last error the call
// sets) followed by the fields listed after "->". A process link carries
// the hello, the program's one-way notices (kReportExit, kWinReply) and the
// server's kDeliver frames. A link that breaks these rules, or sends a frame
// that does not parse, is closed; nothing else is affected.
//
// Handles are 32-bit numbers in the process's table on the server; window
// handles are 32-bit values. "text" is UTF-16, "bytes" a byte string.
#pragma once

#include <cstdint>

namespace ce::server {

enum class Op : std::uint16_t {
  kReply = 1,

  // u8 role (kThreadRole|kProcessRole), u32 thread id, text CE image path,
  // text command line -> u8 window slot; to a process link also u64 size of
  // the device's shared memory, whose descriptor comes with the reply, and
  // after it the descriptor of the server's mark (SharedMemory.h).
  // A link past its program's share gets its refusal as it arrives.
  kHello,
  // (thread link) -> ; the server then treats the thread as ended
  kGoodbye,
  // (process link, no reply) u32 exit code the program ends with
  kReportExit,

  // Named mutexes, semaphores and events: the server keeps their names,
  // handles and lifetimes; their state is in the slot of the device's shared
  // memory that the reply names, where the programs wait and release. What
  // never changes comes with the reply (the programs never read it from the
  // shared memory). Before an object is handed out again by its name, the
  // server mends the words of its slot that cannot be its own.
  // u8 named, text name -> u32 handle, u8 existed, u32 slot
  kCreateMutex,
  // u8 named, text name, i32 initial, i32 maximum -> u32 handle, u8 existed, u32 slot,
  // i32 maximum
  kCreateSemaphore,
  // u8 named, text name, u8 manual reset, u8 initially set -> u32 handle, u8 existed,
  // u32 slot, u8 manual reset
  kCreateEvent,
  // (a process handle) u32 handle, u32 milliseconds -> u32 wait result
  kWait,
  // u32 handle ->
  kCloseHandle,

  // Message queues: the server keeps names, handles, lifetimes, reader and
  // writer counts and the memory each queue may use; the messages are in
  // the device's shared memory, where the programs write and read them.
  // u8 named, text name, u32 flags, u32 max messages, u32 max message size,
  // u8 read access -> u32 handle, u8 existed, u32 slot, u32 flags, u32 max
  // messages, u32 max message size (the first creator's)
  kCreateQueue,
  // (a writer finds no room and no spare block) u32 handle -> ; more blocks
  // are on the queue's spare stack, or ERROR_OUTOFMEMORY when the queue or
  // the device holds all it may, ERROR_NOT_ENOUGH_QUOTA when the program has
  // its share
  kGrowQueue,
  // u32 handle -> u32 flags, u32 max messages, u32 max message size,
  // u32 current messages, u32 peak messages, u16 readers, u16 writers
  kQueueInfo,

  // text CE image path, bytes host image path, text command line, bytes
  // working folder, u32 count, count x bytes "NAME=value"; the creator's
  // standard input, output and error travel with the frame
  // -> u32 process id, u32 process handle, u32 thread handle
  kSpawn,
  // u32 process id -> u32 handle
  kOpenProcess,
  // u32 handle, u32 exit code -> ; answered once the process has ended
  kTerminateProcess,
  // u32 handle -> u32 exit code (STILL_ACTIVE while it runs)
  kExitCodeProcess,
  // -> u32 count, count x (u32 id, u32 parent id, u32 threads, text CE image
  // path, text command line)
  kListProcesses,
  // -> ; ends every program of the device except the caller's
  kTerminateAll,

  // text program, u8 has time, 8 x u16 SYSTEMTIME ->
  kRunAtTime,
  // text program, i32 event ->
  kRunAtEvent,
  // -> u32 count, count x (u8 kind, text program, 8 x u16 time, i32 event)
  kListLaunches,

  // u32 window, u32 owner, u32 thread id, text class, text title, u8 visible ->
  kWinRegister,
  // same fields as kWinRegister ->
  kWinUpdate,
  // u32 window ->
  kWinUnregister,
  // u32 window ->
  kWinRaise,
  // u8 has class, text class, u8 has title, text title -> u32 window
  kWinFind,
  // -> u32 count, count x (u32 window, u32 owner, u32 process id,
  // u32 thread id, text class, text title, u8 visible), top of the z-order first
  kWinList,
  // u32 window, u8 with owned windows ->
  kWinSetForeground,
  // -> u32 window
  kWinGetForeground,
  // u32 window, u32 message, u64 wParam, u64 lParam, u32 milliseconds, bytes
  // data -> u64 result, bytes reply data
  kWinSend,
  // u32 window, u32 message, u64 wParam, u64 lParam, bytes data ->
  kWinPost,
  // (process link, no reply) u64 send id, u64 result, bytes reply data
  kWinReply,
  // (server to process link) u8 kind, u64 send id (0: no reply wanted),
  // u32 window, u32 message, u64 wParam, u64 lParam, bytes data
  kDeliver,

  kLast
};

inline constexpr std::uint8_t kThreadRole = 0;
inline constexpr std::uint8_t kProcessRole = 1;

// What a kDeliver frame brings.
inline constexpr std::uint8_t kDeliverSent = 0;
inline constexpr std::uint8_t kDeliverPosted = 1;
inline constexpr std::uint8_t kDeliverForeground = 2;

// Launch registration kinds in kListLaunches.
inline constexpr std::uint8_t kLaunchAtTime = 0;
inline constexpr std::uint8_t kLaunchAtEvent = 1;

// Limits the server enforces on what clients send. Each program has its own
// share of what the device's programs hold together, so that one that
// overreaches fails alone (ERROR_NOT_ENOUGH_QUOTA, ERROR_TOO_MANY_OPEN_FILES)
// while the others go on.
inline constexpr std::uint32_t kMaxNameUnits = 259;           // MAX_PATH with its terminator
inline constexpr std::uint32_t kMaxTextUnits = 32 * 1024;     // command lines, titles
inline constexpr std::uint32_t kMaxQueueMessage = 64 * 1024;  // one queue message
// Queue memory is counted in the blocks the queues hold: kMaxQueueBytes for
// one queue, kMaxAllQueueBytes for all (within the device's shared heap),
// kQueueBytesPerProcess for the blocks one program made its queues take.
// The last kReservedQueueBytes of all are kept for the product's own queues
// (ServerQueues.cpp), so that programs at their shares cannot stop them.
inline constexpr std::uint32_t kMaxQueueBytes = 8 * 1024 * 1024;
inline constexpr std::uint64_t kMaxAllQueueBytes = 128 * 1024 * 1024;
inline constexpr std::uint64_t kQueueBytesPerProcess = 16 * 1024 * 1024;
inline constexpr std::uint64_t kReservedQueueBytes = 16 * 1024 * 1024;
inline constexpr std::uint32_t kMaxWindowData = 64 * 1024;
inline constexpr std::uint32_t kMaxHostPath = 4096;
inline constexpr std::uint32_t kMaxEnvironment = 128 * 1024;  // all variables together
inline constexpr std::uint32_t kMaxEnvironmentCount = 2048;
inline constexpr std::uint32_t kMaxHandlesPerProcess = 16 * 1024;
inline constexpr std::uint32_t kMaxLinksPerProcess = 256;
inline constexpr std::uint32_t kMaxWindowsPerProcess = 1024;
inline constexpr std::uint32_t kMaxLaunches = 256;

}  // namespace ce::server
