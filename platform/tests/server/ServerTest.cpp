// The device server under bad and dying clients: a malformed or hostile
// link is closed and nothing else changes; a client that dies mid-request
// or mid-wait leaves nothing stuck; one server per device; a private socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/process.h"
#include "ce/synch.h"
#include "ce/thread.h"
#include "kernel/ServerObject.h"
#include "kernel/SharedLock.h"
#include "server/DeviceMemory.h"
#include "server/Protocol.h"
#include "server/Wire.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ce::server::Op;
using ce::server::WireWriter;
using ce::test::Probe;
using ce::test::TestDevice;

// A client that speaks to the server by hand.
class RawLink {
 public:
  explicit RawLink(const fs::path& root) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root / "state/server.sock").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawLink() { close(fd_); }

  bool connected() const { return connected_; }
  void Bytes(const std::string& bytes) {
    (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void Frame(WireWriter& frame) { Bytes(frame.Finish()); }
  void Hello(std::uint8_t role = ce::server::kThreadRole) {
    WireWriter hello(static_cast<std::uint16_t>(Op::kHello));
    hello.Put(role);
    hello.Put<std::uint32_t>(static_cast<std::uint32_t>(gettid()));
    hello.PutText(u"");
    hello.PutText(u"");
    Frame(hello);
  }
  // The error of the server's first reply, or -1 when the link closes
  // without one (or none comes within `milliseconds`, when given).
  long ReplyError(int milliseconds = -1) {
    std::string frame;
    char buffer[256];
    while (frame.size() < 10) {
      pollfd p{fd_, POLLIN, 0};
      if (milliseconds >= 0 && poll(&p, 1, milliseconds) <= 0) return -1;
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return -1;
      frame.append(buffer, static_cast<std::size_t>(got));
    }
    std::uint32_t error;
    std::memcpy(&error, frame.data() + 6, sizeof error);  // after length and operation
    return error;
  }
  // Reads whatever the server sends until it closes the link; false when
  // the link is still open after `seconds`.
  bool ClosedByServer(int seconds = 2) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

WireWriter Request(Op op) { return WireWriter(static_cast<std::uint16_t>(op)); }

std::uint32_t ServerHandle(HANDLE h) {
  return ce::kernel::LookupServerObject(
             h, {ce::kernel::ServerKind::kMutex, ce::kernel::ServerKind::kQueueRead,
                 ce::kernel::ServerKind::kProcess})
      ->handle();
}

TEST(Server, AMalformedOrHostileLinkIsClosedAndNothingElseChanges) {
  TestDevice device;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"guarded");
  ASSERT_NE(mutex, nullptr);
  const std::uint32_t handle = ServerHandle(mutex);
  Probe running;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(running.pid()));
  ASSERT_NE(process, nullptr);
  const std::uint32_t processHandle = ServerHandle(process);

  std::mt19937 random(42);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random());

  struct Case {
    const char* name;
    std::function<void(RawLink&)> send;
  } cases[] = {
      {"garbage", [&](RawLink& l) { l.Bytes(garbage); }},
      {"frame too short", [](RawLink& l) { l.Bytes(std::string("\1\0\0\0\7", 5)); }},
      {"frame too long", [](RawLink& l) { l.Bytes(std::string("\xff\xff\xff\x7f\2\0", 6)); }},
      {"no hello first",
       [&](RawLink& l) {
         auto w = Request(Op::kWait);
         w.Put(handle);
         w.Put<std::uint32_t>(0);
         l.Frame(w);
       }},
      {"bad role", [](RawLink& l) { l.Hello(9); }},
      {"second process link", [](RawLink& l) { l.Hello(ce::server::kProcessRole); }},
      {"unknown operation",
       [](RawLink& l) {
         l.Hello();
         auto w = Request(static_cast<Op>(999));
         l.Frame(w);
       }},
      {"fields missing",
       [&](RawLink& l) {
         l.Hello();
         auto w = Request(Op::kWait);
         w.Put(handle);
         l.Frame(w);
       }},
      {"fields left over",
       [&](RawLink& l) {
         l.Hello();
         auto w = Request(Op::kCloseHandle);
         w.Put(handle);
         w.Put(handle);
         l.Frame(w);
       }},
      {"name over the limit",
       [](RawLink& l) {
         l.Hello();
         auto w = Request(Op::kCreateMutex);
         w.Put<std::uint8_t>(1);
         w.PutText(std::u16string(ce::server::kMaxNameUnits + 1, u'x'));
         w.Put<std::uint8_t>(0);
         l.Frame(w);
       }},
      {"second request while one waits",
       [&](RawLink& l) {
         l.Hello();
         auto wait = Request(Op::kWait);
         wait.Put(processHandle);
         wait.Put<std::uint32_t>(INFINITE);
         l.Frame(wait);
         auto again = Request(Op::kWait);
         again.Put(processHandle);
         again.Put<std::uint32_t>(0);
         l.Frame(again);
       }},
  };
  for (const Case& c : cases) {
    RawLink link(device.root());
    ASSERT_TRUE(link.connected()) << c.name;
    c.send(link);
    EXPECT_TRUE(link.ClosedByServer()) << c.name;
    // The server and this program's objects are as they were.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << c.name;
    EXPECT_TRUE(ReleaseMutex(mutex)) << c.name;
  }
  // The handle a closed link tried to close is still open.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_TRUE(CloseHandle(mutex));
  CloseHandle(process);
}

