// Scoped wait on a mutex with a time-out: the one locking discipline around
// every store shared between threads and programs, and the zero-wait probe
// that tells whether another program holds its mutex. An abandoned mutex
// counts as acquired. The locker neither creates nor closes the mutex.
#pragma once

#include <string>

#include "ce/types.h"

class MutexLocker {
 public:
  static constexpr DWORD kNoCode = 0xFFFFFFFF;

  // Waits up to timeoutMs. Not taken: a level-1 "***mutex*** ~" trace when
  // an owner is named, and MVException (lockCode, last error) when raise is
  // set; otherwise the caller reads IsLocked.
  MutexLocker(HANDLE mutex, DWORD timeoutMs, const WCHAR* owner, const WCHAR* name, bool raise,
              DWORD lockCode, DWORD unlockCode);
  // Releases the mutex when held. Raises nothing: a failed release is
  // traced, with the unlock code when one was given.
  ~MutexLocker();
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;

  // Releases the mutex when held. A failed release raises MVException (code)
  // unless code is kNoCode, in which case it answers false.
  bool Unlock(DWORD code);
  bool IsLocked() const { return m_locked; }

 private:
  HANDLE m_mutex;
  std::u16string m_owner;
  std::u16string m_name;
  bool m_locked = false;
  DWORD m_unlockCode;
};
