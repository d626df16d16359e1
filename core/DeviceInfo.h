// What device the system runs on: the screen, the platform kind and the
// texts that identify the device. On a Smartphone (keys only) worker threads
// run at the lowest priority and the toolkit's dialogs pass the Back key on.
#pragma once

#include "ce/types.h"

// Platform kinds.
constexpr short PLATFORM_UNKNOWN = 0;
constexpr short PLATFORM_POCKETPC_3 = 1;
constexpr short PLATFORM_POCKETPC_4 = 2;
constexpr short PLATFORM_POCKETPC_5 = 3;
constexpr short PLATFORM_SMARTPHONE_3 = 4;
constexpr short PLATFORM_SMARTPHONE_4 = 5;
constexpr short PLATFORM_SMARTPHONE_5 = 6;

// Sizes of the texts GetPlatformInfo writes, terminator included.
constexpr int kPlatformTextUnits = 128;
constexpr int kVersionTextUnits = 251;

// The screen in pixels, cut to 16 bits; nothing unless both are given.
void GetScreenSize(short* width, short* height);
bool IsVgaScreen();
bool IsSquareScreen();

// Computed anew on every call from the OS version and the platform type.
short GetPlatformKind();
bool IsSmartphone();

// Fills each buffer that is given: oem and platform with at most 127
// characters, version as "%lu.%lu Build %lu" with at most 250. A text that
// cannot be read is given empty. Returns 0.
int GetPlatformInfo(WCHAR* oem, WCHAR* platform, WCHAR* version);

// Hands a hot-key message on to the shell's Back-key forwarder (export 97 of
// "aygshell.dll"); nothing when the shell does not have it.
void ForwardBackKey(UINT message, WPARAM wParam, LPARAM lParam);
