// Told of changes of the cross-process sync lock.
#pragma once

#include "ce/types.h"

class SyncLockListener {
 public:
  // Reasons.
  static constexpr SHORT kLockChanged = 1;  // state 1 taken, 0 released
  static constexpr SHORT kLockQuery = 2;    // state as CSyncFlag::IsSyncLocked gives it

  virtual ~SyncLockListener() = default;
  // May be called on the sync lock's reader thread.
  virtual void LockStatus(LONG state, SHORT reason) = 0;
};
