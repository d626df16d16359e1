// Receives the sync service's progress reports, decoded, from a sync client.
#pragma once

#include "ce/types.h"

class SyncServiceListener {
 public:
  virtual ~SyncServiceListener() = default;

  // Ids missing from the report are 0xFFFFFFFF, numbers missing are 0; the
  // status is one of sync_protocol::Status.
  virtual void SyncProgress(DWORD objId, DWORD initObjId, LONG status, LONG pctDone, LONG pctAll,
                            LONG mvError, LONG sysError) = 0;
};
