// The device's programs: starting them, watching them end, ending them.
//
// Programs started through the server are its children: it knows their
// exit status and watches them through a pidfd. A program started some
// other way (from a shell, say) is adopted when its process link says
// hello, and counts as ended when that link closes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "ce/thread.h"
#include "ce/winerror.h"
#include "server/Server.h"

namespace ce::server {
namespace {

// A pidfd stands for one process, not for a number the kernel may hand out again. The result is -1
// on failure, and the callers then go by pid.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool PidfdKill(int pidfd) {
  return syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

// Returns 0 when the file cannot be read or parsed. For "42 (a) b) S 7 ..." the last ')' is the
// one before the state, so the scan reads 'S' and then 7.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  int ppid = 0;
  char state;
  std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid);
  return ppid;
}

std::uint32_t ThreadCount(pid_t pid) {
  std::error_code ec;
  std::uint32_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec)) {
    ++count;
  }
  // The process may end before or during the walk, leaving nothing to count, and 1 is then
  // reported.
  return count ? count : 1;
}

DWORD SpawnError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

// Records a program the server did not start. No pidfd is opened here; the end of such a program
// is settled in the last part of CleanupProcess, not from a child's exit status.
std::shared_ptr<Process> Server::AdoptProcess(pid_t pid) {
  auto process = std::make_shared<Process>();
  process->pid = pid;
  process->parent = ParentOf(pid);
  processes_[pid] = process;
  memory_.ListProgram(pid);
  return process;
}

void Server::WatchProcess(Process& process) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  // The upper half of the tag is 2 and the lower half is the descriptor, so descriptor 9 gives
  // 0x200000009. A pidfd turns readable when its process ends.
  ev.data.u64 = (std::uint64_t{2} << 32) | static_cast<std::uint32_t>(process.pidfd);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, process.pidfd, &ev);
}

bool Server::AnyDeviceProgramRunning(pid_t except) const {
  for (const auto& [pid, process] : processes_) {
    // With except 0 every running process counts. With a pid given, that process is passed over,
    // and so are those with an empty cePath, which HandleTerminateAll does not kill either.
    if (pid != except && process->running && (except == 0 || !process->cePath.empty())) {
      return true;
    }
  }
  return false;
}

void Server::OnProcessExit(int pidfd) {
  auto it = pidfds_.find(pidfd);
  if (it == pidfds_.end()) return;
  // This copy keeps the process alive while its entries are erased from both maps below.
  auto process = it->second;
  int status = 0;
  // This also reaps the child. A negative result means there is no status to read, as for a
  // process that is not the server's child.
  const pid_t reaped = waitpid(process->pid, &status, WNOHANG);
  if (reaped == 0) return;  // not ended yet
  epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd, nullptr);
  ::close(pidfd);
  pidfds_.erase(it);
  process->pidfd = -1;

  // A requested termination decides the code first, because the kill itself would show up only as
  // signal 9, that is 137.
  if (process->terminateCode) {
    process->exitCode = *process->terminateCode;
  } else if (reaped < 0) {
    process->exitCode = process->reportedExit.value_or(0);
  } else if (WIFEXITED(status)) {
    // The host keeps 8 bits; the program said which full code it meant.
    const auto low = static_cast<std::uint32_t>(WEXITSTATUS(status));
    // The reported code is believed only if its low 8 bits match what the host saw. A report of
    // 0x1234 with host status 0x34 gives 0x1234; with host status 1 the result is 1.
    process->exitCode = process->reportedExit && (*process->reportedExit & 0xff) == low
                            ? *process->reportedExit
                            : low;
  } else {
    process->exitCode = 128 + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  // This must come before the cleanup and the wake: CleanupProcess then skips its own ending part,
  // and waits see an ended process.
  process->running = false;
  auto own = processes_.find(process->pid);
  // Once a child is reaped its pid can be reused, so the entry is removed only if it still holds
  // this very process.
  if (own != processes_.end() && own->second == process) {
    processes_.erase(own);
    memory_.StrikeProgram(process->pid);
  }
  CleanupProcess(*process);
  Wake(*process);
  // The loop walks a copy because it erases answered waiters from the member. A waiter is answered
  // only while it is still parked and nothing it waits for is left running.
  const auto waiters = terminateAllWaiters_;
  for (Link* waiter : waiters) {
    if (waiter->pending && !AnyDeviceProgramRunning(waiter->pid)) {
      std::erase(terminateAllWaiters_, waiter);
      Unpark(*waiter);
      ReplyError(*waiter, 0);
    }
  }
}

