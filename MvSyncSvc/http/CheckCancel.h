// The cancel flag of the sync service: set by the command loop on Stop and
// Exit, read by every blocking step of the sync thread.
#pragma once

#include <atomic>

using CancelFlag = std::atomic<bool>;

// MVException 86 (system error 0) when the flag is set; a null flag is
// never set.
void CheckCancel(const CancelFlag* cancel);
