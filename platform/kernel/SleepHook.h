// Lets another area of the layer take over Sleep for some threads.
//
// The window system's virtual clock uses it: a test that drives time by
// hand wants Sleep on the UI thread to move that clock, not to wait.
#pragma once

#include "ce/types.h"

namespace ce::kernel {

// The hook returns true when it has handled the sleep; Sleep then returns at
// once. One hook per process; null removes it.
using SleepHook = bool (*)(DWORD milliseconds);
void SetSleepHook(SleepHook hook);

}  // namespace ce::kernel
