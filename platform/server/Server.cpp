/*
 * Runs the device server as one epoll loop over the listening socket, the programs' links and the
 * pidfds of processes. Bytes from a link pass through OnReadable and ParseFrames to Dispatch,
 * which picks the handler; answers leave through Send, and what the socket will not take waits for
 * OnWritable. A request that cannot be answered yet is parked and later settled by Wake, a timer
 * or the end of its link. Drop marks a link dead and sets it aside; Bury closes and frees it later
 * in the round, so references further up the stack stay valid.
 */
#include "server/Server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ce/types.h"
#include "ce/winerror.h"

namespace ce::server {
namespace {

constexpr std::uint64_t kTagListen = 0;
constexpr std::uint64_t kTagLink = 1;
constexpr std::uint64_t kTagPidfd = 2;
constexpr std::size_t kMaxLinks = 4096;
constexpr std::size_t kMaxPendingOutput = 4 * 1024 * 1024;
constexpr std::size_t kMaxDescriptorsPerLink = 3;

// Packs tag and descriptor into epoll's 64 bits: tag 2 with descriptor 7 is 0x200000007. The cast
// to 32 bits keeps a sign from spreading into the tag.
std::uint64_t EventData(std::uint64_t tag, int fd) {
  return (tag << 32) | static_cast<std::uint32_t>(fd);
}

// Sends bytes without blocking; descriptors waiting in `fds` go with the
// first of them.
ssize_t SendBytes(int socket, const char* data, std::size_t size, std::vector<int>& fds) {
  iovec iov{const_cast<char*>(data), size};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  char control[CMSG_SPACE(sizeof(int) * 4)] = {};
  if (!fds.empty() && fds.size() <= 4) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
  // server.
  const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  // Kept when nothing was sent, so that the retry still carries the descriptors; cleared after the
  // first bytes, or they would be sent twice.
  if (sent > 0) fds.clear();
  return sent;
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {
  std::error_code ec;
  // weakly_canonical accepts a path that does not exist yet, and with ec a failure gives an empty
  // path instead of an exception.
  fsRoot_ = std::filesystem::weakly_canonical(options_.root / "fs", ec);
  LoadLaunches();
}

Server::~Server() {
  for (auto& [fd, link] : links_) ::close(fd);
  for (auto& [fd, process] : pidfds_) ::close(fd);
  if (epoll_ >= 0) ::close(epoll_);
}

int Server::Run(int listenFd, const std::filesystem::path& socketPath) {
  listen_ = listenFd;
  if (!memory_.Create()) {
    std::fprintf(stderr, "ceserver: cannot make the device's shared memory\n");
    return 1;
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return 1;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = EventData(kTagListen, listen_);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_, &ev);

  struct stat socketStat {};
  ::stat(socketPath.c_str(), &socketStat);

  Clock::time_point idleSince = Clock::now();
  // Idle from the start, so a server that no client ever reaches also ends after idleMilliseconds.
  bool idle = true;
  epoll_event events[64];
  for (;;) {
    int timeout = owedFlush_.Timeout(NextTimeout());
    if (idle) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(
              idleSince + std::chrono::milliseconds(options_.idleMilliseconds) - Clock::now())
              .count();
      // The cast drops the fraction of a millisecond; one more keeps the loop from waking just
      // short of the limit.
      left = std::max<long long>(left, 0) + 1;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    int n = epoll_wait(epoll_, events, 64, timeout);
    if (n < 0 && errno != EINTR) return 1;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64 >> 32;
      const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
      if (tag == kTagListen) {
        Accept();
      } else if (tag == kTagPidfd) {
        OnProcessExit(fd);
      } else {
        auto it = links_.find(fd);
        // An earlier event of this batch may have dropped the link. Its descriptor stays open
        // until Bury, so the number cannot belong to a new link yet.
        if (it == links_.end()) continue;
        Link& link = *it->second;
        // Output goes first, then input, then the hangup, so that bytes that came together with
        // the hangup are still read. The handlers may drop the link, hence the checks between
        // them.
        if (events[i].events & EPOLLOUT) OnWritable(link);
        if (link.dead) continue;
        if (events[i].events & EPOLLIN) OnReadable(link);
        if (link.dead) continue;
        if (events[i].events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) OnHangup(link);
      }
    }
    FireTimers();
    // After the timers, which may drop links too, and once no Link reference from this round is in
    // use.
    Bury();
    owedFlush_.Poll();

    const bool nowIdle = links_.empty() && !AnyDeviceProgramRunning(0);
    if (nowIdle && !idle) idleSince = Clock::now();
    idle = nowIdle;
    if (idle && Clock::now() - idleSince >= std::chrono::milliseconds(options_.idleMilliseconds)) {
      // A client may be in the backlog already: serve it rather than leave.
      Accept();
      if (!links_.empty()) {
        idle = false;
        continue;
      }
      struct stat now {};
      // The path is removed only if it still names the socket seen at the start; another server
      // may have put its own there.
      if (::stat(socketPath.c_str(), &now) == 0 && now.st_ino == socketStat.st_ino &&
          now.st_dev == socketStat.st_dev) {
        ::unlink(socketPath.c_str());
      }
      ::close(listen_);
      listen_ = -1;
      owedFlush_.Finish();
      return 0;
    }
  }
}

// Takes connections until accept4 fails, so the listening socket must be non-blocking. A peer of
// another user, or one beyond kMaxLinks, is closed before it is counted.
void Server::Accept() {
  for (;;) {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (links_.size() >= kMaxLinks || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != getuid()) {
      ::close(fd);
      continue;
    }
    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->pid = cred.pid;
    // Refused links are counted as well, since Drop subtracts one for each link. With 256 open,
    // the next one of that process is refused.
    if (++linksPerProcess_[cred.pid] > kMaxLinksPerProcess) {
      link->refusal = ERROR_TOO_MANY_OPEN_FILES;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = EventData(kTagLink, fd);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    // The link is put in links_ before Refuse, because a failed send there ends in Drop, which
    // moves ownership out of links_.
    Link& added = *links_.emplace(fd, std::move(link)).first->second;
    if (added.refusal) Refuse(added);
  }
}

// A program past its share of links is told so as each further link
// arrives, before it has sent anything (the answer is there when it says
// hello), and nothing it sends is kept: the link closes once its first
// bytes come, or when a frame's time has passed.
void Server::Refuse(Link& link) {
  std::fprintf(stderr, "ceserver: pid %d is past its share of links\n", link.pid);
  ReplyError(link, link.refusal);
  // The reply may already have dropped the link; a deadline set after that would outlive it.
  if (!link.dead) {
    link.frameDeadline = frameDeadlines_.emplace(
        Clock::now() + std::chrono::milliseconds(options_.frameMilliseconds), &link);
  }
}

void Server::OnReadable(Link& link) {
  char buffer[64 * 1024];
  if (link.refusal) {
    (void)!::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    Drop(link);
    return;
  }
  for (;;) {
    bool truncated = false;
    ssize_t got =
        ReceiveWithDescriptors(link.fd, buffer, sizeof buffer, MSG_DONTWAIT, link.fds, truncated);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      OnHangup(link);
      return;
    }
    if (got == 0) {
      OnHangup(link);
      return;
    }
    if (link.fds.size() > kMaxDescriptorsPerLink || truncated) {
      std::fprintf(stderr, "ceserver: pid %d sent too many descriptors\n", link.pid);
      Drop(link);
      return;
    }
    link.in.append(buffer, static_cast<std::size_t>(got));
    ParseFrames(link, false);
    // One read per wake: epoll reports the link again while more waits,
    // and a request-and-answer link rarely has more.
    return;
  }
}

void Server::OnWritable(Link& link) {
  while (!link.out.empty()) {
    ssize_t sent = SendBytes(link.fd, link.out.data(), link.out.size(), link.outFds);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // Returning here leaves EPOLLOUT set, so the loop comes back for the rest when the socket
      // has room.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      Drop(link);
      return;
    }
    link.out.erase(0, static_cast<std::size_t>(sent));
  }
  // With nothing left to send, EPOLLOUT must go: a writable socket would otherwise wake the loop
  // without pause.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.u64 = EventData(kTagLink, link.fd);
  epoll_ctl(epoll_, EPOLL_CTL_MOD, link.fd, &ev);
}

void Server::OnHangup(Link& link) {
  if (link.dead) return;
  // A program's last notices (its exit code, a reply) may still be unread.
  if (link.processRole) {
    char buffer[16 * 1024];
    for (;;) {
      ssize_t got = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) break;
      link.in.append(buffer, static_cast<std::size_t>(got));
      if (link.in.size() > 4 * kMaxFrame) break;
    }
    ParseFrames(link, true);
  }
  Drop(link);
}

