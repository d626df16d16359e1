#include "server/WininetWatchdog.h"

WininetWatchdog::WininetWatchdog(DWORD start)
    : m_interval(kFirstCheckMs), m_lastCheck(start), m_lost(false), m_lossStart(start) {}

bool WininetWatchdog::IsCheckDue(DWORD now) const {
  // Unsigned differences stay right across the tick count's wrap.
  return now - m_lastCheck >= m_interval;
}

WininetWatchdog::Verdict WininetWatchdog::OnCheck(DWORD now, bool reachable) {
  m_lastCheck = now;
  m_interval = kLaterCheckMs;
  if (reachable) {
    m_lost = false;
    return Verdict::kReachable;
  }
  if (!m_lost) {
    m_lost = true;
    m_lossStart = now;
    return Verdict::kLost;
  }
  return now - m_lossStart > kAbandonAfterMs ? Verdict::kAbandon : Verdict::kStillLost;
}
