// The device's zone: read from the zone database by the profile's name,
// with the footer rule past the last transition, and the rule syntax.
#include "TimeTestDevice.h"
#include "ce/timeapi.h"
#include "time/TimeZone.h"

namespace {

using TimeZone = TimeTestDevice;

// Local minus UTC, in minutes, at a UTC time.
int OffsetMinutes(const std::shared_ptr<const ce::time::TimeZone>& zone, const SYSTEMTIME& utc) {
  // The result is dereferenced unchecked, so the time passed in must be a valid date.
  const auto ticks = ce::time::ToFileTicks(utc);
  const auto unix =
      static_cast<std::int64_t>(*ticks / ce::time::kTicksPerSecond) - ce::time::kUnixEpochSeconds;
  // Offsets east of UTC are positive: UTC-8 gives -480.
  return static_cast<int>(zone->OffsetAt(unix).seconds / 60);
}

TEST_F(TimeZone, LocalTimeFollowsTheProfilesZone) {
  struct {
    const char* zone;
    SYSTEMTIME utc;
    WORD hour, minute, day;
  } rows[] = {
      {"America/Los_Angeles", Time(2009, 4, 16, 21, 5, 9), 14, 5, 16},  // PDT
      {"America/Los_Angeles", Time(2009, 1, 1, 7, 30), 23, 30, 31},     // PST, the day before
      {"America/Los_Angeles", Time(2100, 7, 1, 19), 12, 0, 1},          // footer rule
      {"Australia/Sydney", Time(2009, 1, 15, 0), 11, 0, 15},            // southern summer
      {"Australia/Sydney", Time(2009, 7, 15, 0), 10, 0, 15},
      {"Asia/Kolkata", Time(2009, 4, 16, 0), 5, 30, 16},
      {"UTC", Time(2009, 4, 16, 3), 3, 0, 16},
      {"Nowhere/Atlantis", Time(2009, 4, 16, 3), 3, 0, 16},  // unknown: UTC
      {"../../etc/passwd", Time(2009, 4, 16, 3), 3, 0, 16},  // never leaves the database
  };
  // The zone and clock change on the same device for each row, so every local time must follow the
  // newest setting rather than a zone loaded for an earlier row.
  for (const auto& row : rows) {
    SetZone(row.zone);
    SetUtc(row.utc);
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, row.hour) << row.zone;
    EXPECT_EQ(local.wMinute, row.minute) << row.zone;
    EXPECT_EQ(local.wDay, row.day) << row.zone;
  }
}

TEST_F(TimeZone, TransitionsHappenAtTheRulesInstant) {
  // PST8 means 8 hours west of UTC. M3.2.0 is the second Sunday in March and M11.1.0 the first in
  // November; with no time given, the change comes at 2 a.m. local time.
  const auto rule = ce::time::TimeZoneFromRule("PST8PDT,M3.2.0,M11.1.0");
  ASSERT_TRUE(rule);
  const auto file = ce::time::LoadTimeZone("America/Los_Angeles");
  ASSERT_TRUE(file);
  // 2 a.m. standard time on 8 March 2009 is 10:00 UTC; 2 a.m. daylight
  // time on 1 November is 09:00 UTC.
  for (const auto& zone : {rule, file}) {
    // Each change is checked from both sides: the old offset one second before it, the new one
    // from the very second on.
    EXPECT_EQ(OffsetMinutes(zone, Time(2009, 3, 8, 9, 59, 59)), -480);
    EXPECT_EQ(OffsetMinutes(zone, Time(2009, 3, 8, 10)), -420);
    EXPECT_EQ(OffsetMinutes(zone, Time(2009, 11, 1, 8, 59, 59)), -420);
    EXPECT_EQ(OffsetMinutes(zone, Time(2009, 11, 1, 9)), -480);
  }
}

TEST_F(TimeZone, RuleSyntax) {
  // A rule's offset counts west as positive, so -3:30 means 210 minutes east. In the CET rows week
  // 5 is the last Sunday: 3 a.m. summer time on 25 October 2009 is 01:00 UTC. The AAA rule starts
  // in October and ends in April, so its summer spans the new year, and January has 660 minutes.
  struct {
    const char* rule;
    SYSTEMTIME utc;
    int minutes;
  } rows[] = {
      {"<+0330>-3:30", Time(2009, 7, 1), 210},
      {"<-03>3", Time(2009, 7, 1), -180},
      {"EST5EDT", Time(2009, 7, 1), -240},  // default dates
      {"EST5EDT", Time(2009, 1, 1), -300},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Time(2009, 10, 25, 0, 59), 120},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Time(2009, 10, 25, 1), 60},
      {"AAA-10BBB,M10.1.0,M4.1.0/3", Time(2009, 1, 1), 660},  // southern
      {"AAA-10BBB,M10.1.0,M4.1.0/3", Time(2009, 6, 1), 600},
      {"XXX3YYY2,J60/0,J300", Time(2008, 3, 1, 3), -120},  // J60 is 1 March, leap or not
      {"XXX3YYY2,J60/0,J300", Time(2008, 2, 29, 23), -180},
  };
  for (const auto& row : rows) {
    const auto zone = ce::time::TimeZoneFromRule(row.rule);
    ASSERT_TRUE(zone) << row.rule;
    EXPECT_EQ(OffsetMinutes(zone, row.utc), row.minutes) << row.rule;
  }
  // These fail for a missing name or offset, a name that is too short, month 13, a missing end
  // date, week 6, an unclosed bracket, and text after the rule.
  for (const char* bad : {"", "PST", "8", "PS8", "PST8PDT,M13.1.0,M11.1.0", "PST8PDT,M3.2.0",
                          "PST8PDT,M3.6.0,M11.1.0", "<+03", "PST8PDT,M3.2.0,M11.1.0x"}) {
    EXPECT_FALSE(ce::time::TimeZoneFromRule(bad)) << bad;
  }
}

TEST_F(TimeZone, DamagedZoneFilesAreRefused) {
  const auto dir = root_ / "zoneinfo";
  std::filesystem::create_directories(dir);
  const std::string good = [] {
    // The damaged files are made from a real zone file of the host.
    std::ifstream in("/usr/share/zoneinfo/Europe/Paris", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  // This shows that the file was read and that the cut at 60 bytes below really removes something.
  ASSERT_GT(good.size(), 100u);
  const struct {
    const char* name;
    std::string data;
  } files[] = {
      {"Empty", ""},
      {"Magic", "TZjf" + good.substr(4)},
      {"Cut", good.substr(0, 60)},
      {"Half", good.substr(0, good.size() / 2)},
  };
  // Each temporary stream closes at the end of its statement, so the data is on disk before the
  // loader opens the file.
  for (const auto& f : files) std::ofstream(dir / f.name, std::ios::binary) << f.data;
  std::ofstream(dir / "Paris", std::ios::binary) << good;
  setenv("TZDIR", dir.c_str(), 1);
  for (const auto& f : files) EXPECT_FALSE(ce::time::LoadTimeZone(f.name)) << f.name;
  // The intact copy loads from the same directory, so the refusals above come from the damage and
  // not from a directory that was never searched.
  EXPECT_TRUE(ce::time::LoadTimeZone("Paris"));
  // The environment belongs to the whole process; left set, it would send later zone lookups to a
  // directory that the teardown deletes.
  unsetenv("TZDIR");
}

}  // namespace
