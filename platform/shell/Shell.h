// The shell of a program with a user interface: its chrome on the screen,
// the display window when one is asked for, and the requests other
// programs (the device tool, tests) make of its user interface.
#pragma once

namespace ce::shell {

// Called by the window system as the program makes its first window.
void Start();

// Opens the display window when CE_DISPLAY=1 and an X display exists
// (CE_DISPLAY_SCALE=2 doubles it). Without them the screen lives in memory.
void StartDisplayIfAsked();

}  // namespace ce::shell
