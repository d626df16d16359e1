// Device and platform queries: OS version, system parameters, metrics, and
// the idle timer. The answers come from the device profile.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

#define VER_PLATFORM_WIN32_CE 3

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // set by the caller to sizeof(OSVERSIONINFOW)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using OSVERSIONINFO = OSVERSIONINFOW;
using LPOSVERSIONINFO = OSVERSIONINFOW*;

// Fails with ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is too small.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
#define GetVersionEx GetVersionExW

// SystemParametersInfoW actions
#define SPI_GETWORKAREA 48       // RECT: the screen below the taskbar
#define SPI_GETPLATFORMTYPE 257  // text into a buffer of uiParam bytes
#define SPI_GETOEMINFO 258       // text into a buffer of uiParam bytes

// Texts are copied with their terminator; a buffer too small for them gives
// ERROR_INSUFFICIENT_BUFFER. On a Smartphone the platform-type query fails
// with ERROR_ACCESS_DENIED unless the profile allows it.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
#define SystemParametersInfo SystemParametersInfoW

// GetSystemMetrics indexes; sizes follow the profile's dpi.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// 0 for an index it does not know.
int GetSystemMetrics(int index);

// Keeps the device from suspending. Here it counts the calls in the
// device's state, where other processes and tests can read them.
void SystemIdleTimerReset();
