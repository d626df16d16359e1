/*
 * Checks a scoped mutex lock and the base class of worker threads on real threads, with the trace
 * log as part of the evidence. A second thread takes the mutex where a wait has to fail, because a
 * Windows mutex lets its owner in again at once. The lock cases cover the normal scope, the
 * timeout, an abandoned mutex and a release that fails. The worker cases follow a thread from
 * Start to its exit code and look at the priority it runs with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/CQueryThread.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "device/DeviceProfile.h"

namespace {

using coretest::TraceTexts;

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tracing is on before the case starts and the old logs are removed after that, so the lines
    // read later are the case's own.
    coretest::EnableTrace(4);
    coretest::RemoveLogs();
  }
  void TearDown() override { coretest::EnableTrace(0); }
};

bool Contains(const std::vector<std::string>& texts, const std::string& wanted) {
  for (const std::string& text : texts) {
    if (text.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// Holds a mutex on a thread of its own until Release.
class OtherHolder {
 public:
  // The constructor returns only once the thread has the mutex, so a wait made after it is sure to
  // meet a held one. The flags are declared before m_thread and are therefore ready when the
  // thread starts.
  explicit OtherHolder(HANDLE mutex)
      : m_thread([this, mutex] {
          WaitForSingleObject(mutex, INFINITE);
          m_holding = true;
          while (!m_release) Sleep(5);
          // When the thread is told to abandon, it ends while it still owns the mutex.
          if (!m_abandon) ReleaseMutex(mutex);
        }) {
    while (!m_holding) Sleep(1);
  }
  ~OtherHolder() { Release(); }
  void Release() {
    m_release = true;
    // A second call, such as the destructor's after an explicit Release, finds nothing left to
    // join.
    if (m_thread.joinable()) m_thread.join();
  }
  void EndWithoutReleasing() {
    // This has to be set before m_release; otherwise the thread could wake in between and release
    // the mutex normally.
    m_abandon = true;
    Release();
  }

 private:
  std::atomic<bool> m_holding{false};
  std::atomic<bool> m_release{false};
  std::atomic<bool> m_abandon{false};
  std::thread m_thread;
};

TEST_F(ThreadsTest, LockerHoldsUntilItGoesOutOfScope) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_TestLockerMutex");
  {
    // After the wait in milliseconds come the owner and the mutex name for the trace. The flag
    // says whether a timeout raises, and the next argument is the code it raises. The last is the
    // code for a release that fails at the end of the scope.
    MutexLocker lock(mutex, 1000, u"Test::Hold()", u"test_mutex", true, MVERR_MUTEX_TIMEOUT,
                     MutexLocker::kNoCode);
    EXPECT_TRUE(lock.IsLocked());
    // The probe needs a thread of its own: on this one the wait would succeed, since the mutex is
    // already owned here.
    std::thread probe([mutex] {
      MutexLocker tryLock(mutex, 0, nullptr, nullptr, false, MVERR_MUTEX_TIMEOUT,
                          MutexLocker::kNoCode);
      EXPECT_FALSE(tryLock.IsLocked());
      EXPECT_TRUE(tryLock.Unlock(90));  // nothing held, nothing to release
    });
    probe.join();
  }
  // A wait of 0 succeeds on another thread only if the inner scope has really released the mutex.
  std::thread after([mutex] {
    MutexLocker again(mutex, 0, nullptr, nullptr, false, 0, MutexLocker::kNoCode);
    EXPECT_TRUE(again.IsLocked());
  });
  after.join();
  CloseHandle(mutex);
}

TEST_F(ThreadsTest, TimeOutTracesAndRaisesWhenAsked) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_TestLockerMutex");
  OtherHolder holder(mutex);
  {
    MutexLocker quiet(mutex, 20, nullptr, nullptr, false, 0, MutexLocker::kNoCode);
    EXPECT_FALSE(quiet.IsLocked());
    MutexLocker named(mutex, 20, u"Store::Write()", u"store_mutex", false, 0, MutexLocker::kNoCode);
    EXPECT_FALSE(named.IsLocked());
  }
  try {
    // The wait of 0 fails at once, and the flag turns that into an exception with the given code
    // 53.
    MutexLocker raising(mutex, 0, nullptr, nullptr, true, 53, MutexLocker::kNoCode);
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 53u);
  }
  const std::vector<std::string> texts = TraceTexts();
  ASSERT_EQ(texts.size(), 1u) << "only the locker with an owner traces";
  // 258 is WAIT_TIMEOUT. Only the start of the line is compared, because the elapsed time at its
  // end changes from run to run.
  EXPECT_EQ(texts[0].rfind("***mutex*** ~ Store::Write() \"store_mutex\" 258 (", 0), 0u)
      << texts[0];
  EXPECT_NE(texts[0].find(") elapsed: "), std::string::npos) << texts[0];
  holder.Release();
  CloseHandle(mutex);
}

TEST_F(ThreadsTest, AbandonedMutexCountsAsLocked) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_TestLockerMutex");
  OtherHolder holder(mutex);
  holder.EndWithoutReleasing();
  {
    // The wait on an abandoned mutex gives ownership along with a special result. The locker has
    // to take that as success, or the mutex would stay held by this thread.
    MutexLocker lock(mutex, 1000, u"Test::Abandoned()", u"test_mutex", true, MVERR_MUTEX_TIMEOUT,
                     MutexLocker::kNoCode);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(lock.Unlock(90));
    // After an explicit Unlock the locker no longer counts as holding, so its destructor has
    // nothing to release.
    EXPECT_FALSE(lock.IsLocked());
  }
  CloseHandle(mutex);
}

TEST_F(ThreadsTest, FailedReleaseRaisesTheGivenCode) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_TestLockerMutex");
  MutexLocker lock(mutex, 0, u"Test::Release()", u"test_mutex", false, 0, MutexLocker::kNoCode);
  ASSERT_TRUE(lock.IsLocked());
  ReleaseMutex(mutex);  // released behind the locker's back
  // With kNoCode a failed release is reported by the return value. The locker still counts as
  // holding afterwards, which is why the next Unlock tries again and can raise 90.
  EXPECT_FALSE(lock.Unlock(MutexLocker::kNoCode));
  try {
    lock.Unlock(90);
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 90u);
    EXPECT_EQ(e.GetSysError(), static_cast<LONG>(ERROR_NOT_OWNER));
  }
  // 288 is ERROR_NOT_OWNER, the system error checked above.
  EXPECT_TRUE(Contains(TraceTexts(), "***mutex*** ^ Test::Release() \"test_mutex\" 288"));
  CloseHandle(mutex);
}

// Leaving a scope cannot raise: a locker whose release fails there traces the
// code its holder gave instead of raising it.
TEST_F(ThreadsTest, FailedReleaseAtScopeEndIsTracedNotRaised) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Mirevo_TestLockerMutex");
  // The locker lives inside the checked block, so its destructor runs there and an exception from
  // it would be seen.
  EXPECT_NO_THROW({
    MutexLocker lock(mutex, 0, u"Test::Leave()", u"test_mutex", false, 0, 90);
    ASSERT_TRUE(lock.IsLocked());
    ReleaseMutex(mutex);  // released behind the locker's back
  });
  EXPECT_TRUE(Contains(TraceTexts(), "***mutex*** ^ Test::Leave() \"test_mutex\" 288"));
  // The first line reports the failed release, and this second one carries the code 90 that could
  // not be raised.
  EXPECT_TRUE(Contains(TraceTexts(),
                       "***mutex*** ^ Test::Leave() \"test_mutex\" not released at scope end, "
                       "code 90"));
  CloseHandle(mutex);
}

class Worker : public CQueryThread {
 public:
  enum class Outcome { kReturn, kMVException, kOther };
  explicit Worker(Outcome outcome) : m_outcome(outcome) {}
  std::atomic<void*> seen{nullptr};

 protected:
  void Run(void* arg) override {
    // The argument is recorded before a possible throw, so the case can check that Start's pointer
    // reaches Run unchanged.
    seen = arg;
    if (m_outcome == Outcome::kMVException) throw MVException(47, 32);
    if (m_outcome == Outcome::kOther) throw std::runtime_error("boom");
  }

 private:
  Outcome m_outcome;
};

DWORD RunToEnd(CQueryThread& thread, void* arg) {
  thread.Start(arg);
  EXPECT_NE(thread.GetHandle(), nullptr);
  EXPECT_NE(thread.GetThreadId(), 0u);
  // The exit code is final only after the thread has ended; before that GetExitCodeThread reports
  // the thread as still active.
  EXPECT_EQ(WaitForSingleObject(thread.GetHandle(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  // A start value other than 0 or 1 keeps a failed query from looking like a real exit code.
  DWORD code = 0xDEAD;
  GetExitCodeThread(thread.GetHandle(), &code);
  return code;
}

TEST_F(ThreadsTest, WorkerExitCodes) {
  int argument = 0;
  Worker normal(Worker::Outcome::kReturn);
  EXPECT_EQ(RunToEnd(normal, &argument), 0u);
  EXPECT_EQ(normal.seen.load(), &argument);

  Worker failing(Worker::Outcome::kMVException);
  // Both kinds of exception end the thread with 1 and do not leave it. Only the trace texts below
  // tell them apart.
  EXPECT_EQ(RunToEnd(failing, nullptr), 1u);
  Worker unknown(Worker::Outcome::kOther);
  EXPECT_EQ(RunToEnd(unknown, nullptr), 1u);

  const std::vector<std::string> texts = TraceTexts();
  EXPECT_TRUE(Contains(
      texts, "CQueryThread::ThreadProc(): MVException thrown in sync thread (error 47, 32)"));
  EXPECT_TRUE(
      Contains(texts, "CQueryThread::ThreadProc(): Unknown exception thrown in sync thread"));
}

class PriorityProbe : public CQueryThread {
 public:
  std::atomic<bool> release{false};

 protected:
  void Run(void*) override {
    while (!release) Sleep(5);
  }
};

TEST_F(ThreadsTest, WorkersRunLowestOnASmartphone) {
  struct Case {
    const char* type;
    int priority;
  };
  for (const Case& c :
       {Case{"Smartphone", THREAD_PRIORITY_LOWEST}, Case{"PocketPC", THREAD_PRIORITY_NORMAL}}) {
    ce::device::SetProfileString("platform", "type", c.type);
    ce::device::SetProfileString("platform", "deny_type_query", "0");
    // The new platform type has to be in force before Start, as the started thread's priority
    // depends on it.
    ce::device::ReloadProfile();
    PriorityProbe probe;
    probe.Start(nullptr);
    EXPECT_EQ(GetThreadPriority(probe.GetHandle()), c.priority) << c.type;
    probe.release = true;
    // The probe must not go out of scope while its thread still reads release, so the loop waits
    // for the thread to end.
    WaitForSingleObject(probe.GetHandle(), 5000);
  }
}

}  // namespace
