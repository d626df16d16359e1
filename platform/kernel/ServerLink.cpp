/*
 * Connects a program to its device's server over a Unix socket, starting the server when none
 * answers, and carries length-prefixed frames. CallServer asks ThreadLink for the thread's link;
 * when that is missing or stale, AcquireProcessLink first brings the process link up to date, and
 * a new thread link is opened with the same root and session number. Call then sends the request
 * and reads frames until a reply comes. The session number rises with a new process link and at a
 * fork, so links and handles with an older number no longer match. One mutex guards the process
 * link and its shared memory.
 */
#include "kernel/ServerLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceRoot.h"
#include "kernel/DeviceSession.h"
#include "kernel/ProcessIdentity.h"
#include "kernel/ThreadAbort.h"
#include "kernel/ThreadState.h"

extern char** environ;

namespace ce::kernel {
namespace {

using server::Op;
using server::WireWriter;

// Limits both the wait on the ready pipe and the connect loop in ConnectOrStart.
constexpr auto kStartTimeout = std::chrono::seconds(10);

// The mutex guards all the other fields; AcquireProcessLink hands it to its caller still locked.
struct ProcessLinkState {
  std::mutex mutex;
  ServerLink* link = nullptr;
  std::uint8_t windowSlot = 0;
  std::shared_ptr<DeviceSession> memory;  // of the link's server
};

// Never destroyed: static destructors of the programs still call the server.
ProcessLinkState& TheProcessLink() {
  static auto* state = new ProcessLinkState;
  return *state;
}

// Lets one thread at a time start a server. It is separate from the process link's mutex because
// thread links are opened without that one; where both are held, the process link's is taken
// first.
std::mutex& StartMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Zero until the first process link, which gets 1. If a process at session 3 forks, the child
// moves to 4 and its own first link gets 5, so nothing inherited from session 3 matches.
std::atomic<std::uint64_t> g_session{0};
std::atomic<bool> g_deviceProgram{false};
pthread_once_t g_forkOnce = PTHREAD_ONCE_INIT;

// A child made by fork is a new process: it owns none of its parent's links
// and none of its handles. Only the calling thread lives on in it, and the
// other threads of the parent may have held any lock at the fork, the
// allocator's too: nothing here frees memory or takes a lock. What the
// parent's links and session held is left behind (most children go on to
// run another program at once).
void AfterForkInChild() {
  // First of all: what the parent's handles hold must not reach its server.
  ++g_session;
  if (ThreadState* state = CurrentThreadStateIfAny()) {
    // A copy of the socket kept here would hold the connection open after the parent closes its
    // own.
    if (state->link != nullptr) state->link->CloseInForkedChild();
    state->link = nullptr;
    ForgetThreadStateInForkedChild();
  }
  ProcessLinkState& process = TheProcessLink();
  // Built anew rather than unlocked: the thread that held it at the fork may not exist in the
  // child.
  new (&process.mutex) std::mutex;
  if (process.link != nullptr) process.link->CloseInForkedChild();
  process.link = nullptr;
  // Overwritten without running the old destructor, which could free memory.
  new (&process.memory) std::shared_ptr<DeviceSession>();
  new (&StartMutex()) std::mutex;
}

// Reached through pthread_once, because every registration adds another run of the handler at each
// fork.
void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, AfterForkInChild); }

// access with X_OK also succeeds for a folder that may be searched, hence the second test.
bool IsExecutable(const std::filesystem::path& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 &&
         std::filesystem::is_regular_file(path);
}

std::string ServerExecutable() {
  if (const char* env = std::getenv("CE_SERVER_EXE"); env && IsExecutable(env)) return env;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && IsExecutable(self.parent_path() / "ceserver")) {
    return (self.parent_path() / "ceserver").string();
  }
#ifdef CE_SERVER_BUILD_PATH
  if (IsExecutable(CE_SERVER_BUILD_PATH)) return CE_SERVER_BUILD_PATH;
#endif
  // Without a slash in the name, StartServer uses posix_spawnp, which searches PATH.
  return "ceserver";
}