// Takes complete frames off the front of link.in and leaves a partial one for the next read. With
// oneWayOnly, used once the peer has hung up, requests are skipped and only notices are handled.
void Server::ParseFrames(Link& link, bool oneWayOnly) {
  std::size_t offset = 0;
  bool frameEnded = false;
  while (!link.dead && link.in.size() - offset >= sizeof(std::uint32_t)) {
    std::uint32_t length;
    std::memcpy(&length, link.in.data() + offset, sizeof length);
    // The length counts the operation and its fields but not itself: an exit report has length 2 +
    // 4 = 6 and moves offset on by 10.
    if (length < sizeof(std::uint16_t) || length > kMaxFrame) {
      std::fprintf(stderr, "ceserver: pid %d sent a frame of %u bytes\n", link.pid, length);
      Drop(link);
      return;
    }
    if (link.in.size() - offset - sizeof length < length) break;
    frameEnded = true;
    const char* body = link.in.data() + offset + sizeof length;
    offset += sizeof length + length;
    std::uint16_t op;
    std::memcpy(&op, body, sizeof op);
    WireReader reader(body + sizeof op, length - sizeof op);
    const auto kind = static_cast<Op>(op);
    if (oneWayOnly && kind != Op::kReportExit && kind != Op::kWinReply) continue;
    try {
      Dispatch(link, kind, reader);
    } catch (const Violation& v) {
      std::fprintf(stderr, "ceserver: pid %d: %s\n", link.pid, v.what());
      Drop(link);
      return;
    }
  }
  link.in.erase(0, offset);
  if (!link.dead) ArmFrameDeadline(link, frameEnded);
}

