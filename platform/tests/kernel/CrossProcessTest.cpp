// Kernel objects shared by real processes of one device: ownership,
// abandonment, counts and queue ends follow the programs that hold them,
// including programs killed with SIGKILL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "ce/thread.h"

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

}  // namespace
