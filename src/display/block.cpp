// on_block's dispatch over the display modes, the oscilloscope in points
// and lines, the panel scope, and the erase by restoring the background.
#include "display/block.h"

#include "background/background.h"
#include "config/settings.h"
#include "display/fft.h"
#include "display/screens.h"
#include "display/views.h"
#include "gfx/screen.h"
#include "hw/memory.h"
#include "sb/capture.h"

namespace korval {

int16_t scope_trace[640];

namespace {

// The scope skips the first 32 bytes of the block.
constexpr uint16_t SCOPE_FIRST_BYTE = 32;
constexpr int16_t MONO_SAMPLES = 320;
constexpr int16_t STEREO_SAMPLES = 640;
// Stored values: the mono trace lies at sample + 73, the stereo channels at
// sample - 54 and mirrored about line 200.
constexpr int16_t MONO_LIFT = 27;
constexpr int16_t MONO_BASE = 100;
constexpr int16_t STEREO_LIFT = 54;
constexpr int16_t STEREO_MIRROR = 400;
constexpr int16_t SCREEN_WIDTH = 320;

uint8_t trace_colour() { return static_cast<uint8_t>(settings.bar_colour); }

int16_t scope_sample(int16_t i) { return sample_at(static_cast<uint16_t>(SCOPE_FIRST_BYTE + i)); }

// Where stereo sample i is plotted: the first channel at column i / 2, the
// second one column further right, mirrored.
int16_t stereo_x(int16_t i) { return static_cast<int16_t>(i / 2 + (i & 1)); }
int16_t stereo_y(int16_t i) {
  return (i & 1) ? static_cast<int16_t>(STEREO_MIRROR - scope_trace[i]) : scope_trace[i];
}

void scope_points_mono(int16_t samples) {
  for (int16_t i = 0; i < samples; ++i) {
    restore_pixel(i, static_cast<int16_t>(scope_trace[i] + MONO_BASE));
    scope_trace[i] = static_cast<int16_t>(scope_sample(i) - MONO_LIFT);
    put_pixel(i, static_cast<int16_t>(scope_trace[i] + MONO_BASE), trace_colour());
  }
}

void scope_points_stereo(int16_t samples) {
  for (int16_t i = 0; i < samples; ++i) {
    restore_pixel(stereo_x(i), stereo_y(i));
    scope_trace[i] = static_cast<int16_t>(scope_sample(i) - STEREO_LIFT);
    put_pixel(stereo_x(i), stereo_y(i), trace_colour());
  }
}

// Segment i joins sample i to the next sample of its own channel.
template <typename Line>
void scope_segments(Line&& line) {
  if (settings.stereo == 1) {
    for (int16_t i = 0; i <= STEREO_SAMPLES - 3; ++i) {
      auto k = static_cast<int16_t>(i / 2);
      int16_t y1 = stereo_y(i);
      int16_t y2 = stereo_y(static_cast<int16_t>(i + 2));
      line(k, y1, static_cast<int16_t>(k + 1), y2);
    }
  } else {
    for (int16_t i = 0; i <= MONO_SAMPLES - 3; ++i)
      line(i, static_cast<int16_t>(scope_trace[i] + MONO_BASE), static_cast<int16_t>(i + 1),
           static_cast<int16_t>(scope_trace[i + 1] + MONO_BASE));
  }
}

void scope_lines() {
  scope_segments([](int16_t x1, int16_t y1, int16_t x2, int16_t y2) { restore_line(x1, y1, x2, y2); });
  bool stereo = settings.stereo == 1;
  int16_t samples = stereo ? STEREO_SAMPLES : MONO_SAMPLES;
  int16_t lift = stereo ? STEREO_LIFT : MONO_LIFT;
  for (int16_t i = 0; i < samples; ++i) scope_trace[i] = static_cast<int16_t>(scope_sample(i) - lift);
  uint8_t colour = trace_colour();
  scope_segments([colour](int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    draw_line(x1, y1, x2, y2, colour);
  });
}

void draw_scope() {
  if (settings.scope_lines != 0)
    scope_lines();
  else if (settings.stereo == 1)
    scope_points_stereo(STEREO_SAMPLES);
  else
    scope_points_mono(MONO_SAMPLES);
}

// The panel's box is black, so its scope erases with colour 0. Mono shows
// the one signal in both halves, stereo one channel in each.
void draw_panel_scope() {
  constexpr int16_t xl = panel_scope_x + 2;
  constexpr int16_t xr = 323 - panel_scope_x - panel_scope_width;
  constexpr int16_t top = panel_scope_y + 2;
  uint8_t colour = trace_colour();
  if (settings.stereo == 1) {
    for (int16_t i = 0; i < 2 * panel_scope_width; ++i) {
      auto x = static_cast<int16_t>(((i & 1) ? xr : xl) + i / 2);
      put_pixel(x, static_cast<int16_t>(scope_trace[i] + top), 0);
      scope_trace[i] = static_cast<int16_t>(scope_sample(i) / 2);
      put_pixel(x, static_cast<int16_t>(scope_trace[i] + top), colour);
    }
    return;
  }
  for (int16_t i = 0; i < panel_scope_width; ++i) {
    auto y = static_cast<int16_t>(scope_trace[i] + top);
    put_pixel(static_cast<int16_t>(xl + i), y, 0);
    put_pixel(static_cast<int16_t>(xr + i), y, 0);
    scope_trace[i] = static_cast<int16_t>(scope_sample(i) / 2);
    y = static_cast<int16_t>(scope_trace[i] + top);
    put_pixel(static_cast<int16_t>(xl + i), y, colour);
    put_pixel(static_cast<int16_t>(xr + i), y, colour);
  }
}

// In stereo the first channel fills the upper half, the second the lower.
template <typename Draw>
void draw_channels(Draw&& draw, int16_t x0) {
  if (settings.stereo == 1) {
    draw(0, x0, 0);
    draw(1, x0, 200);
  } else {
    draw(0, x0, 100);
  }
}

void draw_bars_block() {
  fft_prepare_input(settings.stereo);
  int16_t bins = static_cast<int16_t>(settings.fft_points / 2);
  auto x0 = static_cast<int16_t>((320 - bins * spectrum_bar_spacing()) / 2);
  draw_channels(draw_spectrum_bars, x0);
}

void draw_curve_block() {
  fft_prepare_input(settings.stereo);
  int16_t bins = static_cast<int16_t>(settings.fft_points / 2);
  auto x0 = static_cast<int16_t>((320 - bins * curve_step) / 2);
  draw_channels(draw_spectrum_curve, x0);
}

// The main view always analyses 128 points at one pixel per bin; the
// setting is put back before the handler returns.
void draw_main_block() {
  int16_t kept_points = settings.fft_points;
  settings.fft_points = 128;
  curve_step = 1;
  fft_prepare_input(settings.stereo);
  draw_channels(draw_spectrum_curve, 160);
  draw_main_scope();
  settings.fft_points = kept_points;
}

}  // namespace

// The oscilloscope's points, limited to the left half of the screen.
void draw_main_scope() {
  if (settings.stereo == 1)
    scope_points_stereo(STEREO_SAMPLES / 2);
  else
    scope_points_mono(MONO_SAMPLES / 2);
}

void on_block() {
  switch (settings.display_mode) {
    case MODE_OSZILOSKOP:
      draw_scope();
      break;
    case MODE_SPECTRUMANALYSER:
      draw_bars_block();
      break;
    case MODE_3DSPECT:
      draw_curve_block();
      break;
    case MODE_3DSPECTOGRAPH:
      fft_prepare_input(0);
      draw_spectrograph();
      break;
    case MODE_HAUPT:
      draw_main_block();
      break;
    case MODE_PANEL:
      draw_panel_scope();
      break;
    default:
      break;
  }
}

// The inverse of draw_background's placement: picture row r is shown on
// lines 2 * (top + r) and 2 * (top + r) + 1, column c at left + c.
// put_pixel stores at 80 * y + x / 4 in plane x & 3, so a column past the
// right edge (the stereo scope's column 320) lands on the next line from
// column 0: it is erased with the picture's pixel where it landed.
void restore_pixel_wrapped_or_picture(int16_t x, int16_t y) {
  if (x >= SCREEN_WIDTH) {
    y = static_cast<int16_t>(y + x / SCREEN_WIDTH);
    x = static_cast<int16_t>(x % SCREEN_WIDTH);
  }
  if (background_loaded != 1) {
    put_pixel(x, y, settings.display_mode == MODE_SPECTRUMANALYSER ? 1 : 0);
    return;
  }
  int16_t w = background.width;
  int16_t h = background.height;
  int16_t left = static_cast<int16_t>((320 - w) / 2);
  int16_t top = static_cast<int16_t>((200 - h) / 2);
  uint8_t colour = 0;
  if (x >= left && x < left + w && y >= 2 * top && y < 2 * (top + h)) {
    auto index = static_cast<uint16_t>((y / 2 - top) * w + (x - left));
    colour = hw::far_byte(background.pixels, index);
  }
  put_pixel(x, y, colour);
}

void restore_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  walk_line(x1, y1, x2, y2, [](int16_t x, int16_t y) { restore_pixel(x, y); });
}

}  // namespace korval