// A frame that has begun must end within its time: a link that holds one
// back (a program stopped half-way, or one that sends a length and waits)
// would otherwise keep its buffer for ever.
void Server::ArmFrameDeadline(Link& link, bool frameEnded) {
  // A finished frame restarts the clock for the bytes after it. Without one, a running deadline
  // stays, so a sender that trickles single bytes gains no time.
  if (frameEnded || link.in.empty()) DisarmFrameDeadline(link);
  if (link.in.empty() || link.frameDeadline) return;
  link.frameDeadline = frameDeadlines_.emplace(
      Clock::now() + std::chrono::milliseconds(options_.frameMilliseconds), &link);
}

void Server::DisarmFrameDeadline(Link& link) {
  if (!link.frameDeadline) return;
  frameDeadlines_.erase(*link.frameDeadline);
  link.frameDeadline.reset();
}

// Checks the link's state before the operation: hello first, then only notices on a process link,
// and one request at a time on a thread link. A breach is thrown as Violation, and ParseFrames
// drops the link for it.
void Server::Dispatch(Link& link, Op op, WireReader& reader) {
  if (!link.greeted) {
    if (op != Op::kHello) throw Violation("first frame is not a hello");
    HandleHello(link, reader);
    return;
  }
  if (link.processRole) {
    switch (op) {
      case Op::kReportExit: {
        const auto code = reader.Get<std::uint32_t>();
        if (!reader.Complete()) throw Violation("bad exit report");
        link.process->reportedExit = code;
        return;
      }
      case Op::kWinReply:
        HandleWinReply(link, reader);
        return;
      default:
        throw Violation("request on a process link");
    }
  }
  if (link.pending) throw Violation("second request while one waits");
  switch (op) {
    case Op::kGoodbye:
      if (!reader.Complete()) throw Violation("bad goodbye");
      // The answer goes before Drop, which makes a last try to send what is still queued and after
      // which Send does nothing.
      ReplyError(link, 0);
      Drop(link);
      return;
    case Op::kCreateMutex:
    case Op::kCreateSemaphore:
    case Op::kCreateEvent:
      HandleCreate(link, op, reader);
      return;
    case Op::kWait:
      HandleWait(link, reader);
      return;
    case Op::kCloseHandle:
      HandleCloseHandle(link, reader);
      return;
    case Op::kCreateQueue:
      HandleCreateQueue(link, reader);
      return;
    case Op::kGrowQueue:
      HandleGrowQueue(link, reader);
      return;
    case Op::kQueueInfo:
      HandleQueueInfo(link, reader);
      return;
    case Op::kSpawn:
      HandleSpawn(link, reader);
      return;
    case Op::kOpenProcess:
      HandleOpenProcess(link, reader);
      return;
    case Op::kTerminateProcess:
      HandleTerminateProcess(link, reader);
      return;
    case Op::kExitCodeProcess:
      HandleExitCodeProcess(link, reader);
      return;
    case Op::kListProcesses:
      if (!reader.Complete()) throw Violation("bad process list request");
      HandleListProcesses(link);
      return;
    case Op::kTerminateAll:
      if (!reader.Complete()) throw Violation("bad terminate-all request");
      HandleTerminateAll(link);
      return;
    case Op::kRunAtTime:
      HandleRunAtTime(link, reader);
      return;
    case Op::kRunAtEvent:
      HandleRunAtEvent(link, reader);
      return;
    case Op::kListLaunches:
      if (!reader.Complete()) throw Violation("bad launch list request");
      HandleListLaunches(link);
      return;
    case Op::kWinRegister:
    case Op::kWinUpdate:
      HandleWinRegister(link, op, reader);
      return;
    case Op::kWinUnregister:
      HandleWinUnregister(link, reader);
      return;
    case Op::kWinRaise:
      HandleWinRaise(link, reader);
      return;
    case Op::kWinFind:
      HandleWinFind(link, reader);
      return;
    case Op::kWinList:
      if (!reader.Complete()) throw Violation("bad window list request");
      HandleWinList(link);
      return;
    case Op::kWinSetForeground:
      HandleWinSetForeground(link, reader);
      return;
    case Op::kWinGetForeground: {
      if (!reader.Complete()) throw Violation("bad foreground request");
      auto w = ReplyWriter(0);
      w.Put<std::uint32_t>(foreground_);
      Reply(link, w);
      return;
    }
    case Op::kWinSend:
    case Op::kWinPost:
      HandleWinSend(link, op, reader);
      return;
    default:
      throw Violation("unknown operation " + std::to_string(static_cast<int>(op)));
  }
}

