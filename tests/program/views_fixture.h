// A fresh machine in the 320 x 400 mode, with capture buffers that the
// tests fill by hand, and the display's globals put back to their start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "background/background.h"
#include "config/settings.h"
#include "control/main_loop.h"
#include "display/block.h"
#include "display/fft.h"
#include "display/screens.h"
#include "display/tick.h"
#include "display/views.h"
#include "gfx/screen.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/vga.h"
#include "program/state.h"
#include "sb/capture.h"

namespace views_test {

// Gives the display tests a machine on virtual time with known settings, plus helpers to feed it
// samples and read back its screen. A test fills the current capture buffer with set_block, often
// from silence and put_tone, runs the code under test, and looks at the result through pixel,
// planes or pixels_not. The korval globals outlive a test, so power_on sets the ones used here
// again each time. The host collects trace lines when tracing is asked for, and reference_heights
// offers an independent spectrum to compare with.
struct TraceHost : hw::Host {
  std::vector<std::string> lines;
  void trace(std::string_view line) override { lines.emplace_back(line); }
};

using Planes = std::vector<uint8_t>;  // 4 x 65,536

// In the unchained mode four neighbouring pixels share one address, one per plane, and a row takes
// 80 addresses. Pixel (5, 2) is plane 1, offset 2 * 80 + 1 = 161.
inline uint8_t pixel(int x, int y) {
  auto column = static_cast<uint16_t>(x);
  return hw::vga::plane(column & 3, static_cast<uint16_t>(80u * static_cast<uint16_t>(y) + (column >> 2)));
}

// Takes all of video memory, not only the visible part, so writes outside the picture show as
// well. Plane p, offset o is at p * 65536 + o.
inline Planes planes() {
  Planes all(4 * 65536);
  for (int p = 0; p < 4; ++p)
    for (int o = 0; o < 65536; ++o) all[p * 65536 + o] = hw::vga::plane(p, static_cast<uint16_t>(o));
  return all;
}

// The visible pixels that differ from `colour`, as (x, y) pairs.
inline std::vector<std::pair<int, int>> pixels_not(uint8_t colour) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 320; ++x)
      if (pixel(x, y) != colour) found.emplace_back(x, y);
  return found;
}

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(false); }
  // Keeps a picture from load_picture from counting as loaded after its test.
  void TearDown() override { korval::background_loaded = 0; }

  void power_on(bool trace) {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.host = &host;
    config.trace = trace;
    hw::power_on(config);
    // Has to come before the assignments below, which override some of the defaults.
    korval::settings_defaults();
    korval::settings.display_mode = korval::MODE_OSZILOSKOP;
    korval::settings.stereo = 0;
    korval::settings.fft_points = 128;
    korval::settings.scope_lines = 0;
    korval::settings.scroll_pixels = 7;
    korval::settings.bar_colour = 7;
    korval::settings.trace_red = 63;
    korval::settings.trace_green = 40;
    korval::settings.trace_blue = 20;
    korval::settings.colour_cycle = 0;
    korval::settings.switch_seconds = 0;
    korval::settings.palette_shift = 0;
    korval::background_loaded = 0;
    std::memset(korval::scope_trace, 0, sizeof korval::scope_trace);
    std::memset(korval::peak_height, 0, sizeof korval::peak_height);
    std::memset(korval::spectrograph_rows, 0, sizeof korval::spectrograph_rows);
    korval::curve_step = 3;
    korval::previous_mode = korval::MODE_OSZILOSKOP;
    for (auto& buffer : korval::capture_buffers) {
      buffer = {};
      // Room for 2048 bytes although size starts at 512: a mode change can raise size, for example
      // to 1088. The memory belongs to the machine just powered on, so this cannot move above
      // hw::power_on.
      buffer.data = hw::far_alloc(2048);
      buffer.size = 512;
    }
    korval::current_buffer = 0;
    korval::set_unchained_mode();
    korval::set_400_lines();
  }

  // The block being displayed.
  static void set_block(const std::vector<uint8_t>& bytes) {
    // Writes from offset 0 and leaves the buffer's size alone; `bytes` must fit the 2048
    // allocated, and a shorter block leaves the old tail in place.
    for (size_t i = 0; i < bytes.size(); ++i)
      hw::far_byte(korval::capture_buffers[korval::current_buffer].data, static_cast<uint16_t>(i)) = bytes[i];
  }
  // 128 is the middle of the unsigned 8-bit range, the level put_tone swings around.
  static std::vector<uint8_t> silence() { return std::vector<uint8_t>(1088, 128); }

  // Channel samples t = 0, 1, ... at bytes first + step * t.
  static void put_tone(std::vector<uint8_t>& bytes, int first, int step, int points, double bin,
                       double amplitude) {
    // Runs to the end of `bytes`, not just for `points` samples. With points 128 and bin 8 a
    // period is 16 samples; amplitude 100 then gives 228 at t = 0 and 28 at t = 8. An amplitude
    // above 127 can leave the byte range and wrap.
    for (int t = 0; first + step * t < static_cast<int>(bytes.size()); ++t)
      bytes[first + step * t] = static_cast<uint8_t>(
          std::lround(128 + amplitude * std::cos(2 * M_PI * bin * t / points)));
  }

  // A picture of w x h whose pixels are a pattern of (r, c), palette i/4.
  void load_picture(int16_t w, int16_t h) {
    korval::background.width = w;
    korval::background.height = h;
    // Pixel offsets are 16 bits wide, so w * h may not exceed 65,536.
    korval::background.pixels = hw::far_alloc(static_cast<uint32_t>(w) * h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        hw::far_byte(korval::background.pixels, static_cast<uint16_t>(r * w + c)) =
            picture_pixel(r, c);
    // Three bytes per entry, so i / 12 gives all components of an entry the same value, its index
    // over 4: entry 20 is 5, 5, 5.
    for (int i = 0; i < 768; ++i) korval::background.palette[i] = static_cast<uint8_t>(i / 12);
    korval::background_loaded = 1;
  }
  // Stays within 32..231, which leaves the colours outside that range to be told apart from the
  // picture.
  static uint8_t picture_pixel(int r, int c) { return static_cast<uint8_t>(32 + (r * 7 + c * 3) % 200); }

  TraceHost host;
};

}  // namespace views_test

namespace views_test {

// |X_k| / 16 in double precision for the channel at bytes first, first + 2 ...
inline std::vector<double> reference_heights(const std::vector<uint8_t>& bytes, int first, int n) {
  // A plain sum over all samples for each k, slow but simple. `bytes` must reach index first + 2 *
  // (n - 1).
  std::vector<double> heights(n);
  for (int k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      // Reducing k * t modulo n leaves the angle's meaning unchanged and keeps it within one turn,
      // where cos and sin lose less precision.
      double angle = -2 * M_PI * double((k * t) % n) / n;
      re += bytes[first + 2 * t] * std::cos(angle);
      im += bytes[first + 2 * t] * std::sin(angle);
    }
    // The 128 offset is not subtracted, so it lands in bin 0: silence with n = 128 gives 128 * 128
    // / 16 = 1024 there and practically 0 elsewhere.
    heights[k] = std::sqrt(re * re + im * im) / 16;
  }
  return heights;
}

}  // namespace views_test
