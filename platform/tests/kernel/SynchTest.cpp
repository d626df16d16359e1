// Mutexes, semaphores and events inside one program: unnamed ones live in
// the process, named ones in the device server; both must behave alike.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/synch.h"
#include "ce/thread.h"

namespace {

using ce::test::TestDevice;

// Runs on another thread and returns the wait result there.
DWORD WaitElsewhere(HANDLE h, DWORD ms) {
  // The join comes before the return, so the captured local is complete and still alive. The
  // thread has ended by then, so a mutex it acquired is left abandoned.
  DWORD result = 0;
  std::thread([&] { result = WaitForSingleObject(h, ms); }).join();
  return result;
}

// The parameter decides whether objects get a name, so each TEST_P body runs once with unnamed and
// once with named objects and must pass unchanged in both.
class Kinds : public ::testing::TestWithParam<bool> {
 protected:
  // A null name makes the create call produce an unnamed object.
  const WCHAR* Name(const WCHAR* name) const { return GetParam() ? name : nullptr; }
  TestDevice device_;
};

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, Kinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

TEST_P(Kinds, MutexOwnershipNestsPerThreadAndOnlyTheOwnerReleases) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Name(u"nest"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // The owner's second wait returns at once and adds a level, so two releases are needed before
  // another thread can take the mutex.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitElsewhere(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(m);
    // The last error belongs to the calling thread, so it has to be copied here; the main thread
    // would read its own value.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));

  // 77 is just a marker that would be overwritten if a successful release touched the last error.
  SetLastError(77);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), 77u);                                    // success leaves it alone
  EXPECT_EQ(WaitElsewhere(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitElsewhere(m, 0), WAIT_OBJECT_0);  // free now; that thread ends owning it
  // The main thread gave up both of its levels, and the mutex was last taken by another thread, so
  // this release is refused.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(m);
}

TEST_P(Kinds, MutexOfAnEndedThreadIsTakenAsAbandonedThenNormally) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Name(u"abandon"));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED still grants ownership, which is why the next wait elsewhere times out and a
  // release is due. After that release, a wait gives the normal result again.
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_EQ(WaitElsewhere(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // owned now
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_P(Kinds, BlockedWaitIsGrantedOnReleaseAndTimesOutOtherwise) {
  // TRUE makes the creating thread the owner from the start, without a wait.
  HANDLE m = CreateMutexW(nullptr, TRUE, Name(u"block"));
  EXPECT_EQ(WaitElsewhere(m, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    result = WaitForSingleObject(m, INFINITE);
    // The waiter releases before it ends, so the mutex is not left abandoned.
    ReleaseMutex(m);
  });
  // Gives the waiter time to block, so that the release has a waiting thread to hand the mutex to.
  Sleep(20);
  EXPECT_TRUE(ReleaseMutex(m));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST_P(Kinds, SemaphoreCountsAndLimits) {
  HANDLE s = CreateSemaphoreW(nullptr, 2, 3, Name(u"count"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  // The two waits brought the count from 2 to 0, so adding 3 just reaches the maximum of 3, and
  // the previous count reported is 0.
  EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
  // 3 + 1 would pass the maximum, so the call fails and adds nothing.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  std::atomic<DWORD> result{WAIT_FAILED};
  // Takes all three counts, so the waiter below must block until the single release.
  for (int i = 0; i < 3; ++i) WaitForSingleObject(s, 0);
  std::thread waiter([&] { result = WaitForSingleObject(s, INFINITE); });
  Sleep(20);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  CloseHandle(s);

  struct Bad {
    LONG initial, maximum;
  };
  // In turn: a maximum of zero, an initial count above the maximum, and a negative initial count.
  for (Bad bad : {Bad{0, 0}, Bad{3, 2}, Bad{-1, 2}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, bad.initial, bad.maximum, Name(u"bad")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_P(Kinds, AutoResetEventReleasesOneWaitManualStaysSet) {
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, Name(u"auto"));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);  // initially set
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(autoEvent, INFINITE); });
  Sleep(20);
  EXPECT_TRUE(SetEvent(autoEvent));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  // The one set was used up by the waiter, so nothing is left for this wait.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, Name(u"manual"));
  EXPECT_TRUE(EventModify(manual, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  // Neither this wait nor the one before it clears a manual-reset event; only ResetEvent below
  // does.
  EXPECT_EQ(WaitElsewhere(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A pulse releases the thread waiting then and leaves the event clear.
  std::atomic<bool> done{false};
  std::thread pulsed([&] {
    result = WaitForSingleObject(manual, INFINITE);
    done = true;
  });
  // A pulse sent before the thread is waiting has no effect on it, so pulses repeat until the
  // thread reports that its wait has ended.
  while (!done) {
    EXPECT_TRUE(PulseEvent(manual));
    Sleep(5);
  }
  pulsed.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(EventModify(manual, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(autoEvent);
  CloseHandle(manual);
}

TEST_P(Kinds, CallsOnTheWrongKindOfHandleFail) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Name(u"kind-m"));
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, Name(u"kind-e"));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseSemaphore(m, 1, nullptr));
  CloseHandle(m);
  // A closed handle makes the wait fail outright with WAIT_FAILED, which is distinct from a
  // timeout.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(e);
}

TEST(NamedObjects, OpeningAnExistingObjectSaysSoAndSharesIt) {
  TestDevice device;
  // A stale error of 5 shows that creating a new object resets the last error to 0.
  SetLastError(5);
  HANDLE first = CreateSemaphoreW(nullptr, 1, 1, u"shared");
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE second = CreateSemaphoreW(nullptr, 0, 7, u"shared");  // arguments ignored
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The count is still 1 from the first creation, not 0 from the second. Taking it through one
  // handle leaves nothing for the other, since both refer to one semaphore.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // Each kind has its own names.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"shared");
  EXPECT_EQ(GetLastError(), 0u);

  // The last close removes it: the next creation starts afresh.
  CloseHandle(first);
  CloseHandle(second);
  HANDLE fresh = CreateSemaphoreW(nullptr, 1, 1, u"shared");
  EXPECT_EQ(GetLastError(), 0u);
  // The old semaphore was left at count 0, so a wait that succeeds here proves that this is a new
  // object.
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);
  CloseHandle(fresh);
  CloseHandle(mutex);
}

}  // namespace
