// Timed and event launches of programs. The device records them (the
// device server keeps them, across its restarts, in <root>/state/launches)
// but this emulation never launches anything by itself.
#pragma once

#include "ce/types.h"

#define NOTIFICATION_EVENT_NONE 0
#define NOTIFICATION_EVENT_TIME_CHANGE 1
#define NOTIFICATION_EVENT_SYNC_END 2
#define NOTIFICATION_EVENT_ON_AC_POWER 3
#define NOTIFICATION_EVENT_OFF_AC_POWER 4
#define NOTIFICATION_EVENT_NET_CONNECT 5
#define NOTIFICATION_EVENT_NET_DISCONNECT 6
#define NOTIFICATION_EVENT_DEVICE_CHANGE 7
#define NOTIFICATION_EVENT_IR_DISCOVERED 8
#define NOTIFICATION_EVENT_RS232_DETECTED 9
#define NOTIFICATION_EVENT_RESTORE_END 10
#define NOTIFICATION_EVENT_WAKEUP 11
#define NOTIFICATION_EVENT_TZ_CHANGE 12

// Replaces the program's timed launch; a null time removes it.
BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* time);
// Adds an event launch of the program; NOTIFICATION_EVENT_NONE removes all
// of its event launches. Program paths compare without regard to case.
BOOL CeRunAppAtEvent(LPCWSTR application, LONG event);
