// The main loop, its keys, and the building of the current mode's screen.
//
// The main flow only reads the keyboard; on_block and on_tick draw. Every
// screen the main flow rebuilds is bracketed by pause_capture and
// resume_capture, so that on_block never draws into a half-built screen.
#pragma once

#include <cstdint>

#include "config/settings.h"
#include "program/console.h"

namespace korval {

// Called once by start-up after recording has started; returns on ESC.
void main_loop();
// Builds the screen of display_mode (values outside 0..5 become the
// oscilloscope); while the mode is the panel, runs the panel and acts on
// the key it returns. Called by start-up for the first screen and by the
// main loop for F3, F4, '3' and F5.
void dispatch_mode();
// One key as main_loop acts on it (its step 4 onward); for tests and the
// main loop itself.
void handle_key(uint16_t key);

}  // namespace korval