// Gives back what a process held: handles, windows, unanswered sends, its window slot and its
// links. The flag is set before the work starts, so a call that comes back here meanwhile returns
// at once.
void Server::CleanupProcess(Process& process) {
  if (process.cleanedUp) return;
  process.cleanedUp = true;
  // The table is moved out first, so closing an entry cannot disturb the walk over it.
  auto handles = std::move(process.handles);
  process.handles.clear();
  for (auto& [handle, entry] : handles) CloseEntry(std::move(entry));
  RemoveWindowsOf(process.pid);
  const auto sends = std::move(process.deliveredSends);
  // These sends were delivered to the process but not answered, and their senders would otherwise
  // go on waiting for a reply that cannot come.
  for (std::uint64_t id : sends) FailSend(id, ERROR_INVALID_WINDOW_HANDLE);
  // Slot 0 means that the process has none.
  if (process.windowSlot) slotsInUse_[process.windowSlot] = false;

  // The links are gathered first because dropping one may change links_, which would upset a walk
  // over the map itself.
  std::vector<Link*> links;
  for (auto& [fd, link] : links_) {
    if (link->process.get() == &process) links.push_back(link.get());
  }
  for (Link* link : links) Drop(*link);

  // Only a process that is not a child gets here still running; a child is marked as ended in
  // OnProcessExit. There is no host status to consult, so the code is the one given on
  // termination, else the one reported, else 0.
  if (!process.child && process.running) {
    process.running = false;
    process.exitCode = process.terminateCode.value_or(process.reportedExit.value_or(0));
    auto own = processes_.find(process.pid);
    if (own != processes_.end() && own->second.get() == &process) {
      // The table entry may be the last owner of the process, and it is still needed after the
      // erase.
      auto keep = own->second;
      processes_.erase(own);
      memory_.StrikeProgram(keep->pid);
      Wake(*keep);
    }
    const auto waiters = terminateAllWaiters_;
    for (Link* waiter : waiters) {
      if (waiter->pending && !AnyDeviceProgramRunning(waiter->pid)) {
        std::erase(terminateAllWaiters_, waiter);
        Unpark(*waiter);
        ReplyError(*waiter, 0);
      }
    }
  }
}

