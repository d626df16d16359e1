// A device program for the kernel tests: does what it is told, one command
// at a time, and answers each with one line.
//
// Commands come from standard input, one per line, or from PROBE_SCRIPT
// (separated by ';') when that is set; answers go to standard output, or to
// the message queue PROBE_REPORT when that is set.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/notify.h"
#include "ce/process.h"
#include "ce/seh.h"
#include "ce/synch.h"
#include "ce/thread.h"
#include "ce/tlhelp32.h"
#include "crt/Utf16.h"
#include "kernel/DeviceSession.h"
#include "kernel/ServerLink.h"
#include "kernel/ServerObject.h"
#include "kernel/WindowBroker.h"
#include "server/SharedMemory.h"

namespace {

std::map<std::string, HANDLE> g_handles;
HANDLE g_report = nullptr;

std::u16string W(const std::string& text) { return ce::crt::ToUtf16(text); }

// The guarded faults are the hardware exceptions under test: no sanitizer's
// check may stop them first.
[[gnu::no_sanitize("address", "undefined", "thread")]] void Store(volatile int* target, int value) {
  // Read back at run time, so that no compiler drops a store it sees is null.
  volatile int* volatile at = target;
  *at = value;
}
[[gnu::no_sanitize("address", "undefined", "thread")]] int Divide(int dividend, int divisor) {
  volatile int by = divisor;
  return dividend / by;
}

void Answer(const std::string& text) {
  if (g_report) {
    WriteMsgQueue(g_report, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), 0, 0);
  } else {
    std::cout << text << std::endl;
  }
}

std::string Result(BOOL ok) { return ok ? "1" : "0 " + std::to_string(GetLastError()); }

// The objects of "objects PREFIX": a mutex PREFIX-m (taken), a semaphore of
// one PREFIX-s, an auto-reset event PREFIX-e and both ends of a queue PREFIX-q.
struct Objects {
  HANDLE mutex = nullptr, semaphore = nullptr, event = nullptr, reader = nullptr, writer = nullptr;
  bool owned = false;
};
Objects g_objects;

bool OpenObjects(const std::string& prefix) {
  Objects& o = g_objects;
  o.mutex = CreateMutexW(nullptr, FALSE, W(prefix + "-m").c_str());
  const DWORD taken = o.mutex ? WaitForSingleObject(o.mutex, 0) : WAIT_FAILED;
  o.owned = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  o.semaphore = CreateSemaphoreW(nullptr, 1, 1, W(prefix + "-s").c_str());
  o.event = CreateEventW(nullptr, FALSE, FALSE, W(prefix + "-e").c_str());
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, TRUE};
  o.reader = CreateMsgQueue(W(prefix + "-q").c_str(), &options);
  options.bReadAccess = FALSE;
  o.writer = CreateMsgQueue(W(prefix + "-q").c_str(), &options);
  char text[] = "before";
  return o.mutex && o.semaphore && o.event && o.reader && o.writer &&
         WriteMsgQueue(o.writer, text, 6, 0, 0);
}

