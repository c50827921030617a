// The program's state that subsystems of every level share: the two banner
// lines of start-up (the panel shows them, the Ctrl-Break end prints them),
// the count of load errors (the INI and settings checks add to it, the load
// report and the panel read it), and the view the chooser and the panel go
// back to.
#pragma once

#include <cstdint>

namespace korval {

// Written by start-up's banner step.
extern char banner_line[2][80];
// Every "*" line of the load report counts one.
extern int16_t load_errors;
// The display mode in force when the main loop read its last key; leaving
// the panel with ESC and leaving the chooser return to it (a DisplayMode).
extern int16_t previous_mode;

}  // namespace korval
