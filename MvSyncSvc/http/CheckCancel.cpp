/*
 * Turns a set cancel flag into an exception that unwinds the caller.
 */
#include "MvSyncSvc/http/CheckCancel.h"

#include "core/MVException.h"

void CheckCancel(const CancelFlag* cancel) {
  if (cancel != nullptr && cancel->load()) throw MVException(MVERR_STOP_REQUESTED, 0);
}
