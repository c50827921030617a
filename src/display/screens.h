// Mode screens, background drawing and block sizes.
//
// A mode's screen is built from scratch: display blanked, memory cleared,
// the background drawn with its palette, display shown, the trace colour
// written. Called by the main loop's mode keys and dispatch_mode (capture
// paused) and by on_tick's automatic switch (inside the timer handler).
#pragma once

#include <cstdint>

namespace korval {

// Columns between neighbouring points of the 3D curve and the spectrograph
// rows: 3 up to 128 points, 2 for 256, 1 for 512; 1 in the main view.
extern int16_t curve_step;

void setup_main_screen();
void setup_scope_screen();
void setup_spectrum_screen();
void setup_3d_screen();
void setup_spectrograph_screen();
// The picture with its palette shifted by palette_shift, centred, each
// picture line on two screen lines; nothing without a loaded picture.
void draw_background();
// Both capture buffers' size from display_mode and stereo; takes effect
// with the next transfer.
void update_block_size();

}  // namespace korval
