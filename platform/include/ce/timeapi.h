// Time: the wall clock, the tick count, FILETIME arithmetic and the
// date and time pictures.
//
// The device's time zone is the device profile's [clock] timezone (a zone
// name such as "America/Los_Angeles"; UTC when unset or unknown). The wall
// clock includes the profile's [clock] offset_ms, and tests can take over
// both clocks (platform/time/Clock.h).
#pragma once

#include "ce/types.h"

// Current UTC and local time, with the day of week (0 = Sunday) and the
// milliseconds filled in.
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);

// Milliseconds since the device started; wraps after 49.7 days, so compare
// tick counts only by their unsigned difference.
DWORD GetTickCount();

// A FILETIME counts 100 ns intervals since 1 January 1601. SystemTimeToFileTime
// converts without any time zone and fails (FALSE, ERROR_INVALID_PARAMETER)
// for a date or time that does not exist; it ignores the day of week.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time);
// These two apply the zone's current offset from UTC (daylight saving time
// included when it is in force now), whatever the date converted.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// ---- Date and time pictures -------------------------------------------
// Pictures: d dd ddd dddd, M MM MMM MMMM, y yy yyyy, g gg (date); h hh H HH
// m mm s ss t tt (time); 'quoted literals' ('' is a quote); anything else is
// copied. The locale is English (United States) for every locale id. With a
// null time the current local time is used; with a null picture the
// locale's own is (short date M/d/yyyy, long date dddd, MMMM dd, yyyy, time
// h:mm:ss tt). An output size of 0 returns the size needed, terminator
// included; a short buffer fails with ERROR_INSUFFICIENT_BUFFER.

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_NOUSEROVERRIDE 0x80000000

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define DATE_USE_ALT_CALENDAR 0x00000004

#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR out,
                   int outUnits);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                   int outUnits);
