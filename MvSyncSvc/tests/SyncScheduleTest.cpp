// When a scheduled sync is due, from the frequency record, and the times the
// service keeps.
#include <gtest/gtest.h>

#include "MvSyncSvc/SyncSchedule.h"
#include "ServiceTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"

namespace svctest {
namespace {

SYSTEMTIME At(WORD day, WORD hour, WORD minute = 0, WORD second = 0) {
  SYSTEMTIME time = {};
  time.wYear = 2009;
  time.wMonth = 4;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

SYSTEMTIME NoTime() {
  SYSTEMTIME time = At(1, 0);
  SetNoTime(time);
  return time;
}

SyncSchedule Schedule(LONG frequency, std::vector<LONG> halfHours = {}) {
  SyncSchedule schedule;
  schedule.frequency = frequency;
  for (LONG h : halfHours) schedule.startTimes.push_back(h * 1800);
  return schedule;
}

TEST(SyncScheduleTest, DueWhenTheLatestScheduledTimePassedSinceTheLastSync) {
  const struct {
    const char* name;
    SyncSchedule schedule;
    SYSTEMTIME now;
    SYSTEMTIME last;
    bool due;
    SYSTEMTIME next;
  } cases[] = {
      {"hourly, last before the hour", Schedule(24), At(16, 10, 20), At(16, 9, 10), true,
       At(16, 11)},
      {"hourly, last within the hour", Schedule(24), At(16, 10, 20), At(16, 10, 5), false,
       At(16, 11)},
      {"daily, last yesterday", Schedule(1), At(16, 7), At(15, 8), true, At(17, 0)},
      {"start times, last before 08:00", Schedule(999, {16, 40}), At(16, 12), At(16, 7), true,
       At(16, 20)},
      {"start times, last after 08:00", Schedule(999, {16, 40}), At(16, 12), At(16, 9), false,
       At(16, 20)},
      // Used in the record's order, never sorted: yesterday 08:00 to today
      // 20:00 is the first interval that holds now.
      {"start times out of order, recent", Schedule(999, {40, 16}), At(16, 12), At(15, 9), false,
       At(16, 20)},
      {"start times out of order, old", Schedule(999, {40, 16}), At(16, 12), At(15, 7), true,
       At(16, 20)},
      {"never synced", Schedule(8), At(16, 12), NoTime(), true, At(16, 15)},
      // The boundaries: a scheduled time belongs to the interval it starts,
      // and a sync made at that very time counts as made after it.
      {"now on the hour", Schedule(24), At(16, 10), At(16, 9, 59, 59), true, At(16, 11)},
      {"now a second before the hour", Schedule(24), At(16, 9, 59, 59), At(16, 9), false,
       At(16, 10)},
      {"last sync on the hour", Schedule(24), At(16, 10, 20), At(16, 10), false, At(16, 11)},
      {"last sync a second before", Schedule(24), At(16, 10, 20), At(16, 9, 59, 59), true,
       At(16, 11)},
  };
  for (const auto& c : cases) {
    SYSTEMTIME next = {};
    EXPECT_EQ(CalculateNextSyncTimes(c.schedule, c.now, c.last, next), c.due) << c.name;
    EXPECT_EQ(CompareSystemTimes(next, c.next), 0) << c.name;
  }
}

TEST(SyncScheduleTest, NeverSchedules) {
  for (const SyncSchedule& schedule :
       {Schedule(0), Schedule(999), Schedule(-4), Schedule(100000)}) {
    SYSTEMTIME next = {};
    EXPECT_FALSE(CalculateNextSyncTimes(schedule, At(16, 12), NoTime(), next));
    EXPECT_TRUE(IsNoTime(next));
  }
}

// A record as the dialog writes it, as other writers do, and damaged ones:
// a damaged frequency or start time means never rather than an end of the
// service.
TEST(SyncScheduleTest, ReadsTheRecord) {
  const struct {
    const char* text;
    LONG frequency;
    std::vector<LONG> halfHours;
  } cases[] = {
      {"\"24\",\"4294967295\",\"4294967295\",\"4294967295\",\"4294967295\"", 24, {}},
      {"\"999\",\"16\",\"-1\",\"40\",\"-1\"", 999, {16, 40}},
      {"\"999\",\"48\",\"99\",\"-1\",\"-1\"", 999, {}},
      {"\"90000\",\"-1\",\"-1\",\"-1\",\"-1\"", 0, {}},
      {"\"-3\",\"-1\",\"-1\",\"-1\",\"-1\"", 0, {}},
      {"\"weekly\",\"-1\",\"-1\",\"-1\",\"-1\"", 0, {}},
  };
  for (const auto& c : cases) {
    SyncSchedule schedule;
    ParseSyncSettings(c.text, schedule);
    EXPECT_EQ(schedule.frequency, c.frequency) << c.text;
    EXPECT_EQ(schedule.startTimes, Schedule(0, c.halfHours).startTimes) << c.text;
  }
  // A short record raises 73 with what was read so far kept.
  SyncSchedule schedule;
  try {
    ParseSyncSettings("\"999\",\"16\"", schedule);
    FAIL() << "no error";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), 73u);
  }
  EXPECT_EQ(schedule.frequency, 999);
  EXPECT_EQ(schedule.startTimes, Schedule(0, {16}).startTimes);
}

class SyncScheduleFileTest : public ServiceTest {};

TEST_F(SyncScheduleFileTest, LoadsFromTheDataFolder) {
  SyncSchedule schedule;
  std::u16string program;
  LoadSyncSettings(schedule, program);
  EXPECT_EQ(schedule.frequency, 0);
  EXPECT_EQ(program, u"\\Program Files\\Mirevo\\MvSyncSvc.exe");
  WriteHostFile(DataFile("Mirevo_Frequency"), "");
  LoadSyncSettings(schedule, program);
  EXPECT_EQ(schedule.frequency, 0);
  WriteHostFile(DataFile("Mirevo_Frequency"), "\"4\",\"-1\",\"-1\",\"-1\",\"-1\"\r\n");
  LoadSyncSettings(schedule, program);
  EXPECT_EQ(schedule.frequency, 4);
  WriteHostFile(DataFile("Mirevo_Frequency"), "\"999\",\"60\"");
  LoadSyncSettings(schedule, program);
  EXPECT_EQ(schedule.frequency, 999);
  EXPECT_TRUE(schedule.startTimes.empty());
  EXPECT_FALSE(ScheduleNextSync());
}

TEST_F(SyncScheduleFileTest, KeepsTheLastTimes) {
  SYSTEMTIME last = {};
  GetLastSyncTime(last);
  EXPECT_TRUE(IsNoTime(last));
  SetLastSyncTime(At(16, 10, 20));
  GetLastSyncTime(last);
  EXPECT_EQ(CompareSystemTimes(last, At(16, 10, 20)), 0);
  DWORD hour = 0;
  EXPECT_TRUE(GetRegDword(u"LastSync", u"Hour", &hour));
  EXPECT_EQ(hour, 10u);

  EXPECT_EQ(GetLastAdLogSyncTime(), 0u);
  SetCurrentAdLogSyncTime();
  const uint64_t upload = GetLastAdLogSyncTime();
  DWORD high = 0;
  DWORD low = 0;
  EXPECT_TRUE(GetRegDword(u"LastUserLogSync", u"UserLogTimeHighBits", &high));
  EXPECT_TRUE(GetRegDword(u"LastUserLogSync", u"UserLogTimeLowBits", &low));
  EXPECT_EQ(upload, (static_cast<uint64_t>(high) << 32) | low);
  EXPECT_GT(upload, 0u);
}

// With a schedule and no sync yet, a sync is due at the first check.
TEST_F(SyncScheduleFileTest, AScheduleWithoutALastSyncIsDue) {
  WriteHostFile(DataFile("Mirevo_Frequency"), "\"1\",\"-1\",\"-1\",\"-1\",\"-1\"");
  EXPECT_TRUE(ScheduleNextSync());
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  SetLastSyncTime(now);
  EXPECT_FALSE(ScheduleNextSync());
}

}  // namespace
}  // namespace svctest