// One of each call on the objects: the number of calls that did not work.
int UseObjects() {
  Objects& o = g_objects;
  int failed = 0;
  auto check = [&failed](bool worked) { failed += worked ? 0 : 1; };
  if (o.owned) check(ReleaseMutex(o.mutex));
  o.owned = false;
  DWORD result = WaitForSingleObject(o.mutex, 50);
  check(result == WAIT_OBJECT_0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(o.mutex);
  result = WaitForSingleObject(o.semaphore, 50);
  check(result == WAIT_OBJECT_0);
  if (result == WAIT_OBJECT_0) check(ReleaseSemaphore(o.semaphore, 1, nullptr));
  check(SetEvent(o.event));
  check(WaitForSingleObject(o.event, 50) == WAIT_OBJECT_0);
  check(PulseEvent(o.event));
  char text[] = "probe";
  check(WriteMsgQueue(o.writer, text, 5, 0, 0));
  check(WriteMsgQueue(o.writer, text, 5, INFINITE, 0));
  check(WaitForSingleObject(o.reader, 50) == WAIT_OBJECT_0);
  check(WaitForSingleObject(o.writer, 50) == WAIT_OBJECT_0);
  for (DWORD ms : {0u, 50u, INFINITE}) {
    char buffer[64];
    DWORD read = 0, flags = 0;
    check(ReadMsgQueue(o.reader, buffer, sizeof buffer, &read, ms, &flags));
  }
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  check(GetMsgQueueInfo(o.reader, &info));
  return failed;
}

// The device's shared memory as this program maps it.
std::shared_ptr<ce::kernel::DeviceSession> DeviceMemory() {
  CloseHandle(CreateEventW(nullptr, FALSE, FALSE, u"probe-link"));
  return ce::kernel::SessionMemory(ce::kernel::CurrentSession());
}

// Tries every way this program has to write into the server's mark (a
// page it maps read-only), with random words.
void DamageMark(std::mt19937& random) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("ce-device-server") == std::string::npos) continue;
    unsigned long start = 0, end = 0;
    std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
    const std::size_t size = end - start;
    auto fill = [&random, size](void* at) {
      for (std::size_t i = 0; i < size / 4; ++i) {
        static_cast<std::uint32_t*>(at)[i] = static_cast<std::uint32_t>(random());
      }
    };
    void* mapped = reinterpret_cast<void*>(start);
    if (mprotect(mapped, size, PROT_READ | PROT_WRITE) == 0) fill(mapped);
    const std::string path = "/proc/self/map_files/" + line.substr(0, line.find(' '));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (void* writable = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        writable != MAP_FAILED) {
      fill(writable);
      munmap(writable, size);
    }
    const std::uint32_t word = static_cast<std::uint32_t>(random());
    (void)!pwrite(fd, &word, sizeof word, 0);
    close(fd);
  }
}

// A faulty program: random words into one area of the device's shared
// memory: "header" fills its first page, "slots" goes into the first object
// slots, "locks" into the first word of each of them, "blocks" into the
// first heap pages; "mark" tries to reach the server's mark.
bool Damage(const std::string& area, unsigned seed) {
  auto memory = DeviceMemory();
  if (!memory) return false;
  char* base = static_cast<char*>(memory->base());
  std::mt19937 random(seed);
  auto store = [&random](char* at) {
    reinterpret_cast<std::atomic<std::uint32_t>*>(at)->store(static_cast<std::uint32_t>(random()));
  };
  if (area == "mark") {
    DamageMark(random);
    return true;
  }
  constexpr std::uint32_t kSlots = 16;
  constexpr std::uint32_t kPages = 32;
  char* slots = base + ce::server::kSlotsOffset + ce::server::kSlotBytes;
  char* pages = base + ce::server::kHeapOffset + ce::server::kPageBytes;
  if (area == "header") {
    for (std::size_t at = 0; at < ce::server::kPageBytes; at += 4) store(base + at);
    return true;
  }
  for (int i = 0; i < 16; ++i) {
    if (area == "slots") {
      store(slots + random() % (kSlots * ce::server::kSlotBytes / 4) * 4);
    } else if (area == "locks") {
      store(slots + static_cast<std::size_t>(i % kSlots) * ce::server::kSlotBytes);
    } else if (area == "blocks") {
      store(pages + random() % (kPages * ce::server::kPageBytes / 4) * 4);
    } else {
      return false;
    }
  }
  return true;
}

// Takes queue NAME's guard as a thread that holds it would, and keeps it.
bool HoldGuard(const std::string& name) {
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, FALSE};
  g_handles[name] = CreateMsgQueue(W(name).c_str(), &options);
  auto queue =
      ce::kernel::LookupServerObject(g_handles[name], {ce::kernel::ServerKind::kQueueWrite});
  if (!queue) return false;
  auto* guard = queue->Slot<std::atomic<std::uint32_t>>();
  std::uint32_t free = 0;
  return guard->compare_exchange_strong(free, static_cast<std::uint32_t>(gettid()));
}

// Leaves `holder` in mutex NAME's lock and in queue NAME's guard, as a
// faulty program may: any thread at all, of this device or not.
bool WriteHolder(const std::string& name, std::uint32_t holder) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name).c_str());
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, FALSE};
  HANDLE queue = CreateMsgQueue(W(name).c_str(), &options);
  auto lock = ce::kernel::LookupServerObject(mutex, {ce::kernel::ServerKind::kMutex});
  auto guard = ce::kernel::LookupServerObject(queue, {ce::kernel::ServerKind::kQueueWrite});
  if (!lock || !guard) return false;
  lock->Slot<ce::server::MutexSlot>()->lock = holder;
  guard->Slot<ce::server::QueueSlot>()->guard = holder;
  g_handles[name + "-m"] = mutex;
  g_handles[name + "-q"] = queue;
  return true;
}