// Binds a link to its process by the pid the kernel reported at accept, not by anything in the
// frame. A process link may adopt a process the server does not know; a thread link must find one.
void Server::HandleHello(Link& link, WireReader& reader) {
  const auto role = reader.Get<std::uint8_t>();
  const auto threadId = reader.Get<std::uint32_t>();
  auto cePath = reader.GetText(kMaxNameUnits);
  auto commandLine = reader.GetText(kMaxTextUnits);
  if (!reader.Complete() || role > kProcessRole || threadId == 0) throw Violation("bad hello");
  link.greeted = true;
  link.threadId = threadId;
  link.processRole = role == kProcessRole;

  auto it = processes_.find(link.pid);
  std::shared_ptr<Process> process;
  // An entry already cleaned up counts as absent, so it is not revived.
  if (it != processes_.end() && !it->second->cleanedUp) {
    process = it->second;
  } else if (link.processRole) {
    process = AdoptProcess(link.pid);
  }
  if (!process) throw Violation("thread link before its process link");
  link.process = process;
  if (link.processRole) {
    // Thrown before process->link is changed. Drop cleans up a process only for the link recorded
    // there, so the first process link and its process are untouched.
    if (process->link) throw Violation("second process link");
    process->link = &link;
    if (process->cePath.empty()) process->cePath = std::move(cePath);
    if (process->commandLine.empty()) process->commandLine = std::move(commandLine);
    if (!process->windowSlot) process->windowSlot = AllocateWindowSlot();
  }
  auto w = ReplyWriter(0);
  w.Put<std::uint8_t>(process->windowSlot);
  if (!link.processRole) {
    Reply(link, w);
    return;
  }
  w.Put<std::uint64_t>(kDeviceMemoryBytes);
  Send(link, w.Finish(), {memory_.fd(), memory_.markFd()});
}

