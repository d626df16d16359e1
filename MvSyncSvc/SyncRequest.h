// One queued request of the sync service: an object id with its state,
// tries, the clients that asked for it and the supervisor working on it.
#pragma once

#include <memory>

#include "ce/types.h"

class SyncSupervisor;

struct SyncRequest {
  enum State : int {
    kQueued = 0,      // waiting (also while it is worked on)
    kDone = 1,        // finished, successfully or not
    kCanceled = 2,    // cancelled before it was finished
    kBadAuth = 3,     // refused authorisation; taken again after a success
    kLocked = 4,      // its object lock was busy; taken after the queued ones
    kUnlockable = 5,  // its object lock was busy twice
  };

  DWORD objectId = 0;
  DWORD clients = 0;  // OR of the client bits of all who asked; 0 for the service's own
  bool automatic = false;
  // Shared with the sync thread's attempt, which keeps it alive when a merge
  // replaces the record it was working on.
  std::shared_ptr<SyncSupervisor> supervisor;
  State state = kQueued;
  DWORD tries = 0;

  bool IsUnfinished() const { return state == kQueued || state == kBadAuth || state == kLocked; }
};