TEST(Server, AClientThatDiesMidRequestLeavesNothingStuck) {
  TestDevice device;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"contended");
  {
    Probe waiter;
    waiter.Send("mutex contended 4294967295");
    Sleep(30);
    waiter.Kill();  // killed while its wait is parked in the server
  }
  EXPECT_TRUE(ReleaseMutex(mutex));
  Probe next;
  EXPECT_EQ(next.Ask("mutex contended 0"), "0");  // free, and not abandoned

  // A reader killed while it waits takes no later message with it.
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 16, TRUE};
  HANDLE reader = CreateMsgQueue(u"parked", &options);
  options.bReadAccess = FALSE;
  HANDLE writer = CreateMsgQueue(u"parked", &options);
  {
    Probe waiting;
    ASSERT_EQ(waiting.Ask("queue parked r 16"), "1");
    waiting.Send("read parked 4294967295");
    Sleep(30);
    waiting.Kill();
  }
  char text[] = "after";
  EXPECT_TRUE(WriteMsgQueue(writer, text, 5, 0, 0));
  char buffer[16];
  DWORD read = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &read, 0, &flags));
  EXPECT_EQ(std::string(buffer, read), "after");
  CloseMsgQueue(reader);
  CloseMsgQueue(writer);
  CloseHandle(mutex);
}

// One program that takes more than its share of queue memory, handles or
// links is refused alone; the device's other programs go on.
TEST(Server, AProgramOverItsShareFailsAloneWhileOthersGoOn) {
  TestDevice device;
  Probe greedy;
  // Twelve queues of 8 MB would hold more than all queues of the device may.
  EXPECT_EQ(greedy.Ask("flood greedy 12 65536"), "1816");  // ERROR_NOT_ENOUGH_QUOTA
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 65536, FALSE};
  HANDLE mine = CreateMsgQueue(u"mine", &options);
  std::string message(65536, 'y');
  int written = 0;
  while (written < 16 && WriteMsgQueue(mine, message.data(), 65536, 0, 0)) ++written;
  EXPECT_EQ(written, 16) << GetLastError();
  CloseMsgQueue(mine);

  const std::string handles = greedy.Ask("handles many");
  EXPECT_GT(std::stoul(handles), ce::server::kMaxHandlesPerProcess - 100) << handles;
  EXPECT_TRUE(handles.ends_with(" 4")) << handles;  // ERROR_TOO_MANY_OPEN_FILES
  HANDLE many = CreateMutexW(nullptr, FALSE, u"many");
  EXPECT_NE(many, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(many);

  // Links: this program opens them until its hello is refused.
  std::vector<std::unique_ptr<RawLink>> links;
  long refused = 0;
  while (links.size() <= ce::server::kMaxLinksPerProcess && refused == 0) {
    links.push_back(std::make_unique<RawLink>(device.root()));
    links.back()->Hello();
    refused = links.back()->ReplyError();
  }
  EXPECT_EQ(refused, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_TRUE(links.back()->ClosedByServer());
  Probe other;
  EXPECT_EQ(other.Ask("mutex many 0"), "0");
}

// Programs that each take their whole share of queue memory leave room for
// the product's own queues: the logging queue, the sync service's command
// queue and its clients' reply queues can still be made and used.
TEST(Server, TheProductsQueuesKeepTheirRoomWhenEveryProgramHasTakenItsShare) {
  TestDevice device;
  std::vector<std::unique_ptr<Probe>> greedy;
  for (int i = 0; i < 8; ++i) {
    greedy.push_back(std::make_unique<Probe>());
    // Messages of one page each, so that a share is filled to its last byte.
    const std::string answer = greedy.back()->Ask("flood greedy" + std::to_string(i) + "- 3 4000");
    // Its share (ERROR_NOT_ENOUGH_QUOTA), or all the device gives other queues.
    EXPECT_TRUE(answer == "1816" || answer == "14") << i << ": " << answer;
  }
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 256, TRUE};
  EXPECT_EQ(CreateMsgQueue(u"another", &options), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
  for (const char16_t* name : {u"Mirevo_LoggingQueue", u"Mirevo_SyncProcessIncomingQueue",
                               u"Mirevo_SyncLibResponseQueue-1f2e-7ffc0a10"}) {
    options.bReadAccess = TRUE;
    HANDLE reader = CreateMsgQueue(name, &options);
    options.bReadAccess = FALSE;
    HANDLE writer = CreateMsgQueue(name, &options);
    ASSERT_NE(reader, nullptr) << GetLastError();
    ASSERT_NE(writer, nullptr) << GetLastError();
    std::string message(256, 'm');
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(WriteMsgQueue(writer, message.data(), 256, 0, 0)) << i << ": " << GetLastError();
    }
    char buffer[256];
    DWORD read = 0, flags = 0;
    EXPECT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &read, 0, &flags));
    CloseMsgQueue(writer);
    CloseMsgQueue(reader);
  }
}