// Works in stages: the whole frame is read and checked, then the image, then the program is
// started, recorded and answered for. A malformed frame throws Violation, which closes the link,
// while a program that cannot be started gets an error reply.
void Server::HandleSpawn(Link& link, WireReader& reader) {
  auto cePath = reader.GetText(kMaxNameUnits);
  auto hostPath = reader.GetBytes(kMaxHostPath);
  auto commandLine = reader.GetText(kMaxTextUnits);
  auto folder = reader.GetBytes(kMaxHostPath);
  const auto count = reader.Get<std::uint32_t>();
  if (!reader.ok() || count > kMaxEnvironmentCount) throw Violation("bad spawn");
  std::vector<std::string> environment;
  std::size_t total = 0;
  bool haveServer = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = reader.GetBytes(kMaxEnvironment);
    total += entry.size();
    // The limit holds for each entry and also for all of them together. A zero byte is refused
    // because the entries are passed on as C strings and would be cut short there.
    if (!reader.ok() || total > kMaxEnvironment || entry.find('=') == std::string::npos ||
        entry.find('\0') != std::string::npos) {
      throw Violation("bad spawn environment");
    }
    if (entry.starts_with("CE_SERVER_EXE=")) haveServer = true;
    environment.push_back(std::move(entry));
  }
  // The three descriptors become the program's standard input, output and error, in that order.
  if (!reader.Complete() || link.fds.size() != 3 || hostPath.find('\0') != std::string::npos ||
      folder.find('\0') != std::string::npos) {
    throw Violation("bad spawn");
  }
  const std::vector<int> stdio = std::move(link.fds);
  link.fds.clear();
  // Closes the server's copies on every way out, after a failure as well as after a start. The
  // link's own list is emptied above, so they have a single owner.
  struct Closer {
    const std::vector<int>& fds;
    ~Closer() {
      for (int fd : fds) ::close(fd);
    }
  } closer{stdio};

  // Only the device's own files run: the image must lie under <root>/fs.
  std::error_code ec;
  // Links and ".." are resolved before the comparison, so a link inside the device's files is
  // judged by the place it leads to.
  const auto image = std::filesystem::canonical(hostPath, ec);
  if (ec) {
    ReplyError(link, ERROR_FILE_NOT_FOUND);
    return;
  }
  const auto relative = image.lexically_relative(fsRoot_);
  // With a root of /d/fs, the image /d/fs/a/b.exe gives "a/b.exe" and goes on, while /d/x gives
  // "../x" and is refused. The root itself gives "." and fails the regular file check below.
  if (fsRoot_.empty() || relative.empty() || *relative.begin() == "..") {
    ReplyError(link, ERROR_ACCESS_DENIED);
    return;
  }
  if (!std::filesystem::is_regular_file(image, ec)) {
    ReplyError(link, ERROR_BAD_EXE_FORMAT);
    return;
  }
  if (::access(image.c_str(), X_OK) != 0) {
    // The device runs any file it is asked to; a program the device wrote
    // itself (a downloaded update, say) has no execute bit on the host yet.
    std::filesystem::permissions(image,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    if (ec || ::access(image.c_str(), X_OK) != 0) {
      ReplyError(link, ERROR_BAD_EXE_FORMAT);
      return;
    }
  }
  if (!haveServer) {
    std::error_code ignored;
    environment.push_back("CE_SERVER_EXE=" +
                          std::filesystem::read_symlink("/proc/self/exe", ignored).string());
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) posix_spawn_file_actions_adddup2(&actions, stdio[i], i);
  // A folder that does not exist is left out, so the program starts in the server's current
  // directory instead of failing to start.
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Blocked and ignored signals are inherited across exec, so the program would otherwise start
  // with the server's settings. SIGKILL and SIGSTOP cannot be changed and are left out.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = image.string();
  // The argument list holds only the image path; the command line is kept in the process record
  // below. Both pointer lists point into strings owned here, which must not change until
  // posix_spawn returns.
  std::vector<char*> argv{program.data(), nullptr};
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    ReplyError(link, SpawnError(error));
    return;
  }

  auto process = std::make_shared<Process>();
  process->pid = pid;
  // The parent is the program that asked, although on the host the new process is a child of the
  // server.
  process->parent = link.pid;
  process->child = true;
  process->cePath = std::move(cePath);
  process->commandLine = std::move(commandLine);
  process->pidfd = PidfdOpen(pid);
  processes_[pid] = process;
  memory_.ListProgram(pid);
  if (process->pidfd >= 0) {
    // OnProcessExit finds the process through this map. If the program has already ended, its
    // pidfd is readable as soon as it is watched.
    pidfds_[process->pidfd] = process;
    WatchProcess(*process);
  }
  const std::uint32_t processHandle = AddHandle(*link.process, process, 0);
  // Both handles refer to the same process object, so a wait on either ends with the process. A
  // zero from AddHandle means no handle was given, and the second is then not tried.
  const std::uint32_t threadHandle = processHandle ? AddHandle(*link.process, process, 0) : 0;
  auto w = ReplyWriter(0);
  w.Put<std::uint32_t>(static_cast<std::uint32_t>(pid));
  w.Put(processHandle);
  w.Put(threadHandle);
  Reply(link, w);
}

void Server::HandleOpenProcess(Link& link, WireReader& reader) {
  const auto pid = static_cast<pid_t>(reader.Get<std::uint32_t>());
  if (!reader.Complete()) throw Violation("bad open process");
  // Closed links are dealt with first, so that a program which ends with its link is not found as
  // running. This link may be among them, hence the check that follows.
  ReapHangups();
  if (link.dead) return;
  auto it = processes_.find(pid);
  if (it == processes_.end() || !it->second->running || it->second->cePath.empty()) {
    ReplyError(link, ERROR_INVALID_PARAMETER);
    return;
  }
  const std::uint32_t handle = AddHandle(*link.process, it->second, 0);
  // The handle field is sent on failure too, as 0, so the reply has the same layout either way.
  auto w = ReplyWriter(handle ? 0 : ERROR_TOO_MANY_OPEN_FILES);
  w.Put(handle);
  Reply(link, w);
}

