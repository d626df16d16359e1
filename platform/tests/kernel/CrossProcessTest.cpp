// Kernel objects shared by real processes of one device: ownership,
// abandonment, counts and queue ends follow the programs that hold them,
// including programs killed with SIGKILL.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "ce/thread.h"
#include "kernel/ServerObject.h"
#include "server/SharedMemory.h"

namespace {

using ce::test::Probe;
using ce::test::TestDevice;

constexpr const char* kObjectZero = "0";   // WAIT_OBJECT_0
constexpr const char* kAbandoned = "128";  // WAIT_ABANDONED
constexpr const char* kTimedOut = "258";   // WAIT_TIMEOUT

class CrossProcess : public ::testing::Test {
 protected:
  TestDevice device_;
};

TEST_F(CrossProcess, AMutexOfAKilledProgramIsTakenAsAbandoned) {
  Probe holder;
  ASSERT_EQ(holder.Ask("mutex held 0"), kObjectZero);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"held");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  holder.Kill();
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_F(CrossProcess, AMutexOfAThreadThatEndedInAnotherProgramIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"thread");
  Probe other;
  ASSERT_EQ(other.Ask("thread-mutex thread"), "done");
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_ABANDONED));
  // The other program sees it owned by this one now.
  EXPECT_EQ(other.Ask("mutex thread 0"), kTimedOut);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(other.Ask("mutex thread 0"), kObjectZero);
  CloseHandle(m);
}

TEST_F(CrossProcess, AReleaseInOneProgramGrantsAWaitInAnother) {
  Probe holder;
  ASSERT_EQ(holder.Ask("mutex pass 0"), kObjectZero);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"pass");
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(m, 5000);
    ReleaseMutex(m);
  });
  Sleep(20);
  EXPECT_EQ(holder.Ask("release pass"), "1");
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST_F(CrossProcess, FiveReadersInAnyProgramsThenASixthTimesOutThenAFreshSemaphore) {
  Probe a, b;
  ASSERT_EQ(a.Ask("sem lock 5 5"), "1");
  ASSERT_EQ(b.Ask("sem lock 5 5"), "1");
  HANDLE s = CreateSemaphoreW(nullptr, 5, 5, u"lock");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(a.Ask("wait lock 200"), kObjectZero);
  EXPECT_EQ(a.Ask("wait lock 0"), kObjectZero);
  EXPECT_EQ(b.Ask("wait lock 200"), kObjectZero);
  EXPECT_EQ(b.Ask("wait lock 0"), kObjectZero);
  EXPECT_EQ(WaitForSingleObject(s, 200), WAIT_OBJECT_0);
  EXPECT_EQ(a.Ask("wait lock 200"), kTimedOut);

  // A killed holder's counts are not given back while the semaphore lives...
  b.Kill();
  EXPECT_EQ(a.Ask("wait lock 0"), kTimedOut);
  // ...and once every handle is closed the next one starts with all five.
  a.Kill();
  CloseHandle(s);
  HANDLE fresh = CreateSemaphoreW(nullptr, 5, 5, u"lock");
  EXPECT_EQ(GetLastError(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(fresh);
}

TEST_F(CrossProcess, AMessageWrittenWithNoReaderIsReadLater) {
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 256, FALSE};
  HANDLE keep = CreateMsgQueue(u"cmd", &options);  // keeps the queue, reads nothing
  {
    Probe writer;
    ASSERT_EQ(writer.Ask("queue cmd w 256"), "1");
    EXPECT_EQ(writer.Ask("write cmd <Sync>0x1</Sync>"), "1");
  }  // the writer is gone
  options.bReadAccess = TRUE;
  HANDLE reader = CreateMsgQueue(u"cmd", &options);
  char buffer[256];
  DWORD read = 0, flags = 0;
  ASSERT_TRUE(ReadMsgQueue(reader, buffer, sizeof buffer, &read, 0, &flags));
  EXPECT_EQ(std::string(buffer, read), "<Sync>0x1</Sync>");
  CloseMsgQueue(reader);
  CloseMsgQueue(keep);
}

TEST_F(CrossProcess, ReaderAndWriterCountsDropWhenAProgramIsKilled) {
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 102, FALSE};
  HANDLE out = CreateMsgQueue(u"MIREVO1", &options);
  Probe owner;
  ASSERT_EQ(owner.Ask("queue MIREVO1 r 102"), "1");
  ASSERT_EQ(owner.Ask("queue MIREVO1 w 102"), "1");
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  ASSERT_TRUE(GetMsgQueueInfo(out, &info));
  EXPECT_EQ(info.wNumReaders, 1);
  EXPECT_EQ(info.wNumWriters, 2);
  owner.Kill();
  ASSERT_TRUE(GetMsgQueueInfo(out, &info));
  EXPECT_EQ(info.wNumReaders, 0);
  EXPECT_EQ(info.wNumWriters, 1);
  CloseMsgQueue(out);
}

// Every message there is, read at once.
std::vector<std::string> Drain(HANDLE queue) {
  std::vector<std::string> messages;
  char buffer[64];
  DWORD read = 0, flags = 0;
  while (ReadMsgQueue(queue, buffer, sizeof buffer, &read, 0, &flags)) {
    messages.emplace_back(buffer, read);
  }
  return messages;
}

DWORD CurrentMessages(HANDLE queue) {
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  GetMsgQueueInfo(queue, &info);
  return info.dwCurrentMessages;
}