// Ends a link: takes it out of the timers, waiter lists and blocked sends that point to it, and
// cleans up its process if it was the process link. The Link and its descriptor stay until Bury.
void Server::Drop(Link& link) {
  if (link.dead) return;
  // Set first, so that a nested Drop returns at once and Send ignores the link.
  link.dead = true;
  DisarmFrameDeadline(link);
  if (auto count = linksPerProcess_.find(link.pid);
      count != linksPerProcess_.end() && --count->second == 0) {
    linksPerProcess_.erase(count);
  }
  Unpark(link);
  std::erase(terminateAllWaiters_, &link);
  for (auto it = sends_.begin(); it != sends_.end();) {
    it = it->second.sender == &link ? sends_.erase(it) : std::next(it);
  }
  auto process = link.process;
  if (process && process->link == &link) {
    process->link = nullptr;
    CleanupProcess(*process);
  }
  // The last answer (a goodbye's) goes out before the link closes.
  if (!link.out.empty())
    ::send(link.fd, link.out.data(), link.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, link.fd, nullptr);
  auto it = links_.find(link.fd);
  if (it != links_.end()) {
    // Moving the pointer keeps the Link's address, so callers can still test link.dead.
    graveyard_.push_back(std::move(it->second));
    links_.erase(it);
  }
}

void Server::Bury() {
  for (auto& link : graveyard_) {
    for (int fd : link->fds) ::close(fd);
    ::close(link->fd);
  }
  graveyard_.clear();
}

// Deaths the loop has not got to yet are settled before an answer that
// depends on other programs: a queue's readers and writers, whether a named
// object still exists, whether a process runs. A program killed a moment
// ago must not look alive.
void Server::ReapHangups() {
  epoll_event events[64];
  // A zero timeout only collects what is ready. Epoll is level-triggered here, so events passed
  // over are reported again to Run.
  int n = epoll_wait(epoll_, events, 64, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t tag = events[i].data.u64 >> 32;
    const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
    if (tag == kTagPidfd) {
      OnProcessExit(fd);
    } else if (tag == kTagLink && (events[i].events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR))) {
      auto it = links_.find(fd);
      if (it != links_.end()) OnHangup(*it->second);
    }
  }
}

void Server::Send(Link& link, const std::string& frame, std::initializer_list<int> fds) {
  if (link.dead) return;
  link.outFds.insert(link.outFds.end(), fds.begin(), fds.end());
  std::size_t offset = 0;
  // Sends at once only when nothing is queued, or this frame would overtake earlier ones. If 60 of
  // 100 bytes are taken, offset is 60 and the last 40 are queued.
  if (link.out.empty()) {
    while (offset < frame.size()) {
      ssize_t sent = SendBytes(link.fd, frame.data() + offset, frame.size() - offset, link.outFds);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        Drop(link);
        return;
      }
      offset += static_cast<std::size_t>(sent);
    }
    if (offset == frame.size()) return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLOUT;
    ev.data.u64 = EventData(kTagLink, link.fd);
    epoll_ctl(epoll_, EPOLL_CTL_MOD, link.fd, &ev);
  }
  link.out.append(frame, offset);
  // A peer that stops reading is cut off here, so that its answers cannot pile up in the server's
  // memory.
  if (link.out.size() > kMaxPendingOutput) {
    std::fprintf(stderr, "ceserver: pid %d does not read its link\n", link.pid);
    Drop(link);
  }
}

