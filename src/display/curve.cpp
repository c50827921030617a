// The 3D spectrum curve: one point per bin joined by lines above a
// baseline. Rises show at once; a fall sinks by scroll_pixels per block and
// then by one pixel until it meets the spectrum.
#include "config/settings.h"
#include "display/block.h"
#include "display/fft.h"
#include "display/screens.h"
#include "display/views.h"
#include "gfx/screen.h"

namespace korval {

int16_t peak_height[2][256];

namespace {

constexpr float MAX_HEIGHT = 180;
constexpr int16_t BASELINE = 199;

// Compared as real numbers, the sum formed in the FPU's wider precision.
// A negative step would lift every held point each block until the curve
// wrapped off the screen; it counts as 0, the curve following the spectrum.
void fall_towards(int16_t& held, float height) {
  int16_t scroll = settings.scroll_pixels < 0 ? int16_t{0} : settings.scroll_pixels;
  if (scroll != 0 && held > height) {
    held = held > static_cast<double>(scroll) + height ? static_cast<int16_t>(held - scroll) : static_cast<int16_t>(held - 1);
  } else {
    held = static_cast<int16_t>(height);
  }
}

template <typename Line>
void curve_segments(const int16_t* held, int16_t points, int16_t x0, int16_t y0, Line&& line) {
  int16_t s = curve_step;
  for (int16_t i = 0; i + 1 < points; ++i)
    line(static_cast<int16_t>(x0 + i * s), static_cast<int16_t>(y0 + BASELINE - held[i]),
         static_cast<int16_t>(x0 + (i + 1) * s), static_cast<int16_t>(y0 + BASELINE - held[i + 1]));
}

}  // namespace

void draw_spectrum_curve(int16_t channel, int16_t x0, int16_t y0) {
  int16_t n = settings.fft_points;
  int16_t points = static_cast<int16_t>(n / 2);
  fft_spectrum(channel, n);
  float* height = fft_real[channel];
  for (int16_t k = 0; k < n; ++k)
    if (height[k] > MAX_HEIGHT) height[k] = MAX_HEIGHT;
  // The curve starts and ends on the baseline.
  height[0] = 0;
  height[points - 1] = 0;

  int16_t* held = peak_height[channel];
  curve_segments(held, points, x0, y0,
                 [](int16_t x1, int16_t y1, int16_t x2, int16_t y2) { restore_line(x1, y1, x2, y2); });
  for (int16_t i = 0; i < points; ++i) fall_towards(held[i], height[i]);
  auto colour = static_cast<uint8_t>(settings.bar_colour);
  curve_segments(held, points, x0, y0, [colour](int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    draw_line(x1, y1, x2, y2, colour);
  });
}

}  // namespace korval
