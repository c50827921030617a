// The control panel: display mode PANEL, with its own key loop.
//
// The panel shows the mixer as a row of sliders under their symbols, the
// trace colour as three level bars with the colour-cycling switch, four
// lines of information, and the panel scope that on_block keeps drawing.
// TAB moves the arrow keys between the mixer section (left) and the colour
// section (right); the section that has them is framed in white.
#pragma once

#include <cstdint>

namespace korval {

// Kept between visits: which section takes the arrow keys (0 mixer,
// 1 colour), the colour item (0 red, 1 green, 2 blue, 3 cycle mode) and
// the mixer slot with the focus (0..9).
extern int16_t panel_focus;
extern int16_t colour_item;
extern int16_t mixer_item;

// Called by dispatch_mode while display_mode is PANEL, with recording
// paused. Returns the key that ended the panel ('0'..'9' without '3', ESC
// or F3) with recording running and display_mode still PANEL.
uint16_t run_panel();
// The colour section's handling of one key, with recording paused.
void colour_key(uint16_t key);

// The widgets; sliders and switch marks pause recording around their
// drawing, level bars and information lines do not.
void draw_slider(int16_t x, int16_t y, int16_t value, int16_t focused);
void draw_level_bar(int16_t x, int16_t y, int16_t value, int16_t focused);
// on_tick's colour step in the panel (through panel_colour_step): the three
// level bars follow the colour. Runs in the timer's interrupt.
void redraw_level_bars();
void draw_info_lines(int16_t x, int16_t y);
void draw_switch_marks(int16_t x, int16_t y);
// The colour section's fourth item: "CYCLEMODE" and the state word.
void draw_cycle_column(int16_t focused);

}  // namespace korval