WireWriter Server::ReplyWriter(std::uint32_t error) {
  WireWriter w(static_cast<std::uint16_t>(Op::kReply));
  w.Put(error);
  return w;
}

void Server::ReplyError(Link& link, std::uint32_t error) {
  auto w = ReplyWriter(error);
  Reply(link, w);
}

// Puts a request aside until Wake, its timer or Drop settles it. Waiters join at the back, which
// keeps arrival order. INFINITE gets no timer, and timed records whether the iterator may be used.
void Server::Park(Link& link, Pending pending, std::uint32_t milliseconds) {
  link.pending = std::move(pending);
  if (link.pending->object) link.pending->object->waiters.push_back(&link);
  if (milliseconds != INFINITE) {
    link.pending->timed = true;
    link.pending->timer =
        timers_.emplace(Clock::now() + std::chrono::milliseconds(milliseconds), &link);
  }
}

// Undoes Park and removes a blocked send. It runs before a reply goes out, since a failed reply
// drops the link and comes back here, where it then finds nothing pending.
void Server::Unpark(Link& link) {
  if (!link.pending) return;
  if (link.pending->timed) timers_.erase(link.pending->timer);
  if (link.pending->object) std::erase(link.pending->object->waiters, &link);
  if (link.pending->kind == PendingKind::kSend) sends_.erase(link.pending->sendId);
  link.pending.reset();
}

int Server::NextTimeout() {
  std::optional<Clock::time_point> next;
  if (!timers_.empty()) next = timers_.begin()->first;
  if (!frameDeadlines_.empty() && (!next || frameDeadlines_.begin()->first < *next)) {
    next = frameDeadlines_.begin()->first;
  }
  if (!next) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
  // One is added because the cast rounds down: 2.7 ms left gives 3. The cap of an hour keeps the
  // value within an int; a longer wait just goes round the loop again.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 60 * 1000));
}

void Server::FireTimers() {
  // Reads the front anew each time, because TimeOut can remove other entries. The loop advances
  // since TimeOut takes its own entry out through Unpark.
  while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
    Link* link = timers_.begin()->second;
    TimeOut(*link);
  }
  while (!frameDeadlines_.empty() && frameDeadlines_.begin()->first <= Clock::now()) {
    Link* link = frameDeadlines_.begin()->second;
    // A refused link has no unfinished frame to report; its deadline is just the time to close it.
    if (!link->refusal) {
      std::fprintf(stderr, "ceserver: pid %d left a frame unfinished\n", link->pid);
    }
    Drop(*link);
  }
}

// A waiter whose time is up gets one more chance after deaths are settled.
void Server::TimeOut(Link& link) {
  if (link.pending && link.pending->kind != PendingKind::kSend) {
    ReapHangups();
    // Settling deaths may have answered this request or dropped the link.
    if (!link.pending) return;
    if (TryComplete(link)) return;
  }
  if (!link.pending) return;
  const PendingKind kind = link.pending->kind;
  Unpark(link);
  if (kind == PendingKind::kWait) {
    // A wait that times out is a successful call with WAIT_TIMEOUT as its result; other requests
    // get ERROR_TIMEOUT as the error.
    auto w = ReplyWriter(0);
    w.Put<std::uint32_t>(WAIT_TIMEOUT);
    Reply(link, w);
  } else {
    ReplyError(link, ERROR_TIMEOUT);
  }
}

