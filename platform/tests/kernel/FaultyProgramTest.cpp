// A faulty program among the device's programs: one that writes random
// words into the device's shared memory, or takes a queue's guard and keeps
// it. Every other program's calls end in bounded time, with their result or
// an error, none of them crashes, and the device server stays up and hands
// out working objects.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "kernel/ServerObject.h"
#include "server/SharedMemory.h"

namespace {

using ce::kernel::ServerKind;
using ce::test::Probe;
using ce::test::TestDevice;

// Long enough for every call of "use" under a loaded machine; a call that
// waits for ever never answers.
constexpr int kAnswerMs = 20'000;

// A command's answer, or "<timeout>".
std::string Ask(Probe& probe, const std::string& command) {
  probe.Send(command);
  return probe.ReadLine(kAnswerMs);
}

class FaultyProgram : public ::testing::Test {
 protected:
  FaultyProgram() {
    // A guard held longer than this fails the call that waits for it.
    setenv("CE_GUARD_MS", "200", 1);
  }
  ~FaultyProgram() override { unsetenv("CE_GUARD_MS"); }

  TestDevice device_;
};

// Each area, seeds 1 to 5: random words while one program owns the mutex
// and the queue holds a message. Words in the region's first page never
// matter, and the server's mark cannot be written; elsewhere each call
// works or fails, and the objects the server hands out by those names
// afterwards work.
TEST_F(FaultyProgram, RandomWordsInTheSharedMemoryStopNoOtherProgram) {
  const pid_t server = device_.ServerPid();
  ASSERT_GT(server, 0);
  int round = 0;
  for (const std::string area : {"header", "mark", "slots", "locks", "blocks"}) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const std::string prefix = "r" + std::to_string(++round);
      const std::string what = area + " " + std::to_string(seed);
      Probe first, second, faulty;
      ASSERT_EQ(first.Ask("objects " + prefix), "1") << what;
      ASSERT_EQ(second.Ask("objects " + prefix), "1") << what;
      ASSERT_EQ(faulty.Ask("damage " + what), "damaged");
      for (Probe* caller : {&first, &second}) {
        const std::string answer = Ask(*caller, "use");
        if (area == "header" || area == "mark") {
          EXPECT_EQ(answer, "done 0") << what;
        } else {
          EXPECT_TRUE(answer.starts_with("done")) << what << ": " << answer;
        }
      }
      Probe later;
      ASSERT_EQ(Ask(later, "objects " + prefix), "1") << what;
      EXPECT_EQ(Ask(later, "use"), "done 0") << what;
      EXPECT_EQ(device_.ServerPid(), server) << what;
    }
  }
}

// A live program that keeps a queue's guard: the calls of the others that
// need it (two writes and three reads) fail after a short while instead of
// waiting for ever, whatever their time-out; the rest work, and so does the
// queue once that program has ended.
TEST_F(FaultyProgram, AQueueGuardKeptByALiveProgramFailsCallsInBoundedTime) {
  Probe caller, holder;
  ASSERT_EQ(caller.Ask("objects held"), "1");
  ASSERT_EQ(holder.Ask("hold held-q"), "held");
  EXPECT_EQ(Ask(caller, "use"), "done 5");
  holder.Kill();
  EXPECT_EQ(Ask(caller, "use"), "done 0");
}

// The first word of the slot of the object behind `handle`.
std::atomic<std::uint32_t>& FirstWord(HANDLE handle) {
  return *ce::kernel::LookupServerObject(handle, {ServerKind::kMutex, ServerKind::kSemaphore,
                                                  ServerKind::kEvent, ServerKind::kQueueWrite})
              ->Slot<std::atomic<std::uint32_t>>();
}

