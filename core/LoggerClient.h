// The logging queue Mirevo_LoggingQueue and the logging program behind it.
//
// Exception traces, scope dumps, crash notes and the control texts go to the
// logging program through the queue as 8-bit messages of at most 400 bytes;
// the logging program joins them in order and appends them to the trace log.
#pragma once

#include "ce/types.h"

constexpr const WCHAR* kLoggingQueueName = u"Mirevo_LoggingQueue";
constexpr const WCHAR* kLoggingProcessMutexName = u"Mirevo_LoggingProcessMutex";
constexpr const WCHAR* kLoggerProgramName = u"MvLogger.exe";
constexpr DWORD kLoggingQueueMessageBytes = 400;
constexpr DWORD kLoggerStartWaitMs = 3000;
constexpr DWORD kLoggerProbeIntervalMs = 200;

// Control texts of the logging program, always sent with a line end.
constexpr const char* kLoggerFlush = "***flush***";  // write what is buffered now
constexpr const char* kLoggerExit = "***exit***";    // end the logging program
constexpr const char* kLoggerSave = "***save***";    // keep a copy of the log

// Sends text (with CR LF when appendLineEnd is set) in messages of at most
// 400 bytes, without waiting for room. With startLogger, the logging program
// is started first when it is not running. Never fails visibly: when the
// queue cannot be made the text is dropped.
void SendToLogger(const char* text, bool startLogger, bool appendLineEnd);
void FlushLogger();

// Starts the logging program when it does not hold its mutex, and waits up
// to waitMs for it to take the mutex. The program is started from the
// running program's own folder, where every program of the product lives.
void StartLoggerProcess(DWORD waitMs);

DWORD GetCurrentThreadIdCE();
