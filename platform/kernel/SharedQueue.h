// Message queues in the device's shared memory (server/SharedMemory.h):
// writes, reads, waits on a queue's handles and its read signal run here;
// only a queue that needs more memory asks the device server for it.
//
// Besides the device's own errors, a write or read fails with ERROR_BUSY
// when another program keeps the queue's guard past a short bound (see
// SharedQueue.cpp), and with ERROR_INVALID_HANDLE when the queue's words in
// the shared memory cannot be its own (another program wrote over them).
#pragma once

#include "ce/types.h"

namespace ce::kernel {

class ServerObject;

BOOL WriteSharedQueue(ServerObject& queue, const void* data, DWORD size, DWORD milliseconds,
                      DWORD flags);
// A message longer than the buffer is taken whole and cut: FALSE with
// ERROR_INSUFFICIENT_BUFFER and the buffer's worth read.
BOOL ReadSharedQueue(ServerObject& queue, void* buffer, DWORD size, DWORD* read, DWORD milliseconds,
                     DWORD* flags);
// A read handle waits for the read signal; a write handle for room.
DWORD WaitSharedQueue(ServerObject& queue, DWORD milliseconds);
BOOL ModifyQueueSignal(ServerObject& queue, DWORD function);

}  // namespace ce::kernel
