// The crash path of the library's threads: a structured exception (an
// access violation, a division by zero and the like) is reported to the
// logging program with the thread's scope stack and "***save***", the user
// is told in a top-most message, and the process ends with exit code 42.
#pragma once

#include <string>

#include "ce/types.h"

constexpr DWORD kCrashExitCode = 42;
constexpr const WCHAR* kCrashTitle = u"Mirevo";

// What the crash path reports of the exception record.
struct CrashDetails {
  DWORD code;
  DWORD flags;
  const void* address;
  DWORD parameterCount;
  ULONG_PTR parameter1;
  ULONG_PTR parameter2;
};

// Shows the crash message. A program with a user interface installs one that
// shows a top-most message box with no owner; a program without one shows
// nothing (the report has reached the logging program already).
using CrashMessagePresenter = void (*)(const WCHAR* text, const WCHAR* title);
void SetCrashMessagePresenter(CrashMessagePresenter presenter);

// The three paragraphs of the crash message, with the build's support
// address.
std::u16string CrashMessageText();

// Sends "<head> Structured Exception:..." (at most 500 characters) with the
// details, then the calling thread's scope stack and "***save***", to the
// logging program, starting it when needed.
void SendCrashReport(const char* head, const CrashDetails& details);

// Sends "!!!!! <source> Structured Exception:..." with the details, the
// calling thread's scope stack and "***save***" (starting the logging
// program when needed), shows the crash message and ends the process.
[[noreturn]] void ReportCrashAndExit(const char* source, const CrashDetails& details);
