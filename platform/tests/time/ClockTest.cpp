// The clocks and the test clock that tests and the window layer drive.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "TimeTestDevice.h"
#include "ce/timeapi.h"

namespace {

using Clock = TimeTestDevice;

// Checks tick count and wall clock in two modes: set by a test, where they stand still until
// advanced, and taken from the host plus the profile's offsets. The fixture gives each test its
// own profile and clears the test clock afterwards, since that clock is shared by the whole
// process. Wall times are compared as lists of fields in SYSTEMTIME order, with the day of the
// week third. Comparisons with the running host clock allow 60 seconds for a slow run.
std::vector<WORD> Fields(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

TEST_F(Clock, SystemTimeFillsDayOfWeekAndMilliseconds) {
  SetUtc(Time(2009, 4, 16, 14, 5, 9, 250));
  SYSTEMTIME now;
  GetSystemTime(&now);
  // The third field is computed: Time leaves the day of the week at 0, yet 16 April 2009 reads as
  // 4, a Thursday.
  EXPECT_EQ(Fields(now), (std::vector<WORD>{2009, 4, 4, 16, 14, 5, 9, 250}));
  GetLocalTime(&now);  // the device's zone defaults to UTC
  EXPECT_EQ(Fields(now), (std::vector<WORD>{2009, 4, 4, 16, 14, 5, 9, 250}));
}

TEST_F(Clock, TestClockStandsStillAndAdvancesWithoutSleeping) {
  // This is 0x100 (256) ticks before the 32-bit counter wraps.
  ce::time::SetTestTickCount(0xFFFFFF00u);
  SetUtc(Time(2009, 12, 31, 23, 59, 59, 900));
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);

  // 0x200 is 512 ms. The ticks pass zero and land on 0x100, while 23:59:59.900 becomes
  // 00:00:00.412 on Friday, 1 January 2010.
  ce::time::AdvanceTestClock(0x200);
  const DWORD later = GetTickCount();
  EXPECT_EQ(later, 0x100u);  // wrapped
  // Unsigned subtraction gives the true distance even across the wrap.
  EXPECT_EQ(later - 0xFFFFFF00u, 0x200u);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(Fields(now), (std::vector<WORD>{2010, 1, 5, 1, 0, 0, 0, 412}));

  // One second back from 00:00:00.412 is 23:59:59.412 on 31 December.
  ce::time::AdvanceTestClock(-1000);
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2009);  // a clock set back
}

TEST_F(Clock, AdvancingTakesOverFromTheHostClock) {
  // Starts from the host clocks, so that the advance has to take their current values as its base.
  ce::time::ClearTestClock();
  EXPECT_FALSE(ce::time::IsTestTickCountSet());
  const DWORD before = ce::time::HostTickCount();
  ce::time::AdvanceTestClock(13000);
  EXPECT_TRUE(ce::time::IsTestTickCountSet());
  EXPECT_TRUE(ce::time::IsTestWallClockSet());
  const DWORD after = GetTickCount();
  EXPECT_GE(after - before, 13000u);
  EXPECT_LT(after - before, 13000u + 60000u);
  // Once advanced, the clock stands still, so a second reading is identical.
  EXPECT_EQ(GetTickCount(), after);

  ce::time::ClearTestClock();
  EXPECT_FALSE(ce::time::IsTestWallClockSet());
  EXPECT_LT(GetTickCount() - before, 60000u);  // host clock again
}

TEST_F(Clock, ObserversHearEveryChangeUntilRemoved) {
  int calls = 0;
  DWORD seen = 0;
  const int id = ce::time::AddTestClockObserver([&] {
    ++calls;
    seen = GetTickCount();  // the clock may be read from inside
  });
  ce::time::SetTestTickCount(100);
  ce::time::AdvanceTestClock(50);
  // Setting and advancing call the observer once each. The second call already sees 100 + 50, so
  // observers run after the change is made.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, 150u);
  ce::time::RemoveTestClockObserver(id);
  ce::time::AdvanceTestClock(50);
  EXPECT_EQ(calls, 2);
}

TEST_F(Clock, ProfileOffsetsMoveTheHostClocksOfEveryProcess) {
  ASSERT_TRUE(
      ce::device::SetProfileString("clock", "offset_ms", "-90061000"));  // 1 d 1 h 1 min 1 s
  ASSERT_TRUE(ce::device::SetProfileString("clock", "tick_offset_ms", "600001"));
  const auto wallShift =
      static_cast<std::int64_t>(ce::time::HostWallClockUtc() - ce::time::WallClockUtc()) / 10'000;
  // A negative offset puts the device's clock behind the host's, so host minus device is positive.
  // The division by 10'000 turned 100 ns units into milliseconds.
  EXPECT_GT(wallShift, 90061000 - 60000);
  EXPECT_LE(wallShift, 90061000);
  const DWORD tickShift = GetTickCount() - ce::time::HostTickCount();
  EXPECT_GE(tickShift, 600001u - 60000u);
  EXPECT_LE(tickShift, 600001u);

  // A test clock reads what the test set.
  SetUtc(Time(2009, 4, 16, 14, 5, 9));
  ce::time::SetTestTickCount(5);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(Fields(now), (std::vector<WORD>{2009, 4, 4, 16, 14, 5, 9, 0}));
  EXPECT_EQ(GetTickCount(), 5u);
}

// The offsets are not looked up in the profile on every call; a change
// another program makes must still count from its next reading on.
TEST_F(Clock, AnOffsetAnotherProgramSetsCountsAtOnce) {
  // This reading comes before any child writes, so an offset remembered from it would be 0. The
  // signed cast lets the tiny negative difference between two successive readings compare
  // properly.
  EXPECT_LE(static_cast<LONG>(GetTickCount() - ce::time::HostTickCount()), 0);
  // The 0 in the middle shows that removing an offset is noticed as well as setting one.
  for (const char* offset : {"600001", "0", "1200002"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child only writes the profile and leaves by _exit, so this process can learn of the
    // change only through the profile.
    if (child == 0) _exit(ce::device::SetProfileString("clock", "tick_offset_ms", offset) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto shift = static_cast<LONG>(GetTickCount() - ce::time::HostTickCount());
    EXPECT_LE(shift, std::stol(offset)) << offset;
    EXPECT_GE(shift, std::stol(offset) - 60000) << offset;
  }
}

}  // namespace
