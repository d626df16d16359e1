// Threads: ids, ends and exit codes, priorities, and cooperative
// termination of threads blocked in the layer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "TestDevice.h"
#include "ce/lasterror.h"
#include "ce/msgqueue.h"
#include "ce/synch.h"
#include "ce/thread.h"
#include "kernel/ThreadAbort.h"

namespace {

using ce::test::TestDevice;

// Runs a std::function on a layer thread.
DWORD WINAPI RunFunction(LPVOID parameter) {
  // The thread gets only the address of the caller's std::function, so that object and whatever it
  // captures by reference must outlive the thread.
  return (*static_cast<std::function<DWORD()>*>(parameter))();
}

// Taking the body by non-const reference keeps temporaries out: the address handed to the thread
// must stay valid until the thread has ended. Callers therefore keep the function in a local and
// wait on the handle before leaving the scope.
HANDLE Start(std::function<DWORD()>& body, DWORD* id = nullptr) {
  DWORD ignored;
  return CreateThread(nullptr, 0, RunFunction, &body, 0, id ? id : &ignored);
}

// The go flag holds the thread in its loop, so the still-running answers can be checked before it
// is released to return 7.
TEST(Threads, RunAtOnceWithTheirOwnIdAndEndWithTheirExitCode) {
  std::atomic<DWORD> seenId{0};
  std::atomic<bool> go{false};
  std::function<DWORD()> body = [&]() -> DWORD {
    // The stored id is compared only after the wait for the thread's end, when the store has
    // surely happened.
    seenId = GetCurrentThreadId();
    while (!go) Sleep(1);
    return 7;
  };
  DWORD id = 0;
  HANDLE t = Start(body, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // The thread cannot end while go is false, so a short wait has to run out.
  EXPECT_EQ(WaitForSingleObject(t, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  go = true;
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(seenId.load(), id);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);

  // The body has no return statement, so the exit code 1 checked below can come from ExitThread
  // alone.
  std::function<DWORD()> exits = []() -> DWORD { ExitThread(1); };
  HANDLE e = Start(exits);
  WaitForSingleObject(e, INFINITE);
  EXPECT_TRUE(GetExitCodeThread(e, &code));
  EXPECT_EQ(code, 1u);
  CloseHandle(t);
  CloseHandle(e);

  SetLastError(0);
  // A suspended start is refused with a null handle, so there is nothing to close. The last error
  // is zeroed first to show that this call set it.
  EXPECT_EQ(CreateThread(nullptr, 0, RunFunction, &body, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// fork copies the parent's memory into a process whose single thread has a new kernel id, so a
// value cached before the fork would be stale in the child.
TEST(Threads, AForkedChildAnswersItsOwnThreadId) {
  // The parent has asked first, so a remembered id would be the parent's.
  const DWORD parentId = GetCurrentThreadId();
  ASSERT_EQ(parentId, static_cast<DWORD>(gettid()));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DWORD id = GetCurrentThreadId();
    // The child reports through its exit status, 0 for a right answer. _exit keeps it from
    // returning into the test runner and running the remaining tests a second time.
    _exit(id == static_cast<DWORD>(gettid()) && id != parentId ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetCurrentThreadId(), parentId);
}

TEST(Threads, PrioritiesAreRecordedOnTheDevicesScaleAndLowerTheHostPriority) {
  std::atomic<bool> go{false};
  // -100 lies below the lowest host nice value, -20, so a thread that never stored its own reading
  // fails the comparison at the end.
  std::atomic<int> nice{-100};
  std::function<DWORD()> body = [&]() -> DWORD {
    while (!go) Sleep(1);
    // On Linux a thread id given here selects that one thread's nice value. It is read after go is
    // set, and so after the priority change below.
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return THREAD_PRIORITY_LOWEST == GetThreadPriority(GetCurrentThread()) ? 0 : 1;
  };
  HANDLE t = Start(body);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
  SetLastError(0);
  // 8 is off the scale and refused. The thread's own check for THREAD_PRIORITY_LOWEST runs later
  // and so also shows that the refused call changed nothing.
  EXPECT_FALSE(SetThreadPriority(t, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  go = true;
  WaitForSingleObject(t, INFINITE);
  DWORD code = 9;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  // A higher nice value means a lower host priority, so the worker's must exceed that of the
  // test's own thread.
  EXPECT_GT(nice.load(), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
  CloseHandle(t);
  // A closed handle no longer names a thread, and the call answers with its error value.
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_ERROR_RETURN);
}

// Each blocking call a terminated thread may sit in.
struct Blocking {
  // Serves as the failure trace and as the suffix of the generated test name, so it must be unique
  // and made of letters, digits or underscores.
  const char* name;
  std::function<bool()> call;  // true when it failed with ERROR_OPERATION_ABORTED
};

// The parameter is an index into the list that BlockingCalls returns.
class Termination : public ::testing::TestWithParam<int> {
 protected:
  TestDevice device_;
};

// Builds a new list on each call. The position of an entry is its test parameter, so a new entry
// also needs a wider range where the suite is instantiated.
std::vector<Blocking> BlockingCalls() {
  // Reads the last error of the call just made. In the entries below it stands before the close in
  // the && chain, because closing the handle could overwrite the error.
  auto aborted = [] { return GetLastError() == static_cast<DWORD>(ERROR_OPERATION_ABORTED); };
  return {
      {"Sleep",
       [] {
         // Sleep returns nothing, so this entry asks for the abort request itself instead of
         // checking a result.
         Sleep(INFINITE);
         return ce::kernel::ThreadAbortRequested();
       }},
      {"UnnamedEvent",
       [=] {
         HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
         return WaitForSingleObject(e, INFINITE) == WAIT_FAILED && aborted() && CloseHandle(e);
       }},
      {"NamedMutex",
       [=] {
         // This opens the mutex that the test's main thread already owns under the same name, so
         // the wait blocks.
         HANDLE m = CreateMutexW(nullptr, FALSE, u"taken");
         return WaitForSingleObject(m, INFINITE) == WAIT_FAILED && aborted() && CloseHandle(m);
       }},
      {"QueueRead",
       [=] {
         // MSGQUEUE_ALLOW_BROKEN lets the queue exist without a writer. Nothing writes to it, so
         // the read blocks until the thread is terminated.
         MSGQUEUEOPTIONS options{sizeof options, MSGQUEUE_ALLOW_BROKEN, 0, 16, TRUE};
         HANDLE q = CreateMsgQueue(u"silent", &options);
         char buffer[16];
         DWORD read, flags;
         return !ReadMsgQueue(q, buffer, sizeof buffer, &read, INFINITE, &flags) && aborted() &&
                CloseMsgQueue(q);
       }},
  };
}

TEST_P(Termination, ReturnsAtOnceAndTheBlockedCallFails) {
  // The list is a temporary that dies at the end of this statement, so the entry is copied out of
  // it.
  const Blocking blocking = BlockingCalls()[GetParam()];
  SCOPED_TRACE(blocking.name);
  // Taken before the thread starts, so that the NamedMutex case finds it owned. The other cases do
  // not use it.
  HANDLE held = CreateMutexW(nullptr, TRUE, u"taken");
  std::atomic<bool> failedRight{false};
  std::atomic<bool> laterCallFailed{false};
  std::atomic<bool> hookRan{false};
  std::function<DWORD()> body = [&]() -> DWORD {
    // Registered before the blocking call, so it is in place when the termination arrives.
    ce::kernel::AbortHook hook([&] { hookRan = true; });
    failedRight = blocking.call();
    // Blocking calls keep failing at once; the thread just runs to its end.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Nobody sets this event. A wait that merely ran its second would answer WAIT_TIMEOUT, so
    // WAIT_FAILED shows that it was refused.
    laterCallFailed = WaitForSingleObject(e, 1000) == WAIT_FAILED;
    CloseHandle(e);
    // The exit code read at the end is 33, not this 0: the code given to TerminateThread wins over
    // the body's return value.
    return 0;
  };
  HANDLE t = Start(body);
  // Gives the thread time to enter its blocking call before it is terminated.
  Sleep(30);
  EXPECT_TRUE(TerminateThread(t, 33));
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(failedRight.load());
  EXPECT_TRUE(laterCallFailed.load());
  EXPECT_TRUE(hookRan.load());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 33u);
  CloseHandle(t);
  ReleaseMutex(held);
  CloseHandle(held);
}

// The end of the range is exclusive: parameters 0 to 3 select the four entries.
INSTANTIATE_TEST_SUITE_P(Calls, Termination, ::testing::Range(0, 4),
                         [](const auto& info) { return BlockingCalls()[info.param].name; });

TEST(Threads, ATerminatedThreadsNamedMutexesAreAbandonedAtOnce) {
  TestDevice device;
  std::atomic<bool> owns{false};
  std::function<DWORD()> body = [&]() -> DWORD {
    // The body neither releases nor closes this mutex, so the thread ends while still owning it.
    HANDLE m = CreateMutexW(nullptr, FALSE, u"worker");
    owns = WaitForSingleObject(m, 0) == WAIT_OBJECT_0;
    Sleep(INFINITE);
    return 0;
  };
  HANDLE t = Start(body);
  while (!owns) Sleep(1);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"worker");
  EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateThread(t, 0);
  // WAIT_ABANDONED also makes the waiter the owner, hence the release that follows. The thread
  // itself is waited for only afterwards, so its mutex must be given up without that wait.
  EXPECT_EQ(WaitForSingleObject(m, 2000), static_cast<DWORD>(WAIT_ABANDONED));
  ReleaseMutex(m);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  CloseHandle(m);
}

}  // namespace
