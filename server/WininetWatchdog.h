// The lost-connection watchdog of one WinInet call: when to ask whether the
// server can still be reached, and when to give the call up.
//
// A call is watched from its start. The first reachability check comes
// after 4000 ms, later ones every 2000 ms. A failed check starts a loss (or
// continues the running one); a successful check ends it. The call is
// abandoned at the first failed check made more than 13000 ms after the
// failed check that started the loss.
#pragma once

#include "ce/types.h"

class WininetWatchdog {
 public:
  static constexpr DWORD kPollMs = 50;
  static constexpr DWORD kFirstCheckMs = 4000;
  static constexpr DWORD kLaterCheckMs = 2000;
  static constexpr DWORD kAbandonAfterMs = 13000;

  enum class Verdict {
    kReachable,  // the check succeeded; any loss has ended
    kLost,       // the first failed check of a loss
    kStillLost,  // a later failed check of the same loss, within the limit
    kAbandon,    // the loss has lasted longer than the limit
  };

  // start: the tick count when the call was handed to the worker.
  explicit WininetWatchdog(DWORD start);

  // Whether a check is due at the tick count now.
  bool IsCheckDue(DWORD now) const;
  // Records the outcome of the check made at now.
  Verdict OnCheck(DWORD now, bool reachable);

  DWORD GetInterval() const { return m_interval; }

 private:
  DWORD m_interval;
  DWORD m_lastCheck;
  bool m_lost;
  DWORD m_lossStart;
};