DWORD WINAPI TakeAndEnd(LPVOID name) {
  HANDLE h = CreateMutexW(nullptr, FALSE, W(*static_cast<std::string*>(name)).c_str());
  WaitForSingleObject(h, INFINITE);
  return 0;  // ends while owning it
}

int Run(const std::string& line) {
  std::istringstream in(line);
  std::string command, name;
  in >> command >> name;
  if (command == "mutex") {  // mutex NAME MS
    DWORD ms = 0;
    in >> ms;
    if (!g_handles.count(name)) g_handles[name] = CreateMutexW(nullptr, FALSE, W(name).c_str());
    Answer(std::to_string(WaitForSingleObject(g_handles[name], ms)));
  } else if (command == "release") {
    Answer(Result(ReleaseMutex(g_handles[name])));
  } else if (command == "sem") {  // sem NAME INITIAL MAXIMUM
    LONG initial = 0, maximum = 0;
    in >> initial >> maximum;
    g_handles[name] = CreateSemaphoreW(nullptr, initial, maximum, W(name).c_str());
    Answer(g_handles[name] ? "1" : "0");
  } else if (command == "wait") {  // wait NAME MS
    DWORD ms = 0;
    in >> ms;
    Answer(std::to_string(WaitForSingleObject(g_handles[name], ms)));
  } else if (command == "queue") {  // queue NAME r|w SIZE
    std::string access;
    DWORD size = 0;
    in >> access >> size;
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, size, access == "r"};
    g_handles[name] = CreateMsgQueue(W(name).c_str(), &options);
    Answer(g_handles[name] ? "1" : "0");
  } else if (command == "write") {  // write NAME TEXT
    std::string text;
    std::getline(in >> std::ws, text);
    Answer(
        Result(WriteMsgQueue(g_handles[name], text.data(), static_cast<DWORD>(text.size()), 0, 0)));
  } else if (command == "read") {  // read NAME MS
    DWORD ms = 0, read = 0, flags = 0;
    in >> ms;
    char buffer[1024];
    if (ReadMsgQueue(g_handles[name], buffer, sizeof buffer, &read, ms, &flags)) {
      Answer(std::string(buffer, read));
    } else {
      Answer("! " + std::to_string(GetLastError()));
    }
  } else if (command == "flood") {  // flood PREFIX QUEUES SIZE: fills queues until refused
    int queues = 0;
    DWORD size = 0;
    in >> queues >> size;
    std::string message(size, 'x');
    DWORD error = 0;
    for (int i = 0; i < queues && error != ERROR_NOT_ENOUGH_QUOTA; ++i) {
      MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, size, FALSE};
      HANDLE q = CreateMsgQueue(W(name + std::to_string(i)).c_str(), &options);
      while (q && WriteMsgQueue(q, message.data(), size, 0, 0)) {
      }
      error = GetLastError();
    }
    Answer(std::to_string(error));
  } else if (command == "spam") {  // spam NAME: under mutex NAME, numbers 1, 2, ... to queue NAME
    HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name).c_str());
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 16, FALSE};
    HANDLE queue = CreateMsgQueue(W(name).c_str(), &options);
    BOOL written = TRUE;
    for (unsigned n = 1; written; ++n) {
      WaitForSingleObject(mutex, INFINITE);
      std::string text = std::to_string(n);
      written = WriteMsgQueue(queue, text.data(), static_cast<DWORD>(text.size()), 0, 0);
      ReleaseMutex(mutex);
    }
    Answer(std::to_string(GetLastError()));
  } else if (command == "handles") {  // handles NAME: opens NAME until refused
    DWORD count = 0;
    while (CreateMutexW(nullptr, FALSE, W(name).c_str())) ++count;
    Answer(std::to_string(count) + " " + std::to_string(GetLastError()));
  } else if (command == "close") {
    Answer(Result(CloseHandle(g_handles[name])));
    g_handles.erase(name);
  } else if (command == "objects") {  // objects PREFIX: opens (and takes) the objects
    Answer(OpenObjects(name) ? "1" : "0");
  } else if (command == "use") {  // use: one of each call on the objects
    Answer("done " + std::to_string(UseObjects()));
  } else if (command == "damage") {  // damage AREA SEED
    unsigned seed = 0;
    in >> seed;
    Answer(Damage(name, seed) ? "damaged" : "no");
  } else if (command == "hold") {  // hold NAME: keeps queue NAME's guard while it runs
    Answer(HoldGuard(name) ? "held" : "no");
  } else if (command == "holder") {  // holder NAME ID: ID in NAME's lock and guard
    std::uint32_t holder = 0;
    in >> holder;
    Answer(WriteHolder(name, holder) ? "written" : "no");
  } else if (command == "thread-mutex") {  // a thread takes NAME and ends
    DWORD id;
    HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, &name, 0, &id);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    Answer("done");
  } else if (command == "identity") {
    WCHAR module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    Answer(ce::crt::ToUtf8(GetCommandLineW()) + "|" + ce::crt::ToUtf8(module) + "|" +
           std::to_string(GetCurrentProcessId()));
  } else if (command == "window") {  // window CLASS TITLE: registers and serves messages
    std::string title;
    std::getline(in >> std::ws, title);
    ce::kernel::TopLevelWindow window;
    window.hwnd = ce::kernel::MakeWindowHandle(1);
    window.className = W(name);
    window.title = W(title);
    window.visible = true;
    ce::kernel::SetCrossProcessMessageHandler(
        [](const ce::kernel::CrossProcessMessage& m, std::string* reply) -> LRESULT {
          if (m.kind == ce::kernel::CrossProcessMessage::Kind::kPosted) {
            std::cout << "posted " << m.message << std::endl;
          }
          *reply = "re:" + m.data;
          return static_cast<LRESULT>(m.message + m.wParam);
        });
    Answer(ce::kernel::RegisterTopLevelWindow(window) ? "1" : "0");
  } else if (command == "pump") {  // pump MS: serves cross-process messages for a while
    int ms = std::atoi(name.c_str());
    pollfd p{ce::kernel::CrossProcessMessageFd(), POLLIN, 0};
    while (ms > 0) {
      poll(&p, 1, 10);
      ce::kernel::PumpCrossProcessMessages();
      ms -= 10;
    }
    Answer("pumped");
  } else if (command == "seh") {  // seh segv|div: a guarded fault ends the program with its code
    CE_SEH_TRY {
      if (name == "segv") {
        Store(nullptr, 1);
      } else {
        Answer(std::to_string(Divide(10, 0)));
      }
    }
    CE_SEH_EXCEPT(pointers) {
      std::fflush(nullptr);
      ExitProcess(pointers->ExceptionRecord->ExceptionCode);
    }
    CE_SEH_END
  } else if (command == "launch") {  // launch PROGRAM: a timed launch at noon 2030-01-02
    std::string rest;
    std::getline(in, rest);
    SYSTEMTIME t{2030, 1, 0, 2, 12, 0, 0, 0};
    Answer(Result(CeRunAppAtTime(W(name + rest).c_str(), &t)));
  } else if (command == "sleep") {
    Sleep(static_cast<DWORD>(std::atoi(name.c_str())));
    Answer("slept");
  } else if (command == "exit") {
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(std::strtoul(name.c_str(), nullptr, 0)));
  } else if (command == "return") {
    return static_cast<int>(std::strtoul(name.c_str(), nullptr, 0));
  } else {
    Answer("? " + command);
  }
  return -1;
}

// Uses the layer before WinMain runs and after it has returned, as the
// product's static objects do.
struct StaticUser {
  StaticUser() {
    if (const char* name = std::getenv("PROBE_AT_START")) {
      CreateMutexW(nullptr, TRUE, W(name).c_str());
    }
  }
  ~StaticUser() {
    if (const char* name = std::getenv("PROBE_AT_EXIT")) {
      MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, FALSE};
      HANDLE q = CreateMsgQueue(W(name).c_str(), &options);
      char text[] = "bye";
      WriteMsgQueue(q, text, 3, 0, 0);
    }
  }
} g_staticUser;

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  if (const char* report = std::getenv("PROBE_REPORT")) {
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 1024, FALSE};
    g_report = CreateMsgQueue(W(report).c_str(), &options);
  }
  if (const char* script = std::getenv("PROBE_SCRIPT")) {
    std::istringstream commands(script);
    std::string line;
    while (std::getline(commands, line, ';')) {
      const int code = Run(line);
      if (code >= 0) return code;
    }
    return 0;
  }
  Answer("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    const int code = Run(line);
    if (code >= 0) return code;
  }
  return 0;
}
