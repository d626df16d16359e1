// Mutexes, semaphores and events.
//
// A named object is shared by every program of the device and lives while
// any of them holds a handle to it; an unnamed one belongs to the process
// that made it. Names of mutexes, semaphores and events are separate
// namespaces, as on the device. Creating a named object that exists opens it
// and sets ERROR_ALREADY_EXISTS (the creation arguments are then ignored);
// creating a new one sets the last error to 0.
#pragma once

#include "ce/handleapi.h"
#include "ce/types.h"

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

// Mutex ownership belongs to the thread that took it and nests; when that
// thread (or its program) ends while owning it, the next wait gets
// WAIT_ABANDONED and owns it.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);  // ERROR_NOT_OWNER from another thread

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
// ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
// EVENT_SET, EVENT_RESET or EVENT_PULSE on an event, or on the read handle
// of a message queue (EVENT_SET wakes a thread waiting on it).
BOOL EventModify(HANDLE event, DWORD function);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

#define CreateMutex CreateMutexW
#define CreateSemaphore CreateSemaphoreW
#define CreateEvent CreateEventW
