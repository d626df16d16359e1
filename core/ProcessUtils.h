// Finding and ending the product's programs on the device.
#pragma once

#include "ce/types.h"

// The id of the first running program whose file name equals name without
// regard to case; 0 when none.
DWORD FindProcessByName(const WCHAR* name);
// Ends the process with exit code 0; false (logged) when it cannot.
bool KillProcess(DWORD processId);
