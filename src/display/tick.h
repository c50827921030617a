// Colour cycling and the automatic mode switch, on every timer tick.
//
// on_tick is the 50 Hz timer's tick_handler: it runs inside the timer's
// interrupt handler with interrupts disabled. While colour_cycle is 1 it
// steps the trace colour every 25 ticks and picks a random one every 1,500;
// while switch_seconds is above 0 it moves oscilloscope -> spectrum
// analyser -> 3D spectrum -> oscilloscope every switch_seconds seconds,
// rebuilding the screen itself. In the control panel each colour step also
// redraws the panel's three level bars. The counters start when the timer is
// installed and are never reset otherwise.
#pragma once

#include <cstdint>

namespace korval {

// Ticks since the last colour step; stops at 32,767 while cycling is off,
// so switching cycling on steps at the next tick however long it was off.
extern int16_t cycle_ticks;
// +1 or -1: the way each trace component moves.
extern int16_t cycle_step_red;
extern int16_t cycle_step_green;
extern int16_t cycle_step_blue;
extern int32_t random_ticks;
extern int32_t switch_ticks;

// The control panel's level bars follow each colour step while the panel
// is shown. The panel is built on the views, so start-up hands its routine
// over here (the panel's redraw_level_bars); unset, no bars are drawn.
using ColourStepHook = void (*)();
extern ColourStepHook panel_colour_step;

void on_tick();

}  // namespace korval
