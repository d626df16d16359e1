// The per-thread last error: set by a failing call, left alone by a successful one.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

DWORD GetLastError();
void SetLastError(DWORD error);
