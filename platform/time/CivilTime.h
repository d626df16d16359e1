// Calendar arithmetic between SYSTEMTIME and FILETIME ticks, without any
// time zone.
#pragma once

#include <optional>

#include "ce/types.h"
#include "time/Clock.h"

namespace ce::time {

// Null when the date or time does not exist (the day of week is ignored).
std::optional<FileTicks> ToFileTicks(const SYSTEMTIME& time);
// Fills every member, the day of week included. Null beyond the year 30827.
std::optional<SYSTEMTIME> ToSystemTime(FileTicks ticks);

bool IsValidDate(const SYSTEMTIME& time);  // year 1601..30827, month, day
bool IsValidTimeOfDay(const SYSTEMTIME& time);
int DayOfWeek(int year, int month, int day);  // 0 = Sunday

}  // namespace ce::time
