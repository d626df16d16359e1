#include "kernel/SharedLock.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "kernel/SharedSync.h"
#include "kernel/ThreadAbort.h"
#include "server/SharedMemory.h"

namespace ce::kernel {

using server::kLockSleepers;
using server::LockHolder;
using server::NamesAThread;
using server::ProgramList;

namespace {

// How closely TakeOver looks whether a holder that names a thread is there.
enum class Look { kNot, kQuick, kThorough };

enum class Membership { kListed, kNone, kUnknown };

// Whether thread `id` is one of a listed program's: one system call per
// program asked, the program this thread found last asked first (a
// thread that waits mostly waits on one other program).
Membership ProgramOf(const ProgramList& programs, std::uint32_t id) {
  if (programs.unlisted.load() != 0) return Membership::kUnknown;
  thread_local std::uint32_t lastFound = 0;
  // A signal of 0 to (process, thread) only asks whether the thread is one
  // of that process's.
  auto ofProgram = [id](std::uint32_t pid) {
    return syscall(SYS_tgkill, pid, id, 0) == 0 || errno == EPERM;
  };
  const std::uint32_t end = std::min(programs.end.load(), server::kProgramListRoom);
  // Asked first only while it is still listed: its id may since name another process.
  bool lastListed = false;
  for (std::uint32_t i = 0; lastFound != 0 && i < end && !lastListed; ++i) {
    lastListed = programs.pids[i].load() == lastFound;
  }
  if (lastListed && ofProgram(lastFound)) return Membership::kListed;
  for (std::uint32_t i = 0; i < end; ++i) {
    const std::uint32_t pid = programs.pids[i].load();
    if (pid != 0 && pid != lastFound && ofProgram(pid)) {
      lastFound = pid;
      return Membership::kListed;
    }
  }
  return Membership::kNone;
}

// Whether a holder that names a thread may still be there: a thread of one
// of the device's programs that has not ended (as closely as `look` asks).
bool HolderThere(const ProgramList& programs, std::uint32_t holder, Look look) {
  if (look == Look::kNot) return true;
  const bool thorough = look == Look::kThorough;
  switch (ProgramOf(programs, holder)) {
    case Membership::kNone:
      return false;
    case Membership::kListed:
      return !thorough || !ThreadGone(holder, true);
    case Membership::kUnknown:
      break;
  }
  return !ThreadGone(holder, thorough);
}

// Takes a word seen as `seen` (not free) when its holder cannot be there:
// a word that names no thread, or this very thread (which does not hold
// it, or it would not ask), or a thread that has ended, or one of no
// program of the device. Those that wait keep their claim to be woken.
Locked TakeOver(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::uint32_t self,
                const ProgramList& programs, Look look) {
  const std::uint32_t holder = LockHolder(seen);
  const bool gone = !NamesAThread(holder) || holder == self || !HolderThere(programs, holder, look);
  if (!gone) return Locked::kNo;
  return word.compare_exchange_strong(seen, self | (seen & kLockSleepers)) ? Locked::kAbandoned
                                                                           : Locked::kNo;
}

}  // namespace

bool ThreadGone(std::uint32_t id, bool thorough) {
  if (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return true;
  if (!thorough) return false;
  // "id (name) state ...": the name may hold anything but ends at the last ')'.
  std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return !stat.is_open();
  const char state = text[close + 2];
  return state == 'Z' || state == 'X';
}

bool ThreadOfNoProgram(const ProgramList& programs, std::uint32_t id) {
  return ProgramOf(programs, id) == Membership::kNone;
}

Locked TryLockWord(std::atomic<std::uint32_t>& word, std::uint32_t self,
                   const ProgramList& programs) {
  std::uint32_t seen = 0;
  if (word.compare_exchange_strong(seen, self)) return Locked::kYes;
  if (LockHolder(seen) == 0) {
    return word.compare_exchange_strong(seen, self | kLockSleepers) ? Locked::kYes : Locked::kNo;
  }
  return TakeOver(word, seen, self, programs, Look::kQuick);
}

Locked LockWord(std::atomic<std::uint32_t>& word, std::uint32_t self, const ProgramList& programs,
                WaitLimits& limits, DWORD& result) {
  Locked taken = TryLockWord(word, self, programs);
  if (taken != Locked::kNo) return taken;
  AbortHook hook([&word] { server::FutexWakeAll(word); });
  // A holder that wakes the waiters is there; one that lets a whole slice
  // pass may be a program that has ended and is not yet reaped: look
  // closely then.
  Look look = Look::kNot;
  for (;;) {
    std::uint32_t seen = word.load();
    // Having waited, take it with the sleepers' mark: others may still sleep.
    if (LockHolder(seen) == 0) {
      if (word.compare_exchange_strong(seen, self | kLockSleepers)) return Locked::kYes;
      continue;
    }
    taken = TakeOver(word, seen, self, programs, look);
    if (taken != Locked::kNo) return taken;
    if (!(seen & kLockSleepers)) {
      if (!word.compare_exchange_strong(seen, seen | kLockSleepers)) continue;
      seen |= kLockSleepers;
    }
    timespec until;
    if (!limits.NextSlice(until, result)) return Locked::kNo;
    const bool woken = server::FutexWaitUntil(word, seen, until);
    limits.Slept(woken);
    look = woken ? Look::kNot : Look::kThorough;
  }
}

bool UnlockWord(std::atomic<std::uint32_t>& word, std::uint32_t self) {
  std::uint32_t seen = word.load();
  do {
    if (LockHolder(seen) != self) return false;
  } while (!word.compare_exchange_weak(seen, 0));
  if (seen & kLockSleepers) server::FutexWakeAll(word);
  return true;
}

}  // namespace ce::kernel