// A writer that dies holding a queue's guard, with its message half made
// or made and published but not yet counted: the queue shows whole
// messages only, counts them right, and goes on working.
TEST_F(CrossProcess, AWriterThatDiesInTheMiddleOfAWriteLeavesTheQueueWhole) {
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 64, FALSE};
  HANDLE writer = CreateMsgQueue(u"torn", &options);
  options.bReadAccess = TRUE;
  HANDLE reader = CreateMsgQueue(u"torn", &options);
  using ce::server::QueueSlot;
  auto object = ce::kernel::LookupServerObject(writer, {ce::kernel::ServerKind::kQueueWrite});
  QueueSlot* queue = object->Slot<QueueSlot>();
  void* base = object->memory().base();

  const struct {
    const char* name;
    bool published;
    std::vector<std::string> read;
  } cases[] = {
      {"half made", false, {"before"}},
      {"published, not counted", true, {"before", "dying"}},
  };
  for (const auto& c : cases) {
    char before[] = "before";
    ASSERT_TRUE(WriteMsgQueue(writer, before, 6, 0, 0)) << c.name;
    const pid_t child = fork();
    if (child == 0) {
      // As a writer does, up to the point where it is killed.
      queue->guard.store(static_cast<std::uint32_t>(getpid()));
      const std::uint64_t span = queue->span.load();
      ce::server::Position tail = ce::server::SpanTail(span);
      auto* message = reinterpret_cast<ce::server::BlockMessage*>(
          ce::server::PageAt(base, tail.page) + tail.offset);
      message->length = 5;
      message->flags = 0;
      std::memcpy(message + 1, "dying", 5);
      if (c.published) {
        tail.offset += sizeof *message + ce::server::Padded(5);
        queue->span.store(ce::server::PackSpan(ce::server::SpanHead(span), tail));
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    char first[64];
    DWORD read = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(reader, first, sizeof first, &read, 0, &flags)) << c.name;
    EXPECT_EQ(CurrentMessages(reader), c.read.size() - 1) << c.name;  // counted again
    auto messages = Drain(reader);
    messages.insert(messages.begin(), std::string(first, read));
    EXPECT_EQ(messages, c.read) << c.name;
    EXPECT_EQ(CurrentMessages(reader), 0u) << c.name;
    char after[] = "after";
    EXPECT_TRUE(WriteMsgQueue(writer, after, 5, 0, 0)) << c.name;
    EXPECT_EQ(CurrentMessages(reader), 1u) << c.name;
    EXPECT_EQ(Drain(reader), std::vector<std::string>{"after"}) << c.name;
  }
  CloseMsgQueue(reader);
  CloseMsgQueue(writer);
}

// Programs killed at any moment while they take a mutex, write a message
// and release: the mutex is free or abandoned, never stuck, and the queue
// holds each program's numbers whole and in order.
TEST_F(CrossProcess, ProgramsKilledAtAnyMomentLeaveTheMutexAndTheQueueWhole) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"stress");
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 16, TRUE};
  HANDLE queue = CreateMsgQueue(u"stress", &options);
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    {
      Probe writer;
      writer.Send("spam stress");
      Sleep(1 + random() % 30);
    }  // killed
    const DWORD wait = WaitForSingleObject(mutex, 2000);
    EXPECT_TRUE(wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) << round << ": " << wait;
    EXPECT_TRUE(ReleaseMutex(mutex)) << round;
    unsigned expected = 1;
    for (const std::string& message : Drain(queue)) {
      ASSERT_EQ(message, std::to_string(expected)) << round;
      ++expected;
    }
    EXPECT_EQ(CurrentMessages(queue), 0u) << round;
  }
  CloseMsgQueue(queue);
  CloseHandle(mutex);
}

TEST_F(CrossProcess, AReaderBlockedForeverOnAQueueHandleWakesOnEventModify) {
  Probe reader;
  ASSERT_EQ(reader.Ask("queue STATUS1 r 102"), "1");
  reader.Send("wait STATUS1 4294967295");
  MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 102, TRUE};
  HANDLE mine = CreateMsgQueue(u"STATUS1", &options);
  Sleep(30);
  EXPECT_TRUE(EventModify(mine, EVENT_SET));
  EXPECT_EQ(reader.ReadLine(), kObjectZero);
  CloseMsgQueue(mine);
}

// A child made by fork while other threads of the parent allocate and free
// (as a page engine's do when it starts a helper) forgets the parent's link
// and handles and reaches the device on a link of its own; the parent's stay
// as they were.
TEST_F(CrossProcess, AChildForkedWhileOtherThreadsAllocateGetsALinkOfItsOwn) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"forked");
  ASSERT_NE(m, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    busy.emplace_back([&stop, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      // Allocations from call paths of many depths, so that the allocator
      // keeps recording new ones.
      std::function<void(int)> churn = [&](int depth) {
        if (depth > 0) return churn(depth - 1);
        std::vector<std::string> held(1 + random() % 16, std::string(64, 'x'));
      };
      while (!stop) churn(static_cast<int>(random() % 24));
    });
  }
  int hung = 0, failed = 0;
  for (int round = 0; round < 60 && hung == 0; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      HANDLE own = CreateMutexW(nullptr, FALSE, u"forked");
      const bool ok = own != nullptr && GetLastError() == ERROR_ALREADY_EXISTS &&
                      WaitForSingleObject(own, 0) == WAIT_OBJECT_0 && ReleaseMutex(own);
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; ended == 0 && waited < 1000; ++waited) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
      ++hung;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
  EXPECT_EQ(hung, 0) << "a forked child did not end within 20 s";
  EXPECT_EQ(failed, 0);
  // The parent's own link and handle are untouched.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
