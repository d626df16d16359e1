#include "core/MutexLocker.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

MutexLocker::MutexLocker(HANDLE mutex, DWORD timeoutMs, const WCHAR* owner, const WCHAR* name,
                         bool raise, DWORD lockCode, DWORD unlockCode)
    : m_mutex(mutex), m_unlockCode(unlockCode) {
  Scoper scope("MutexLocker::MutexLocker()");
  if (owner != nullptr) {
    m_owner = owner;
    if (name != nullptr) m_name = name;
  }
  const DWORD before = GetTickCount();
  const DWORD result = WaitForSingleObject(mutex, timeoutMs);
  // Read at once: the trace below may change it.
  const DWORD error = GetLastError();
  const DWORD elapsed = GetTickCount() - before;
  m_locked = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (m_locked) return;
  if (owner != nullptr) {
    std::u16string line;
    TraceLog::Log(FormatString(line, u"***mutex*** ~ %s \"%s\" %d (%d) elapsed: %d",
                               m_owner.c_str(), m_name.c_str(), result, error, elapsed),
                  1);
  }
  if (raise) throw MVException(lockCode, static_cast<LONG>(error));
}

MutexLocker::~MutexLocker() {
  if (!m_locked) return;
  try {
    if (Unlock(kNoCode) || m_unlockCode == kNoCode) return;
    // The holder asked for a failed release to be raised; leaving a scope
    // cannot raise, so the failure is traced where it would have been seen.
    std::u16string line;
    TraceLog::Log(FormatString(line, u"***mutex*** ^ %s \"%s\" not released at scope end, code %d",
                               m_owner.c_str(), m_name.c_str(), m_unlockCode),
                  1);
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

bool MutexLocker::Unlock(DWORD code) {
  Scoper scope("MutexLocker::Unlock()");
  if (!m_locked) return true;
  if (ReleaseMutex(m_mutex)) {
    m_locked = false;
    return true;
  }
  const DWORD error = GetLastError();
  if (!m_owner.empty()) {
    std::u16string line;
    TraceLog::Log(
        FormatString(line, u"***mutex*** ^ %s \"%s\" %d", m_owner.c_str(), m_name.c_str(), error),
        4);
  }
  if (code != kNoCode) throw MVException(code, static_cast<LONG>(error));
  return false;
}
