// Point-to-point message queues.
//
// A queue carries whole messages in the order they were written, between
// the programs of the device. It lives while any program holds a handle to
// it; the options of the call that created it govern (later openers choose
// only read or write access). With MSGQUEUE_ALLOW_BROKEN a message may be
// written while nobody reads and stays queued for a later reader.
//
// A read handle can be waited on: it is signalled when a message is
// written, or by EventModify(handle, EVENT_SET); the wait it satisfies
// takes the signal, and a read leaves it set only while messages remain.
// A write handle is signalled while the queue has room.
#pragma once

#include "ce/types.h"

#define MSGQUEUE_NOPRECOMMIT 0x00000001
#define MSGQUEUE_ALLOW_BROKEN 0x00000002
#define MSGQUEUE_MSGALERT 0x00000001

#ifndef ERROR_PIPE_NOT_CONNECTED
#define ERROR_PIPE_NOT_CONNECTED 233L
#endif

struct MSGQUEUEOPTIONS {
  DWORD dwSize;  // sizeof(MSGQUEUEOPTIONS), 20
  DWORD dwFlags;
  DWORD dwMaxMessages;  // 0: no limit
  DWORD cbMaxMessage;
  BOOL bReadAccess;
};
using LPMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;
using PMSGQUEUEOPTIONS = MSGQUEUEOPTIONS*;
static_assert(sizeof(MSGQUEUEOPTIONS) == 20);

struct MSGQUEUEINFO {
  DWORD dwSize;  // sizeof(MSGQUEUEINFO)
  DWORD dwFlags;
  DWORD dwMaxMessages;
  DWORD cbMaxMessage;
  DWORD dwCurrentMessages;
  DWORD dwMaxQueueMessages;  // the most messages it has held at once
  WORD wNumReaders;          // open read handles, in every program
  WORD wNumWriters;          // open write handles, in every program
};
using LPMSGQUEUEINFO = MSGQUEUEINFO*;
using PMSGQUEUEINFO = MSGQUEUEINFO*;

HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options);
// A message longer than the buffer is taken from the queue and cut:
// FALSE with ERROR_INSUFFICIENT_BUFFER. ERROR_TIMEOUT when no message came
// in time (at once for a time-out of 0).
BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                  DWORD milliseconds, DWORD* flags);
// ERROR_TIMEOUT when the queue stays full (at once for a time-out of 0),
// ERROR_INSUFFICIENT_BUFFER for a message over the queue's maximum size.
BOOL WriteMsgQueue(HANDLE queue, LPVOID data, DWORD size, DWORD milliseconds, DWORD flags);
BOOL GetMsgQueueInfo(HANDLE queue, LPMSGQUEUEINFO info);
BOOL CloseMsgQueue(HANDLE queue);