// A link past its program's share is refused as it arrives: the server
// answers it before it has sent anything, and keeps none of what it sends.
TEST(Server, ALinkPastItsProgramsShareIsRefusedBeforeItSendsAFrame) {
  TestDevice device;
  ASSERT_GT(device.ServerPid(), 0);
  // With this program's own process and thread links, the last is past it.
  std::vector<std::unique_ptr<RawLink>> links;
  for (std::uint32_t i = 0; i < ce::server::kMaxLinksPerProcess; ++i) {
    links.push_back(std::make_unique<RawLink>(device.root()));
  }
  RawLink& past = *links.back();
  EXPECT_EQ(past.ReplyError(5000), ERROR_TOO_MANY_OPEN_FILES);
  std::string frame(200 * 1024, 'x');
  const std::uint32_t length = 256 * 1024;
  std::memcpy(frame.data(), &length, sizeof length);
  past.Bytes(frame);
  EXPECT_TRUE(past.ClosedByServer());
  // Those within it are served.
  links.front()->Hello();
  EXPECT_EQ(links.front()->ReplyError(5000), 0);
}

TEST(Server, AFrameLeftUnfinishedPastItsTimeClosesItsLink) {
  setenv("CE_SERVER_FRAME_MS", "300", 1);
  TestDevice device;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"kept");
  unsetenv("CE_SERVER_FRAME_MS");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"part of a length", std::string("\x40\0", 2)},
      {"a length and part of its frame", std::string("\x40\0\0\0\x05\0\1", 7)},
  };
  for (const Case& c : cases) {
    RawLink link(device.root());
    link.Hello();
    EXPECT_EQ(link.ReplyError(), 0) << c.name;
    link.Bytes(c.bytes);
    EXPECT_TRUE(link.ClosedByServer(5)) << c.name;
  }
  // A frame sent in pieces within its time is served.
  RawLink slow(device.root());
  slow.Hello();
  EXPECT_EQ(slow.ReplyError(), 0);
  auto probe = Request(Op::kWinGetForeground);
  const std::string frame = probe.Finish();
  slow.Bytes(frame.substr(0, 3));
  Sleep(20);
  slow.Bytes(frame.substr(3));
  EXPECT_EQ(slow.ReplyError(), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

// Calls blocked on the device's objects when its server ends: every object
// is gone with it, so each call fails instead of waiting for ever.
TEST(Server, CallsBlockedWhenTheServerEndsFailInBoundedTime) {
  TestDevice device;
  Probe holder;
  ASSERT_EQ(holder.Ask("mutex held 0"), "0");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"held");
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, u"empty");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"unset");
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 16, TRUE};
  HANDLE queue = CreateMsgQueue(u"silent", &options);
  struct Call {
    const char* name;
    std::function<bool()> failed;
  };
  const Call calls[] = {
      {"mutex", [&] { return WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED; }},
      {"semaphore", [&] { return WaitForSingleObject(semaphore, INFINITE) == WAIT_FAILED; }},
      {"event", [&] { return WaitForSingleObject(event, INFINITE) == WAIT_FAILED; }},
      {"queue handle", [&] { return WaitForSingleObject(queue, INFINITE) == WAIT_FAILED; }},
      {"queue read",
       [&] {
         char buffer[16];
         DWORD read = 0, flags = 0;
         return !ReadMsgQueue(queue, buffer, sizeof buffer, &read, INFINITE, &flags);
       }},
  };
  struct Outcome {
    std::atomic<bool> done{false};
    bool failed = false;
  };
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (const Call& call : calls) {
    auto outcome = std::make_shared<Outcome>();
    outcomes.push_back(outcome);
    std::thread([outcome, failed = call.failed] {
      outcome->failed = failed();
      outcome->done = true;
    }).detach();
  }
  Sleep(50);
  const pid_t server = device.ServerPid();
  ASSERT_GT(server, 0);
  kill(server, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    while (!outcomes[i]->done && std::chrono::steady_clock::now() < deadline) Sleep(10);
    EXPECT_TRUE(outcomes[i]->done) << calls[i].name << " still waits";
    EXPECT_TRUE(outcomes[i]->failed) << calls[i].name;
  }
  // The handles name objects of a server that is gone.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  for (HANDLE h : {mutex, semaphore, event, queue}) CloseHandle(h);
}

