// The block handler, the oscilloscope and the erase operations.
//
// on_block is the card's block_handler: the card's interrupt handler calls
// it after every recorded block, with interrupts disabled, and starts the
// next transfer only when it returns. It draws the block that sample_at
// names in the current display_mode. The live views never clear the
// screen: each erases what it drew one block earlier by restoring what lay
// beneath (restore_pixel, restore_line), then draws the new block.
#pragma once

#include <cstdint>

#include "background/background.h"
#include "config/settings.h"
#include "gfx/screen.h"

namespace korval {

// The panel's scope window, shared with the panel screen.
inline constexpr int16_t panel_scope_x = 70;
inline constexpr int16_t panel_scope_y = 200;
inline constexpr int16_t panel_scope_width = 90;

// The trace positions drawn last by the oscilloscope, the main view's scope
// or the panel scope; never cleared, so the first block after a change
// erases where the previous drawing left its trace.
extern int16_t scope_trace[640];

void on_block();
// The background picture's pixel at (x, y), or 0 without a picture (1 in
// the spectrum analyser, whose unlit dots show as a dim grid). Inline for
// the screen without a picture: the analyser restores up to 50,000 dots a
// block. A column past the right edge, or a picture, takes the long way.
void restore_pixel_wrapped_or_picture(int16_t x, int16_t y);
inline void restore_pixel(int16_t x, int16_t y) {
  if (x < 320 && background_loaded != 1)
    return put_pixel(x, y, settings.display_mode == MODE_SPECTRUMANALYSER ? 1 : 0);
  restore_pixel_wrapped_or_picture(x, y);
}
// Restores exactly the points draw_line plots for the same end points.
void restore_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace korval