// Returns a connected descriptor owned by the caller, or -1 with nothing left open.
int Connect(const std::filesystem::path& state) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (state / "server.sock").string();
  int folder = -1;
  // With descriptor 7 for the folder the path becomes /proc/self/fd/7/server.sock, 27 characters
  // however deep the root lies. The descriptor must stay open until connect is done.
  if (path.size() >= sizeof address.sun_path) {
    // Too long for an address: reach the socket through the folder's descriptor.
    folder = open(state.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    path = "/proc/self/fd/" + std::to_string(folder) + "/server.sock";
  }
  // Strictly less, so that the zeroed address keeps a terminating null after the copied path.
  bool ok = path.size() < sizeof address.sun_path;
  if (ok) {
    std::memcpy(address.sun_path, path.c_str(), path.size());
    while ((ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ==
               false &&
           errno == EINTR) {
    }
  }
  if (folder >= 0) close(folder);
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts a server for the device and waits until it listens. A server
// that finds another one already serving simply exits.
bool StartServer(const std::filesystem::path& root) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  const std::string exe = ServerExecutable();
  const std::string rootText = root.string();
  std::vector<char*> argv{const_cast<char*>(exe.c_str()),
                          const_cast<char*>("--root"),
                          const_cast<char*>(rootText.c_str()),
                          const_cast<char*>("--ready-fd"),
                          const_cast<char*>("3"),
                          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The copy made by dup2 at 3 survives the exec, while the pipe's original ends are
  // close-on-exec. The number must agree with the --ready-fd argument.
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask pass through an exec, so the server is given default
  // actions and an empty mask instead of this program's. SIGKILL and SIGSTOP cannot be changed and
  // are left out.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error =
      exe.find('/') == std::string::npos
          ? posix_spawnp(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ)
          : posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the parent's write end closed, the pipe hangs up once the server side has closed its
  // copies, which also ends the poll below.
  close(ready[1]);
  if (error != 0) {
    close(ready[0]);
    return false;
  }
  // The server detaches at once; its first process ends right away.
  int status = 0;
  // Reaps the first process so that it does not stay behind as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pollfd p{ready[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) != 0 || errno != EINTR) break;
  }
  close(ready[0]);
  // True says only that a server was launched; running out of time ends here too, and the caller
  // learns the outcome by connecting.
  return true;
}

int ConnectOrStart(const std::filesystem::path& root, DWORD& error) {
  const auto state = root / "state";
  if (int fd = Connect(state); fd >= 0) return fd;
  // A root without a state folder is reported as not ready, and no server is started for it.
  if (!std::filesystem::is_directory(state)) {
    error = ERROR_NOT_READY;
    return -1;
  }
  std::lock_guard start(StartMutex());
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool started = false;
  while (std::chrono::steady_clock::now() < deadline) {
    // Tried again under the lock, as another thread may have started the server while this one
    // waited for it.
    if (int fd = Connect(state); fd >= 0) return fd;
    if (!started) {
      started = true;
      if (!StartServer(root)) break;
      // StartServer has already waited, so the next connect comes at once; later rounds pause 5
      // ms.
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  error = ERROR_SERVICE_NOT_ACTIVE;
  return -1;
}

// Opens a link and says hello. Null on failure, with `error` set. A process
// link also maps the device's shared memory into `memory`.
ServerLink* OpenLink(const std::string& root, std::uint64_t session, std::uint8_t role,
                     std::uint8_t* slot, std::shared_ptr<DeviceSession>* memory, DWORD& error) {
  // The server may be on its way out when we arrive: try again once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ConnectOrStart(root, error);
    if (fd < 0) return nullptr;
    auto* link = new ServerLink(fd, root, session);
    WireWriter hello(static_cast<std::uint16_t>(Op::kHello));
    hello.Put(role);
    hello.Put(static_cast<std::uint32_t>(gettid()));
    // Only the process link of a device program sends its path and command line; other links send
    // empty texts, so the hello keeps the same layout.
    const bool listed = role == server::kProcessRole && IsDeviceProgram();
    hello.PutText(listed ? ModulePath() : std::u16string());
    hello.PutText(listed ? CommandLine() : std::u16string());
    ServerReply reply;
    if (link->Call(hello, reply) && reply.error == 0) {
      // Fields are read in the order they were sent: the one-byte window slot, then the eight-byte
      // memory size.
      const auto windowSlot = reply.Fields().Get<std::uint8_t>();
      if (slot) *slot = windowSlot;
      if (!memory) return link;
      const auto size = reply.Fields().Get<std::uint64_t>();
      // Taken in a statement of its own because the order in which call arguments are evaluated is
      // not fixed, and the two descriptors must come out in the order they arrived.
      const int region = link->TakeDescriptor();
      *memory = DeviceSession::Map(session, region, link->TakeDescriptor(), size);
      // If the mapping failed, the link is dropped below and the next attempt starts with a new
      // connection.
      if (*memory) return link;
    } else if (!link->broken() && reply.error != 0) {
      // Refused (this program is past its share of links): say so.
      error = reply.error;
      delete link;
      return nullptr;
    }
    delete link;
  }
  error = ERROR_SERVICE_NOT_ACTIVE;
  return nullptr;
}

// Asks with a zero timeout whether the other end has closed, without consuming any waiting data.
bool HungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

ServerLink::ServerLink(int fd, std::string root, std::uint64_t session)
    : fd_(fd), root_(std::move(root)), session_(session) {}

ServerLink::~ServerLink() {
  close(fd_);
  for (int fd : descriptors_) close(fd);
}

void ServerLink::CloseInForkedChild() {
  close(fd_);
  for (int fd : descriptors_) close(fd);
  fd_ = -1;
}

int ServerLink::TakeDescriptor() {
  if (descriptors_.empty()) return -1;
  const int fd = descriptors_.front();
  descriptors_.pop_front();
  return fd;
}

// Break from another thread looks like a closed connection here, so the thread's abort request
// decides which error the caller sees. The link stays broken for good.
void ServerLink::MarkBroken() {
  broken_ = true;
  const bool aborted = ThreadAbortRequested();
  SetLastError(aborted ? ERROR_OPERATION_ABORTED : ERROR_BROKEN_PIPE);
}

// Loops because a stream socket may take only part of a frame. The control buffer has room for
// four descriptors, so fdCount must not exceed 4.
bool ServerLink::SendAll(const std::string& frame, const int* fds, int fdCount) {
  std::size_t offset = 0;
  char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  while (offset < frame.size()) {
    iovec iov{const_cast<char*>(frame.data() + offset), frame.size() - offset};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Descriptors go with the first bytes only; repeating them after a partial send would deliver
    // them twice. An interrupted first send has moved nothing, so its retry attaches them again.
    if (offset == 0 && fdCount > 0) {
      msg.msg_control = control;
      msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
      std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fdCount);
    }
    // MSG_NOSIGNAL turns a write to a closed link into an error return instead of a SIGPIPE that
    // could end the program.
    ssize_t sent = sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    offset += static_cast<std::size_t>(sent);
  }
  return true;
}

bool ServerLink::Call(WireWriter& request, ServerReply& reply, const int* fds, int fdCount) {
  if (broken_ || !SendAll(request.Finish(), fds, fdCount)) {
    MarkBroken();
    return false;
  }
  for (;;) {
    if (!ReadFrame(reply.body_, true)) return false;
    std::uint16_t op;
    // ReadFrame rejects bodies shorter than two bytes, so the op can be copied without another
    // check. A reply continues with a four-byte error and then its fields.
    std::memcpy(&op, reply.body_.data(), sizeof op);
    if (op != static_cast<std::uint16_t>(Op::kReply)) continue;  // not ours to answer
    reply.reader_.emplace(reply.body_.data() + sizeof op, reply.body_.size() - sizeof op);
    reply.error = reply.reader_->Get<std::uint32_t>();
    // A reply too short to hold its error code means the stream cannot be relied on, so the link
    // is given up.
    if (!reply.reader_->ok()) {
      MarkBroken();
      return false;
    }
    return true;
  }
}

bool ServerLink::Post(WireWriter& frame) {
  if (broken_ || !SendAll(frame.Finish(), nullptr, 0)) {
    MarkBroken();
    return false;
  }
  return true;
}

// Bytes gather in in_ until a frame is complete, and what is left over stays for the next call. On
// false, broken() tells a lost link from one where nothing has arrived yet.
bool ServerLink::ReadFrame(std::string& body, bool wait) {
  for (;;) {
    if (in_.size() >= sizeof(std::uint32_t)) {
      std::uint32_t length;
      std::memcpy(&length, in_.data(), sizeof length);
      if (length < sizeof(std::uint16_t) || length > server::kMaxFrame) {
        MarkBroken();
        return false;
      }
      // For a body of 6 bytes, in_ must hold 10: the body is copied from offset 4, then all 10
      // bytes are removed.
      if (in_.size() - sizeof length >= length) {
        body.assign(in_, sizeof length, length);
        in_.erase(0, sizeof length + length);
        return true;
      }
    }
    // Checked after the buffer, so frames received before the break can still be read.
    if (broken_) {
      MarkBroken();
      return false;
    }
    char buffer[16 * 1024];
    bool truncated = false;
    ssize_t got = server::ReceiveWithDescriptors(fd_, buffer, sizeof buffer,
                                                 wait ? 0 : MSG_DONTWAIT, descriptors_, truncated);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (got <= 0) {
      MarkBroken();
      return false;
    }
    in_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Shuts the socket down but does not close it: the owner may be blocked on the descriptor, and a
// closed number could be reused under it. The owner sets broken_ itself when its read or send
// fails.
void ServerLink::Break() { shutdown(fd_, SHUT_RDWR); }

std::uint64_t CurrentSession() { return g_session.load(); }

std::shared_ptr<DeviceSession> SessionMemory(std::uint64_t id) {
  ProcessLinkState& state = TheProcessLink();
  std::lock_guard lock(state.mutex);
  // The caller gets a shared reference, which keeps the object alive after the process link is
  // replaced.
  if (state.memory && state.memory->id() == id) return state.memory;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void ReportExitCode(DWORD code) {
  ProcessLinkState& state = TheProcessLink();
  std::lock_guard lock(state.mutex);
  if (!state.link || state.link->broken()) return;
  WireWriter notice(static_cast<std::uint16_t>(Op::kReportExit));
  notice.Put<std::uint32_t>(code);
  // A failed Post sets the last error, which must not change just because the exit code was
  // reported.
  const DWORD saved = GetLastError();
  state.link->Post(notice);
  SetLastError(saved);
}

void MarkDeviceProgram() { g_deviceProgram = true; }
bool IsDeviceProgram() { return g_deviceProgram.load(); }

ProcessLinkAccess AcquireProcessLink() {
  pthread_once(&g_forkOnce, RegisterForkHandler);
  ProcessLinkState& state = TheProcessLink();
  // The lock travels back in the result, also on failure. A thread that still holds it must not
  // call this, SessionMemory or ReportExitCode, as the mutex is not recursive.
  ProcessLinkAccess access{std::unique_lock(state.mutex)};
  const std::string& root = device::Root().native();
  if (root.empty()) {
    SetLastError(ERROR_NOT_READY);
    return access;
  }
  if (state.link) {
    const bool serverGone = state.link->broken() || HungUp(state.link->fd());
    if (serverGone || state.link->root() != root) {
      // Only a lost server ends the memory for its users; after a change of root this program just
      // drops its own reference.
      if (serverGone && state.memory) state.memory->MarkEnded();
      delete state.link;
      state.link = nullptr;
      state.memory.reset();
    }
  }
  if (!state.link) {
    DWORD error = 0;
    const std::uint64_t session = g_session.load() + 1;
    state.link =
        OpenLink(root, session, server::kProcessRole, &state.windowSlot, &state.memory, error);
    if (!state.link) {
      SetLastError(error);
      return access;
    }
    // Published only after the link is open, so a failed attempt leaves the current number as it
    // was.
    g_session = session;
  }
  access.link = state.link;
  access.windowSlot = state.windowSlot;
  return access;
}

ServerLink* ThreadLink() {
  ThreadState& state = CurrentThreadState();
  ServerLink* link = state.link;
  // No check for a hang-up here: a dead server shows when a call fails and marks the link broken,
  // and the next call then opens a new one.
  if (link && !link->broken() && link->session() == g_session.load() &&
      link->root() == device::Root().native()) {
    return link;
  }
  {
    // Another thread may be about to break this link, so the pointer is cleared under the mutex
    // before the object is deleted.
    std::lock_guard lock(state.mutex);
    state.link = nullptr;
  }
  delete link;
  std::string root;
  std::uint64_t session;
  {
    // This scope releases the process link before the thread link is opened, which may wait for a
    // server to start; root and session are copied out for that reason.
    auto access = AcquireProcessLink();
    if (!access.link) return nullptr;
    root = access.link->root();
    session = access.link->session();
  }
  DWORD error = 0;
  link = OpenLink(root, session, server::kThreadRole, nullptr, nullptr, error);
  if (!link) {
    SetLastError(error);
    return nullptr;
  }
  std::lock_guard lock(state.mutex);
  state.link = link;
  return link;
}

ServerLink* BlockingLink() {
  if (ThreadAbortRequested()) {
    SetLastError(ERROR_OPERATION_ABORTED);
    return nullptr;
  }
  ServerLink* link = ThreadLink();
  // TerminateThread breaks the link it finds; one that came while this link
  // was being opened is seen here.
  if (link && ThreadAbortRequested()) {
    SetLastError(ERROR_OPERATION_ABORTED);
    // The link stays in the thread's state, where CloseThreadLink finds it later.
    return nullptr;
  }
  return link;
}

bool CallServer(WireWriter& request, ServerReply& reply, const int* fds, int fdCount) {
  ServerLink* link = ThreadLink();
  return link && link->Call(request, reply, fds, fdCount);
}

bool CallServerChecked(WireWriter& request) {
  ServerReply reply;
  if (!CallServer(request, reply)) return false;
  // The call itself worked, so the server's refusal still has to be passed on as the last error.
  if (reply.error) {
    SetLastError(reply.error);
    return false;
  }
  return true;
}

void CloseThreadLink() {
  ThreadState* state = CurrentThreadStateIfAny();
  if (!state) return;
  ServerLink* link;
  {
    // Detached first, so that no other thread can find the link while the goodbye is sent and the
    // object deleted.
    std::lock_guard lock(state->mutex);
    link = state->link;
    state->link = nullptr;
  }
  if (!link) return;
  if (!link->broken()) {
    WireWriter goodbye(static_cast<std::uint16_t>(Op::kGoodbye));
    ServerReply reply;
    // The goodbye may fail and set an error; the thread's own last error is put back either way.
    const DWORD saved = GetLastError();
    link->Call(goodbye, reply);
    SetLastError(saved);
  }
  delete link;
}

}  // namespace ce::kernel