void Server::HandleTerminateProcess(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  const auto code = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad terminate");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kProcess) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  // This takes a share in the process, which then no longer depends on the handle entry.
  auto process = std::static_pointer_cast<Process>(entry->object);
  if (!process->running || process->cePath.empty()) {
    ReplyError(link, ERROR_ACCESS_DENIED);
    return;
  }
  // The first request fixes the exit code and later ones do not change it. It is set before the
  // kill so that it is in place when the end is noticed.
  if (!process->terminateCode) process->terminateCode = code;
  const bool killed =
      process->pidfd >= 0 ? PidfdKill(process->pidfd) : ::kill(process->pid, SIGKILL) == 0;
  if (!killed) {
    ReplyError(link, ERROR_ACCESS_DENIED);
    return;
  }
  // Answered once the program is gone, so the caller sees it gone.
  Pending pending;
  pending.kind = PendingKind::kTerminate;
  pending.object = process;
  // The kill only sends the signal. The link stays parked until the end of the process is handled
  // and Wake is called on it.
  Park(link, std::move(pending), INFINITE);
}

void Server::HandleExitCodeProcess(Link& link, WireReader& reader) {
  const auto handle = reader.Get<std::uint32_t>();
  if (!reader.Complete()) throw Violation("bad exit code request");
  HandleEntry* entry = FindHandle(link, handle);
  if (!entry || entry->object->kind != ObjectKind::kProcess) {
    ReplyError(link, ERROR_INVALID_HANDLE);
    return;
  }
  const auto& process = static_cast<const Process&>(*entry->object);
  auto w = ReplyWriter(0);
  // STILL_ACTIVE is 259, so a program that ends with code 259 looks the same to the caller as one
  // that is running.
  w.Put<std::uint32_t>(process.running ? STILL_ACTIVE : process.exitCode);
  Reply(link, w);
}

void Server::HandleListProcesses(Link& link) {
  ReapHangups();
  if (link.dead) return;
  std::vector<const Process*> listed;
  for (const auto& [pid, process] : processes_) {
    if (process->running && !process->cePath.empty()) listed.push_back(process.get());
  }
  // The table has no order of its own, and sorting by pid makes the list the same from one call to
  // the next. The pointers stay valid because processes_ is not changed before the reply is
  // written.
  std::sort(listed.begin(), listed.end(),
            [](const Process* a, const Process* b) { return a->pid < b->pid; });
  auto w = ReplyWriter(0);
  w.Put(static_cast<std::uint32_t>(listed.size()));
  for (const Process* process : listed) {
    w.Put(static_cast<std::uint32_t>(process->pid));
    w.Put(static_cast<std::uint32_t>(process->parent));
    w.Put(ThreadCount(process->pid));
    w.PutText(process->cePath);
    w.PutText(process->commandLine);
  }
  Reply(link, w);
}

void Server::HandleTerminateAll(Link& link) {
  // The calling program and processes with an empty cePath are spared. Killing removes nothing
  // from the table here, as the ends are handled later from the event loop, so the walk is not
  // disturbed.
  for (const auto& [pid, process] : processes_) {
    if (pid == link.pid || !process->running || process->cePath.empty()) continue;
    // A code already set by an earlier termination stays.
    if (!process->terminateCode) process->terminateCode = 0;
    if (process->pidfd >= 0) {
      PidfdKill(process->pidfd);
    } else {
      ::kill(process->pid, SIGKILL);
    }
  }
  if (!AnyDeviceProgramRunning(link.pid)) {
    ReplyError(link, 0);
    return;
  }
  Pending pending;
  // No object is set, since the request waits for many processes and not for one. It is answered
  // through terminateAllWaiters_, which is gone through whenever a process ends.
  pending.kind = PendingKind::kTerminate;
  Park(link, std::move(pending), INFINITE);
  terminateAllWaiters_.push_back(&link);
}

}  // namespace ce::server