TEST(Server, TheSocketIsPrivate) {
  TestDevice device;
  CloseHandle(CreateEventW(nullptr, FALSE, FALSE, u"any"));
  struct stat status {};
  ASSERT_EQ(stat((device.root() / "state/server.sock").c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

pid_t StartServer(const fs::path& root, const char* idle, const char* logBytes = nullptr) {
  const std::string exe = (fs::path(std::getenv("MV_BIN_DIR")) / "ceserver").string();
  std::string rootText = root.string();
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--root"), rootText.data(),
                  const_cast<char*>("--foreground"), nullptr};
  std::vector<std::string> env{std::string("CE_SERVER_IDLE_MS=") + idle};
  if (logBytes != nullptr) env.push_back(std::string("CE_SERVER_LOG_BYTES=") + logBytes);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data());
  return pid;
}

// The exit status, or -1 when it has not ended within the time.
int EndOf(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(Server, OneServerPerDeviceWhichLeavesWhenIdle) {
  TestDevice device;
  const pid_t first = StartServer(device.root(), "60000");
  for (int i = 0; i < 500 && !RawLink(device.root()).connected(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t second = StartServer(device.root(), "60000");
  EXPECT_EQ(EndOf(second, 10), 0);  // the first one serves
  EXPECT_EQ(kill(first, 0), 0);
  kill(first, SIGKILL);
  EndOf(first, 10);

  // Its socket is left behind; the next server replaces it, serves, and
  // leaves when nobody has come for the idle time.
  const pid_t third = StartServer(device.root(), "200");
  for (int i = 0; i < 500 && !RawLink(device.root()).connected(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    RawLink link(device.root());
    EXPECT_TRUE(link.connected());
    link.Hello();
  }
  EXPECT_EQ(EndOf(third, 10), 0);
  EXPECT_FALSE(fs::exists(device.root() / "state/server.sock"));
}

// However much the clients make it say, the server's log stays within its
// size: a full log becomes server.log.1, and no more logs are kept.
TEST(Server, ItsLogStaysWithinItsSize) {
  TestDevice device;
  const pid_t server = StartServer(device.root(), "60000", "2000");
  for (int i = 0; i < 500 && !RawLink(device.root()).connected(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int i = 0; i < 200; ++i) {
    RawLink link(device.root());
    link.Bytes(std::string("\xff\xff\xff\x7f\2\0", 6));  // a frame too long: one line each
    EXPECT_TRUE(link.ClosedByServer());
  }
  const fs::path log = device.root() / "state/server.log";
  const fs::path older = device.root() / "state/server.log.1";
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(log), 2000u + 200u);
  EXPECT_LE(fs::file_size(older), 2000u + 200u);
  EXPECT_FALSE(fs::exists(device.root() / "state/server.log.2"));
  kill(server, SIGKILL);
  EndOf(server, 10);
}

// The list of the device's programs that the server keeps in its mark:
// a thread of a listed program is a holder, one of no listed program is
// none; while a program is left out for want of room the list tells
// nothing, until room is made for it.
TEST(Server, TheProgramListJudgesHoldersOnlyWhileItIsComplete) {
  using ce::kernel::ThreadOfNoProgram;
  ce::server::DeviceMemory memory;
  ASSERT_TRUE(memory.Create());  // lists this process, as its server
  const ce::server::ProgramList& list = memory.programs();
  const auto self = static_cast<std::uint32_t>(gettid());
  EXPECT_FALSE(ThreadOfNoProgram(list, self));
  EXPECT_TRUE(ThreadOfNoProgram(list, 1));

  memory.StrikeProgram(getpid());
  EXPECT_TRUE(ThreadOfNoProgram(list, self));
  // Programs of which no thread is this one take every entry.
  constexpr pid_t kOthers = 4'000'000;
  for (pid_t i = 0; i < static_cast<pid_t>(ce::server::kProgramListRoom); ++i) {
    memory.ListProgram(kOthers + i);
  }
  memory.ListProgram(getpid());
  EXPECT_FALSE(ThreadOfNoProgram(list, self));
  EXPECT_FALSE(ThreadOfNoProgram(list, 1));
  memory.StrikeProgram(kOthers + 7);
  EXPECT_FALSE(ThreadOfNoProgram(list, self));
  EXPECT_TRUE(ThreadOfNoProgram(list, 1));
  memory.StrikeProgram(getpid());
  EXPECT_TRUE(ThreadOfNoProgram(list, self));
}

}  // namespace
