// Closing handles and waiting on them.
#pragma once

#include "ce/types.h"

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
