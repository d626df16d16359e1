/*
 * Works out whether a scheduled sync is due, and keeps the times of the last sync and the last log
 * upload in the registry. ScheduleNextSync drives the check: it reads the clock, the last sync
 * time and the settings record, then has CalculateNextSyncTimes find the slots on either side of
 * now. Times are compared and shifted as 64-bit file times, so day, month and year ends need no
 * special care. The last sync is kept as local time and the upload as UTC, so the two must not be
 * compared directly. A year of kNoTimeYear marks a missing time.
 */
#include "MvSyncSvc/SyncSchedule.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "MvSyncSvc/ServiceLog.h"
#include "ce/notify.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/mvpath.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;

// Counts units of 100 ns and applies no time zone: local time in gives a local count out, so both
// sides of a comparison must be of the same sort.
uint64_t ToFileTime(const SYSTEMTIME& time) {
  FILETIME fileTime = {};
  SystemTimeToFileTime(&time, &fileTime);
  return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

std::u16string KeyPath(const WCHAR* key) { return std::u16string(kProductKeyPath) + key; }

// Writes the DWORDs into the key; a failure is logged, not raised.
void WriteTimeValues(const WCHAR* key, std::initializer_list<std::pair<const WCHAR*, DWORD>> values,
                     const WCHAR* what) {
  try {
    RegistryKey record(KeyPath(key).c_str(), HKEY_CURRENT_USER);
    for (const auto& [name, value] : values) record.SetDword(name, value);
  } catch (const MVException& e) {
    TraceLog::LogException(what, static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

// A field of the record: a decimal number of up to 32 bits. The schedule
// dialog writes an unset time as the unsigned form of -1, other writers as
// "-1": both read as -1.
LONG ReadField(const char* text) {
  // Parsed in 64 bits because 4294967295 would be clamped to 2147483647 in a 32-bit long; cut down
  // to 32 bits it becomes -1. Text without digits reads as 0.
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<LONG>(static_cast<uint32_t>(value));
}

// The day is shifted before the clock fields are cleared, so an offset of -1 on 1 March lands on
// the last day of February.
SYSTEMTIME Midnight(const SYSTEMTIME& now, int dayOffset) {
  SYSTEMTIME day = now;
  AddSecondsToSystemTime(day, dayOffset * kSecondsPerDay);
  day.wHour = 0;
  day.wMinute = 0;
  day.wSecond = 0;
  day.wMilliseconds = 0;
  return day;
}

}  // namespace

int CompareSystemTimes(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  const uint64_t x = ToFileTime(a);
  const uint64_t y = ToFileTime(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void AddSecondsToSystemTime(SYSTEMTIME& time, int64_t seconds) {
  // Negative seconds work too: the product wraps when it becomes unsigned, and the addition then
  // subtracts. One day back is -864000000000 units.
  const uint64_t value = ToFileTime(time) + seconds * kFileTimeUnitsPerSecond;
  FILETIME fileTime = {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  FileTimeToSystemTime(&fileTime, &time);
}

bool IsNoTime(const SYSTEMTIME& time) { return time.wYear == kNoTimeYear; }
void SetNoTime(SYSTEMTIME& time) { time.wYear = kNoTimeYear; }

// Returns whether a sync is due now and sets next to the first slot after now. A schedule that
// never syncs gives false and a next without a time.
bool CalculateNextSyncTimes(const SyncSchedule& schedule, const SYSTEMTIME& now,
                            const SYSTEMTIME& last, SYSTEMTIME& next) {
  next = now;
  const bool atStartTimes = schedule.frequency == SyncSchedule::kAtStartTimes;
  // A frequency outside what a record may hold would give no end of
  // candidates: such a schedule never syncs.
  const bool outOfRange =
      !atStartTimes && (schedule.frequency < 0 || schedule.frequency > SyncSchedule::kMostPerDay);
  if (schedule.frequency == SyncSchedule::kNever || outOfRange ||
      (atStartTimes && schedule.startTimes.empty())) {
    SetNoTime(next);
    return false;
  }
  std::vector<SYSTEMTIME> candidates;
  // Yesterday and tomorrow are included so that now has a slot on both sides. With a single start
  // time of 08:00 and now at 07:00, the pair is yesterday 08:00 and today 08:00.
  for (int day = -1; day <= 1; ++day) {
    const SYSTEMTIME midnight = Midnight(now, day);
    if (schedule.frequency == SyncSchedule::kAtStartTimes) {
      for (LONG start : schedule.startTimes) {
        if (start < 0 || start >= kSecondsPerDay) continue;
        SYSTEMTIME time = midnight;
        AddSecondsToSystemTime(time, start);
        candidates.push_back(time);
      }
    } else {
      // A frequency of 4 gives a step of 21600 seconds, hence 00:00, 06:00, 12:00 and 18:00; the
      // next step changes the day and ends the loop.
      const int64_t step = kSecondsPerDay / schedule.frequency;
      for (SYSTEMTIME time = midnight; time.wDay == midnight.wDay;
           AddSecondsToSystemTime(time, step)) {
        candidates.push_back(time);
      }
    }
  }
  // Looks for neighbours with now between them, which relies on the slots rising in time, so start
  // times are expected in ascending order. A slot equal to now counts as passed.
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (CompareSystemTimes(candidates[i - 1], now) <= 0 &&
        CompareSystemTimes(now, candidates[i]) < 0) {
      next = candidates[i];
      // Due if no sync is known or the last one was before the latest passed slot. With slots at
      // 12:00 and 18:00 and now at 13:00, a last sync at 11:50 is due, one at 12:05 is not.
      return IsNoTime(last) || CompareSystemTimes(last, candidates[i - 1]) < 0;
    }
  }
  // Reached when no pair encloses now, for example when all start times lie outside the day.
  // ScheduleNextSync logs it and answers not due.
  throw MVException(MVERR_NO_NEXT_SYNC, 0);
}

void ParseSyncSettings(const std::string& text, SyncSchedule& schedule) {
  schedule = SyncSchedule();
  // A copy of its own, as strtok writes terminators into the text. The pieces point into it, so it
  // must live as long as they are read.
  std::string record = text.substr(0, kFrequencyRecordChars);
  std::vector<const char*> pieces;
  for (char* piece = std::strtok(record.data(), "\","); piece != nullptr;
       piece = std::strtok(nullptr, "\",")) {
    pieces.push_back(piece);
  }
  if (pieces.empty()) throw MVException(MVERR_FREQUENCY_FILE, 0);
  const LONG frequency = ReadField(pieces[0]);
  if (frequency != SyncSchedule::kAtStartTimes &&
      (frequency < 0 || frequency > SyncSchedule::kMostPerDay)) {
    ServiceLog(1, u"LoadSyncSettings() damaged frequency %d read as never", frequency);
    return;
  }
  schedule.frequency = frequency;
  for (size_t i = 1; i <= 4; ++i) {
    // All four start fields must be present, even for a frequency that does not use them; an unset
    // one is negative and skipped. Half hour 17 becomes second 30600, which is 08:30.
    if (i >= pieces.size()) throw MVException(MVERR_FREQUENCY_FILE, 0);
    const LONG halfHour = ReadField(pieces[i]);
    if (halfHour < 0) continue;
    if (halfHour >= SyncSchedule::kHalfHours) {
      ServiceLog(1, u"LoadSyncSettings() damaged start time %d left out", halfHour);
      continue;
    }
    schedule.startTimes.push_back(halfHour * SyncSchedule::kSecondsPerHalfHour);
  }
}

// The program path is filled in before the record is looked for, so the caller has it even when
// there is no record. A missing or empty record leaves the default schedule.
void LoadSyncSettings(SyncSchedule& schedule, std::u16string& programPath) {
  Scoper scope("LoadSyncSettings()");
  schedule = SyncSchedule();
  const mvpath paths;
  paths.GetInstallDir(programPath);
  MVFileWin::AppendToPath(programPath, kServiceProgramFile);
  std::u16string record;
  paths.GetDataDir(record);
  MVFileWin::AppendToPath(record, kFrequencyFile);
  if (GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  try {
    MVFileWin file(record.c_str(), false);
    const std::string text = std::string(file.ToString()).substr(0, kFrequencyRecordChars);
    if (text.empty()) {
      TraceLog::Log(u"LoadSyncSettings() loaded empty sync frequency settings file", 1);
      return;
    }
    ParseSyncSettings(text, schedule);
  } catch (const MVException& e) {
    TraceLog::LogError(u"LoadSyncSettings() failed to read sync frequency settings file",
                       e.GetSysError());
  }
}

// A failure on the way counts as not due. Without a next time the timed launch is left as it is.
bool ScheduleNextSync() {
  Scoper scope("ScheduleNextSync()");
  try {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    SYSTEMTIME last = {};
    GetLastSyncTime(last);
    SyncSchedule schedule;
    std::u16string programPath;
    LoadSyncSettings(schedule, programPath);
    SYSTEMTIME next = {};
    const bool due = CalculateNextSyncTimes(schedule, now, last, next);
    // Clears any timed launch of the service: the running service checks
    // the schedule itself, and the clients start it when they need it.
    if (!IsNoTime(next)) CeRunAppAtTime(programPath.c_str(), nullptr);
    return due;
  } catch (const MVException& e) {
    TraceLog::LogException(u"ScheduleNextSync() schedule not checked",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
}

void SetLastSyncTime(const SYSTEMTIME& localTime) {
  WriteTimeValues(kLastSyncKey,
                  {{u"Year", localTime.wYear},
                   {u"Month", localTime.wMonth},
                   {u"Day", localTime.wDay},
                   {u"Hour", localTime.wHour},
                   {u"Minute", localTime.wMinute},
                   {u"Second", localTime.wSecond}},
                  u"SetLastSyncTime() could not keep the last sync time");
}

void GetLastSyncTime(SYSTEMTIME& localTime) {
  localTime = SYSTEMTIME();
  RegistryKey key(KeyPath(kLastSyncKey).c_str(), HKEY_CURRENT_USER);
  DWORD values[6] = {};
  const WCHAR* names[6] = {u"Year", u"Month", u"Day", u"Hour", u"Minute", u"Second"};
  for (int i = 0; i < 6; ++i) {
    // One missing value voids the whole time. Month and day are set to 1 so that the fields still
    // form a date, but callers have to test IsNoTime first.
    if (!key.GetDword(names[i], &values[i])) {
      SetNoTime(localTime);
      localTime.wMonth = 1;
      localTime.wDay = 1;
      return;
    }
  }
  localTime.wYear = static_cast<WORD>(values[0]);
  localTime.wMonth = static_cast<WORD>(values[1]);
  localTime.wDay = static_cast<WORD>(values[2]);
  localTime.wHour = static_cast<WORD>(values[3]);
  localTime.wMinute = static_cast<WORD>(values[4]);
  localTime.wSecond = static_cast<WORD>(values[5]);
}

uint64_t UtcFileTimeNow() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  return ToFileTime(now);
}

void SetCurrentAdLogSyncTime() {
  const uint64_t value = UtcFileTimeNow();
  // The 64-bit time is split over two DWORD values, and GetLastAdLogSyncTime joins them again. If
  // either half is missing it returns 0, which reads as a time long past.
  WriteTimeValues(kLastUserLogSyncKey,
                  {{u"UserLogTimeHighBits", static_cast<DWORD>(value >> 32)},
                   {u"UserLogTimeLowBits", static_cast<DWORD>(value)}},
                  u"SetCurrentAdLogSyncTime() could not keep the upload time");
}

uint64_t GetLastAdLogSyncTime() {
  RegistryKey key(KeyPath(kLastUserLogSyncKey).c_str(), HKEY_CURRENT_USER);
  DWORD high = 0;
  DWORD low = 0;
  if (!key.GetDword(u"UserLogTimeHighBits", &high) || !key.GetDword(u"UserLogTimeLowBits", &low)) {
    return 0;
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}
