// The sync schedule: when a scheduled sync of everything is due, from the
// user's frequency record and the time of the last sync; and the two times
// the service keeps in the registry, the last sync (LastSync) and the last
// usage-log upload (LastUserLogSync).
//
// A local date-time in the year 1980 stands for no time at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ce/types.h"

struct SyncSchedule {
  static constexpr LONG kNever = 0;
  static constexpr LONG kAtStartTimes = 999;
  // Most syncs a day a record may ask for (one a minute); a larger or
  // negative frequency is a damaged record and means never.
  static constexpr LONG kMostPerDay = 1440;
  static constexpr LONG kHalfHours = 48;
  static constexpr LONG kSecondsPerHalfHour = 1800;

  LONG frequency = kNever;
  // Seconds after midnight, in the record's order.
  std::vector<LONG> startTimes;
};

constexpr WORD kNoTimeYear = 1980;
constexpr const WCHAR* kLastSyncKey = u"LastSync";
constexpr const WCHAR* kLastUserLogSyncKey = u"LastUserLogSync";
constexpr const WCHAR* kFrequencyFile = u"Mirevo_Frequency";
constexpr const WCHAR* kServiceProgramFile = u"MvSyncSvc.exe";
// Only the first characters of the record are read.
constexpr size_t kFrequencyRecordChars = 90;

// Whether a scheduled sync of everything is due now. A schedule that cannot
// be read (no folders, say) is never due.
bool ScheduleNextSync();
// Due when the latest scheduled time up to now lies after the last sync
// (or there was none); next receives the scheduled time after now, or no
// time. MVException 70 when no interval holds now.
bool CalculateNextSyncTimes(const SyncSchedule& schedule, const SYSTEMTIME& now,
                            const SYSTEMTIME& last, SYSTEMTIME& next);
// Reads the frequency record of the data folder; programPath receives the
// service's own program file. A missing, empty or damaged record reads as
// never, logged.
void LoadSyncSettings(SyncSchedule& schedule, std::u16string& programPath);
// The same, from the record's text.
void ParseSyncSettings(const std::string& text, SyncSchedule& schedule);

// The two writers log a registry that cannot be written (a full store) and
// go on: a time not kept only brings a sync or an upload sooner.
void SetLastSyncTime(const SYSTEMTIME& localTime);
// No time when any value is missing.
void GetLastSyncTime(SYSTEMTIME& localTime);
void SetCurrentAdLogSyncTime();
// The stored UTC file time, 0 when either half is missing.
uint64_t GetLastAdLogSyncTime();

// The current UTC time as a file time (100 ns units since 1601).
uint64_t UtcFileTimeNow();
int CompareSystemTimes(const SYSTEMTIME& a, const SYSTEMTIME& b);
void AddSecondsToSystemTime(SYSTEMTIME& time, int64_t seconds);
bool IsNoTime(const SYSTEMTIME& time);
void SetNoTime(SYSTEMTIME& time);
