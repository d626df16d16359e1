// FILETIME (100 ns units since 1601-01-01 UTC) and the host's times.
#pragma once

#include <ctime>

#include "ce/types.h"

namespace ce::fs {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr long long kEpochDifferenceSeconds = 11644473600LL;

FILETIME FileTimeFromTimespec(const timespec& time);
timespec TimespecFromFileTime(const FILETIME& time);

}  // namespace ce::fs
