// Lock words in the device's shared memory (server/SharedMemory.h): the
// lock of a named mutex and the guard of a message queue.
//
// A lock word holds the id of the thread that has it. Any program of the
// device can leave any value there, so a holder is trusted only while it
// exists and is a thread of one of the device's programs (the list the
// server keeps, server/SharedMemory.h): a word held by a thread that has
// ended (a program killed, a thread that ended without letting go), by a
// thread of no program of the device, or that names no thread at all is
// taken over by the next thread that wants it, which learns that it was
// abandoned. A live holder is waited for, never past the wait's limits.
#pragma once

#include <atomic>
#include <cstdint>

#include "ce/types.h"

namespace ce::server {
struct ProgramList;
}

namespace ce::kernel {

class WaitLimits;

enum class Locked { kNo, kYes, kAbandoned };

// Takes the word for thread `self` if it is free, or held by a holder that
// is gone (kAbandoned). `programs` is the device's list of its programs.
Locked TryLockWord(std::atomic<std::uint32_t>& word, std::uint32_t self,
                   const server::ProgramList& programs);

// Takes the word, sleeping while a live thread holds it, until `limits`
// ends the wait: kNo then, with `result` as WaitLimits::NextSlice set it.
Locked LockWord(std::atomic<std::uint32_t>& word, std::uint32_t self,
                const server::ProgramList& programs, WaitLimits& limits, DWORD& result);

// Lets the word go. False when `self` no longer held it (another program
// took it over, or wrote over it).
bool UnlockWord(std::atomic<std::uint32_t>& word, std::uint32_t self);

// Whether thread `id` has ended. A quick look (one system call) cannot tell
// a program that has ended but is not yet reaped from a live one; a
// thorough one (reading its /proc entry) can.
bool ThreadGone(std::uint32_t id, bool thorough);

// Whether thread `id` is known to belong to none of the device's programs
// in `programs`: false while the list cannot tell. Read the word before
// the list: a program is listed before any of its threads can hold one.
bool ThreadOfNoProgram(const server::ProgramList& programs, std::uint32_t id);

}  // namespace ce::kernel