// A lock word left naming a live thread of no program of the device (the
// host's first process, a host program that is none of the device's) by a
// program that then ended has no holder: the next thread that wants it
// takes it over, a mutex as abandoned, whether it waits or only probes,
// and a queue's calls work.
TEST_F(FaultyProgram, ALockWordNamingAThreadOfNoDeviceProgramIsTakenOver) {
  const pid_t host =
      ce::test::SpawnWithOutput({"/bin/sleep", "120"}, device_.root() / "host-program.txt");
  ASSERT_GT(host, 0);
  for (const pid_t foreign : {pid_t{1}, host}) {
    const std::string name = "foreign-" + std::to_string(foreign);
    // Kept open here, so that the objects outlive the program that wrote.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, ce::test::U16(name).c_str());
    MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, TRUE};
    HANDLE reader = CreateMsgQueue(ce::test::U16(name).c_str(), &options);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(reader, nullptr);
    {
      Probe faulty;
      ASSERT_EQ(faulty.Ask("holder " + name + " " + std::to_string(foreign)), "written");
      faulty.Kill();
    }
    Probe caller;
    EXPECT_EQ(Ask(caller, "mutex " + name + " 5000"), std::to_string(WAIT_ABANDONED)) << foreign;
    EXPECT_EQ(Ask(caller, "release " + name), "1") << foreign;
    EXPECT_EQ(Ask(caller, "close " + name), "1") << foreign;
    EXPECT_EQ(Ask(caller, "queue " + name + " w 64"), "1") << foreign;
    EXPECT_EQ(Ask(caller, "write " + name + " text"), "1") << foreign;
    caller.Kill();

    // Written again, a probe of 0 ms takes it as well.
    FirstWord(mutex) = static_cast<std::uint32_t>(foreign);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED)) << foreign;
    EXPECT_TRUE(ReleaseMutex(mutex));
    char text[16];
    DWORD read = 0, flags = 0;
    EXPECT_TRUE(ReadMsgQueue(reader, text, sizeof text, &read, 0, &flags)) << foreign;
    EXPECT_EQ(std::string(text, read), "text");
    CloseHandle(reader);
    CloseHandle(mutex);
  }
  kill(host, SIGKILL);
  ce::test::ExitCodeOf(host);
}

// An object whose words cannot be its own is mended before it is handed
// out again, for its new handle and those it had: a mutex's lock that names
// no thread is free (and abandoned), a semaphore's count is no more than its
// maximum, a queue whose chain cannot be walked starts again empty.
TEST_F(FaultyProgram, AnObjectWithDamagedWordsIsMendedBeforeItIsHandedOutAgain) {
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, FALSE};
  auto write = [](HANDLE queue) {
    char text[] = "text";
    return WriteMsgQueue(queue, text, 4, 0, 0) != FALSE;
  };
  struct Case {
    const char* name;
    std::function<HANDLE()> open;
    std::function<void(HANDLE)> damage;
    std::function<bool(HANDLE)> works;
  } const cases[] = {
      {"mutex", [] { return CreateMutexW(nullptr, FALSE, u"d-mutex"); },
       [](HANDLE h) { FirstWord(h) = 0x7fff0000; },
       [](HANDLE h) {
         const DWORD taken = WaitForSingleObject(h, 0);
         return (taken == WAIT_ABANDONED || taken == WAIT_OBJECT_0) && ReleaseMutex(h);
       }},
      {"semaphore", [] { return CreateSemaphoreW(nullptr, 1, 1, u"d-semaphore"); },
       [](HANDLE h) { FirstWord(h) = 5; },
       [](HANDLE h) {
         return WaitForSingleObject(h, 0) == WAIT_OBJECT_0 &&
                WaitForSingleObject(h, 0) == WAIT_TIMEOUT && ReleaseSemaphore(h, 1, nullptr);
       }},
      {"queue", [&options] { return CreateMsgQueue(u"d-queue", &options); },
       [](HANDLE h) { (&FirstWord(h))[2] = 0x12345678; },  // its span's head
       write},
      {"sound queue", [&options] { return CreateMsgQueue(u"s-queue", &options); }, [](HANDLE) {},
       write},
  };
  for (const Case& c : cases) {
    HANDLE first = c.open();
    ASSERT_NE(first, nullptr) << c.name;
    c.damage(first);
    HANDLE again = c.open();
    ASSERT_NE(again, nullptr) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << c.name;
    EXPECT_TRUE(c.works(again)) << c.name;
    EXPECT_TRUE(c.works(first)) << c.name;
    CloseHandle(again);
    CloseHandle(first);
  }
}

}  // namespace
