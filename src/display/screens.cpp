// The five live screens, the background picture and the block sizes.
#include "display/screens.h"

#include "background/background.h"
#include "config/settings.h"
#include "gfx/screen.h"
#include "hw/cpu.h"
#include "hw/memory.h"
#include "hw/ports.h"
#include "sb/capture.h"

namespace korval {

int16_t curve_step = 3;

namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;

// Bytes per block: each covers what the mode reads (the scope bytes 32 to
// 351 or 671, the FFT views at most 1023, the panel scope 121 or 211).
struct BlockSize {
  DisplayMode mode;
  uint16_t mono;
  uint16_t stereo;
};
constexpr BlockSize BLOCK_SIZES[] = {
    {MODE_HAUPT, 512, 1024},
    {MODE_OSZILOSKOP, 512, 1024},
    {MODE_SPECTRUMANALYSER, 1088, 1088},
    {MODE_PANEL, 149, 234},
    {MODE_3DSPECT, 1088, 1088},
    {MODE_3DSPECTOGRAPH, 1088, 1088},
};

void setup_picture_screen() {
  screen_enable(0);
  clear_screen(0);
  draw_background();
  screen_enable(1);
  set_trace_colour();
}

void set_curve_step() {
  if (settings.fft_points <= 128)
    curve_step = 3;
  else if (settings.fft_points == 256)
    curve_step = 2;
  else if (settings.fft_points == 512)
    curve_step = 1;
}

// A shifted value leaving 0..63 is reflected back at 63 and at 0; the DAC
// keeps the low 6 bits of what remains.
uint8_t shifted(uint8_t value) {
  auto s = static_cast<int16_t>(value + settings.palette_shift);
  if (s > 63) s = static_cast<int16_t>(126 - s);
  else if (s < 0) s = static_cast<int16_t>(-s);
  return static_cast<uint8_t>(s);
}

// One index write and 768 data bytes: a handler's palette write in between
// would shift every entry after it, so the flag stays clear throughout.
void load_picture_palette() {
  bool was_enabled = hw::save_flags_cli();
  hw::outb(DAC_WRITE_INDEX, 0);
  for (uint8_t value : background.palette) hw::outb(DAC_DATA, shifted(value));
  hw::restore_flags(was_enabled);
}

}  // namespace

void setup_main_screen() { setup_picture_screen(); }
void setup_scope_screen() { setup_picture_screen(); }
void setup_spectrum_screen() { setup_picture_screen(); }

void setup_3d_screen() {
  setup_picture_screen();
  set_curve_step();
}

// No picture: black, with a blue ramp from 0 to 60 in entries 16 to 30 and
// white in 31 for the newest row.
void setup_spectrograph_screen() {
  screen_enable(0);
  set_dac_entry(0, 0, 0, 0);
  clear_screen(0);
  for (uint8_t i = 16; i <= 31; ++i) set_dac_entry(i, 0, 0, static_cast<uint8_t>(4 * (i - 16)));
  set_dac_entry(31, 63, 63, 63);
  set_curve_step();
  screen_enable(1);
}

void draw_background() {
  if (background_loaded != 1) return;
  load_picture_palette();
  int16_t w = background.width;
  int16_t h = background.height;
  auto left = static_cast<int16_t>((320 - w) / 2);
  auto top = static_cast<int16_t>((200 - h) / 2);
  for (int16_t r = 0; r < h; ++r) {
    auto y = static_cast<int16_t>(2 * (top + r));
    for (int16_t c = 0; c < w; ++c) {
      uint8_t colour = hw::far_byte(background.pixels, static_cast<uint16_t>(r * w + c));
      auto x = static_cast<int16_t>(left + c);
      put_pixel(x, y, colour);
      put_pixel(x, static_cast<int16_t>(y + 1), colour);
    }
  }
}

void update_block_size() {
  for (const BlockSize& entry : BLOCK_SIZES) {
    if (entry.mode != settings.display_mode) continue;
    uint16_t size = settings.stereo == 1 ? entry.stereo : entry.mono;
    capture_buffers[0].size = size;
    capture_buffers[1].size = size;
    return;
  }
}

}  // namespace korval
