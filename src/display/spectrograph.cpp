// The 3D spectrograph: the last fifteen spectra of the first channel as a
// receding landscape. Row r is drawn 5 lines higher and one curve_step
// further right than row r + 1, in palette entry 16 + r of the blue ramp;
// the newest row is drawn again on top in white (entry 31).
#include "config/settings.h"
#include "display/fft.h"
#include "display/screens.h"
#include "display/views.h"
#include "gfx/screen.h"

namespace korval {

int16_t spectrograph_rows[15][256];

namespace {

constexpr int16_t ROWS = 15;
constexpr int16_t NEWEST = ROWS - 1;
constexpr float MAX_HEIGHT = 180;
constexpr uint8_t RAMP_FIRST = 16;
constexpr uint8_t WHITE = 31;

// The segments of row r, point j at x = xo + s * (j + 15 - r),
// y = row[j] + 25 + 5 * r.
void draw_row(int16_t r, int16_t points, int16_t xo, uint8_t colour) {
  int16_t s = curve_step;
  const int16_t* row = spectrograph_rows[r];
  // By value: a store to video memory could change anything behind a
  // reference, so those would be read again for every line.
  auto x_of = [=](int16_t j) { return static_cast<int16_t>(xo + s * (j + ROWS - r)); };
  auto y_of = [=](int16_t j) { return static_cast<int16_t>(row[j] + 25 + 5 * r); };
  draw_polyline(points, x_of, y_of, colour);
}

}  // namespace

void draw_spectrograph() {
  int16_t n = settings.fft_points;
  int16_t points = static_cast<int16_t>(n / 2);
  auto xo = static_cast<int16_t>((320 - curve_step * (points + ROWS)) / 2);

  fft_spectrum(0, n);
  float* height = fft_real[0];
  for (int16_t k = 0; k < n; ++k)
    if (height[k] > MAX_HEIGHT) height[k] = MAX_HEIGHT;
  height[0] = 0;
  height[points - 1] = 0;

  // This screen has no picture: the old landscape is erased in black.
  wait_retrace();
  for (int16_t r = 0; r < ROWS; ++r) draw_row(r, points, xo, 0);

  for (int16_t r = 0; r < NEWEST; ++r)
    for (int16_t j = 0; j < points; ++j) spectrograph_rows[r][j] = spectrograph_rows[r + 1][j];
  for (int16_t j = 0; j < points; ++j)
    spectrograph_rows[NEWEST][j] = static_cast<int16_t>(200 - height[j]);

  for (int16_t r = 0; r < ROWS; ++r) {
    wait_retrace();
    draw_row(r, points, xo, static_cast<uint8_t>(RAMP_FIRST + r));
  }
  draw_row(NEWEST, points, xo, WHITE);
}

}  // namespace korval
