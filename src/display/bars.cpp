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
  // Nothing that restore_pixel looks at changes while the handler draws:
  // where it would plot the plain background, it is plotted directly.
  bool plain = background_loaded != 1;
  uint8_t unlit = settings.display_mode == MODE_SPECTRUMANALYSER ? 1 : 0;
  for (int16_t i = 1; i < n / 2; ++i) {
    float height = fft_real[channel][i];
    auto x = static_cast<int16_t>(x0 + spacing * i);
    // The dots from the top down are unlit while they stand above the
    // height, then lit to the bottom (a NaN height lights them all).
    int16_t lit_from = 0;
    while (lit_from < DOTS && static_cast<float>(DOTS - lit_from) > height) ++lit_from;
    bool plain_column = plain && x < 320;
    for (int16_t j = 0; j < lit_from; ++j) {
      auto y = static_cast<int16_t>(y0 + 2 * j);
      if (plain_column)
        put_pixel(x, y, unlit);
      else
        restore_pixel(x, y);
    }
    for (int16_t j = lit_from; j < DOTS; ++j) put_pixel(x, static_cast<int16_t>(y0 + 2 * j), colour);
  }
}

}  // namespace korval
