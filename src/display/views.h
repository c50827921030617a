// The spectrum views: bars, the 3D curve with the main view, the spectrograph.
//
// Called by on_block after it has prepared the FFT input; each transforms
// its channel and erases and redraws its own drawing.
#pragma once

#include <cstdint>

namespace korval {

// The held heights of the 3D curve per channel, shared by the 3D spectrum
// and the main view and never reset.
extern int16_t peak_height[2][256];
// The last fifteen spectra, row 0 the oldest: 200 minus each bin's height.
extern int16_t spectrograph_rows[15][256];

// One bar per bin 1 .. N/2 - 1, 100 dots lit from the bottom up.
void draw_spectrum_bars(int16_t channel, int16_t x0, int16_t y0);
// Columns between neighbouring bars: 2, and 1 for 512 points, whose 255
// bars would otherwise not fit the 320 columns.
int16_t spectrum_bar_spacing();
// The curve above baseline y0 + 199, falling by scroll_pixels per block.
void draw_spectrum_curve(int16_t channel, int16_t x0, int16_t y0);
// The main view's oscilloscope in the left half, always in points.
void draw_main_scope();
// The landscape of the last fifteen spectra of the first channel.
void draw_spectrograph();

}  // namespace korval
