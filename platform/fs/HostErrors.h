// The device's error codes for failures of host file calls.
#pragma once

#include "ce/types.h"

namespace ce::fs {

// errno of a failed host call as the device's error code. ENOENT reads as a
// missing file; callers that know a folder was missing say so themselves.
DWORD ErrorFromErrno(int error);

// Sets the last error and returns the value a failing call gives back, so
// that error paths stay one line: `return Fail(ERROR_..., FALSE);`
template <class T>
T Fail(DWORD error, T result);

}  // namespace ce::fs

#include "ce/lasterror.h"

template <class T>
T ce::fs::Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}