// Answers a parked request if its condition now holds and returns whether it did. The link must
// have a pending request.
bool Server::TryComplete(Link& link) {
  Pending& pending = *link.pending;
  switch (pending.kind) {
    case PendingKind::kWait: {
      const std::uint32_t result = TryAcquire(pending.object);
      if (result == WAIT_TIMEOUT) return false;
      Unpark(link);
      auto w = ReplyWriter(0);
      w.Put<std::uint32_t>(result);
      Reply(link, w);
      return true;
    }
    case PendingKind::kTerminate: {
      if (!pending.object) return false;  // ending every program: settled on each end
      auto process = std::static_pointer_cast<Process>(pending.object);
      if (process->running) return false;
      Unpark(link);
      ReplyError(link, 0);
      return true;
    }
    case PendingKind::kSend:
      return false;
  }
  return false;
}

void Server::Wake(Object& object) {
  bool progress = true;
  while (progress && !object.waiters.empty()) {
    progress = false;
    // Completing a waiter changes the list; walk a copy in arrival order.
    const std::vector<Link*> waiters(object.waiters.begin(), object.waiters.end());
    for (Link* waiter : waiters) {
      // An earlier completion may have changed this waiter. Its Link is still there even if it was
      // dropped, as Bury comes later.
      if (!waiter->pending || waiter->pending->object.get() != &object) continue;
      if (TryComplete(*waiter)) progress = true;
    }
  }
}

// Returns 0, which is no valid handle, when the table is full. Handles start at 4 and go up by 4.
// One with both rights counts as a reader and as a writer.
std::uint32_t Server::AddHandle(Process& process, std::shared_ptr<Object> object,
                                std::uint8_t access) {
  if (process.handles.size() >= kMaxHandlesPerProcess) return 0;
  const std::uint32_t handle = process.nextHandle;
  process.nextHandle += 4;
  if (process.nextHandle == 0) process.nextHandle = 4;
  ++object->handles;
  if (object->kind == ObjectKind::kQueue) {
    auto& queue = static_cast<Queue&>(*object);
    if (access & kAccessRead) ++queue.readers;
    if (access & kAccessWrite) ++queue.writers;
    PublishQueueEnds(queue);
  }
  process.handles.emplace(handle, HandleEntry{std::move(object), access});
  return handle;
}

// Null for an unknown handle. The pointer holds until that entry is erased; other changes to the
// map leave it valid.
HandleEntry* Server::FindHandle(Link& link, std::uint32_t handle) {
  auto& table = link.process->handles;
  auto it = table.find(handle);
  return it == table.end() ? nullptr : &it->second;
}

// Mutexes, semaphores, events and queues have separate names, so a mutex and an event may share
// one. The default would take processes too, but CloseEntry asks only for named objects.
std::map<std::u16string, std::weak_ptr<Object>>& Server::Namespace(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kMutex:
      return mutexes_;
    case ObjectKind::kSemaphore:
      return semaphores_;
    case ObjectKind::kEvent:
      return events_;
    default:
      return queues_;
  }
}

// Takes the entry by value so that its reference keeps the object alive to the end. Removing it
// from the process's table is the caller's part.
void Server::CloseEntry(HandleEntry entry) {
  Object& object = *entry.object;
  --object.handles;
  if (object.kind == ObjectKind::kQueue) {
    auto& queue = static_cast<Queue&>(object);
    if (entry.access & kAccessRead) --queue.readers;
    if (entry.access & kAccessWrite) --queue.writers;
    // Nobody can read what is left once the last handle closes.
    if (object.handles == 0) {
      ReleaseQueueMemory(queue);
    } else {
      PublishQueueEnds(queue);
    }
  }
  // A request still waiting can keep the Object alive after this, so slot 0 records that it no
  // longer has one.
  if (object.handles == 0 && object.slot != 0) {
    memory_.FreeSlot(object.slot);
    object.slot = 0;
  }
  if (object.handles == 0 && object.named) {
    auto& names = Namespace(object.kind);
    auto it = names.find(object.name);
    // Erased only if the name still leads to this object and not to a later one.
    if (it != names.end() && it->second.lock().get() == &object) names.erase(it);
    object.named = false;
  }
}

}  // namespace ce::server
