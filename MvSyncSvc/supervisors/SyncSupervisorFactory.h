// Makes the supervisor for a request by the kind of its object id.
//
// Adding a supervisor for another kind of object: write the class on
// SyncSupervisor (or HTTPSyncSupervisor) in this folder, and add one row to
// the table in SyncSupervisorFactory.cpp with the kind, the text logged
// when one is made, and a function that makes it from the request's object
// id, the engine's data model and its platform factory. A kind without a
// row fails with MVException 64, which the sync thread records for the
// object before it goes on with the session.
#pragma once

#include <memory>

#include "ce/types.h"

class MirevoData;
class PlatformFactory;
class SyncSupervisor;

class SyncSupervisorFactory {
 public:
  using Maker = std::unique_ptr<SyncSupervisor> (*)(DWORD objectId, MirevoData& data,
                                                    PlatformFactory& factory);
  struct Entry {
    DWORD kind;
    const WCHAR* logText;  // follows "SyncSupervisorFactory::GetSyncSupervisorFor()"
    Maker make;
  };

  SyncSupervisorFactory() = default;
  virtual ~SyncSupervisorFactory() = default;
  SyncSupervisorFactory(const SyncSupervisorFactory&) = delete;
  SyncSupervisorFactory& operator=(const SyncSupervisorFactory&) = delete;

  // A new supervisor that the caller owns; MVException 64 for a kind
  // without one, or what making it raises.
  virtual std::unique_ptr<SyncSupervisor> GetSyncSupervisorFor(DWORD objectId, MirevoData& data,
                                                               PlatformFactory& factory);

  // The row for the kind of objectId, or null.
  static const Entry* FindEntry(DWORD objectId);
};
