// The spectrum analyser: LED-style bars of 100 dots on every second line.
// Every block rewrites every dot: lit in the trace colour, unlit by
// restoring the background (the dim grid of palette entry 1 without one).
#include "config/settings.h"
#include "display/block.h"
#include "display/fft.h"
#include "display/views.h"
#include "gfx/screen.h"

namespace korval {

namespace {
constexpr int16_t DOTS = 100;
}

int16_t spectrum_bar_spacing() { return settings.fft_points == 512 ? 1 : 2; }

void draw_spectrum_bars(int16_t channel, int16_t x0, int16_t y0) {
  int16_t n = settings.fft_points;
  fft_spectrum(channel, n);
  int16_t spacing = spectrum_bar_spacing();
  auto colour = static_cast<uint8_t>(settings.bar_colour);
  for (int16_t i = 1; i < n / 2; ++i) {
    float height = fft_real[channel][i];
    auto x = static_cast<int16_t>(x0 + spacing * i);
    for (int16_t j = 0; j < DOTS; ++j) {
      auto y = static_cast<int16_t>(y0 + 2 * j);
      if (static_cast<float>(DOTS - j) > height)
        restore_pixel(x, y);
      else
        put_pixel(x, y, colour);
    }
  }
}

}  // namespace korval
