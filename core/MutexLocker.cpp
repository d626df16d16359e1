#include "core/MutexLocker.h"

#include <exception>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

MutexLocker::MutexLocker(HANDLE mutex, DWORD timeoutMs, const WCHAR* owner, const WCHAR* name,
                         bool raise, DWORD lockCode, DWORD unlockCode)
    : m_mutex(mutex), m_unlockCode(unlockCode), m_uncaughtAtStart(std::uncaught_exceptions()) {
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

MutexLocker::~MutexLocker() noexcept(false) {
  // Leaving by an exception, a failed release must not raise a second one.
  if (std::uncaught_exceptions() > m_uncaughtAtStart) {
    try {
      Unlock(m_unlockCode);
    } catch (const MVException&) {
    }
    return;
  }
  Unlock(m_unlockCode);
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
