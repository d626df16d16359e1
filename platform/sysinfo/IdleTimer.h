// The idle-timer resets of a device, counted in <root>/state/idle_resets so
// that every process (and a test) sees the same count.
#pragma once

namespace ce::sysinfo {

// How often SystemIdleTimerReset was called on the current device.
unsigned long IdleTimerResets();

}  // namespace ce::sysinfo
