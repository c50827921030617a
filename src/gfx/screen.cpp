// The 320 x 400 screen: mode 0x13 with chain-4 off, byte addressing and no
// scan doubling, so each of the four planes holds every fourth column of
// 400 lines of 80 bytes.
//
// Ref: IBM VGA Technical Reference, sequencer (memory mode 04h bit 3 chain-4,
// bit 2 odd/even disable; map mask 02h; clocking mode 01h bit 5 screen off),
// CRTC (maximum scan line 09h bit 7 scan doubling; underline location 14h
// bit 6 double-word mode; mode control 17h bit 6 byte mode), DAC (write
// index 3C8h, data 3C9h, index advances after every third byte), input
// status 1 (3DAh bit 3 vertical retrace).
#include "gfx/screen.h"

#include <utility>

#include "hw/bios.h"
#include "hw/cpu.h"
#include "hw/ports.h"
#include "hw/vga.h"

namespace korval {
namespace {

constexpr uint16_t SEQ_INDEX = 0x3C4;
constexpr uint16_t SEQ_DATA = 0x3C5;
constexpr uint16_t CRTC_INDEX = 0x3D4;
constexpr uint16_t CRTC_DATA = 0x3D5;
constexpr uint16_t DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t DAC_DATA = 0x3C9;
constexpr uint16_t INPUT_STATUS_1 = 0x3DA;

constexpr uint8_t SEQ_CLOCKING_MODE = 0x01;
constexpr uint8_t SEQ_MAP_MASK = 0x02;
constexpr uint8_t SEQ_MEMORY_MODE = 0x04;
constexpr uint8_t CRTC_MAX_SCAN_LINE = 0x09;
constexpr uint8_t CRTC_UNDERLINE = 0x14;
constexpr uint8_t CRTC_MODE_CONTROL = 0x17;

constexpr uint16_t ALL_PLANES = 0x0F00 | SEQ_MAP_MASK;
constexpr uint8_t VERTICAL_RETRACE = 0x08;

// 8-dot characters as mode 0x13 has them, with or without the screen-off bit.
constexpr uint8_t CLOCKING_SHOWN = 0x01;
constexpr uint8_t CLOCKING_BLANKED = 0x21;

uint8_t read_register(uint16_t index_port, uint8_t index) {
  hw::outb(index_port, index);
  return hw::inb(static_cast<uint16_t>(index_port + 1));
}

// rep stosw with CX = 65535 from offset 0: the offset wraps at the end of
// the window, so every byte of every enabled plane is written.
void fill_window(uint8_t value) {
  hw::video_fill16(0, static_cast<uint16_t>(value << 8 | value), 65535);
}

}  // namespace

void set_unchained_mode() {
  hw::bios_set_mode(0x13);
  uint8_t memory_mode = read_register(SEQ_INDEX, SEQ_MEMORY_MODE);
  hw::outb(SEQ_DATA, static_cast<uint8_t>((memory_mode & 0xF7) | 0x04));
  hw::outw(SEQ_INDEX, ALL_PLANES);
  fill_window(0);
  uint8_t underline = read_register(CRTC_INDEX, CRTC_UNDERLINE);
  hw::outb(CRTC_DATA, static_cast<uint8_t>(underline & 0xBF));
  uint8_t mode_control = read_register(CRTC_INDEX, CRTC_MODE_CONTROL);
  hw::outb(CRTC_DATA, static_cast<uint8_t>(mode_control | 0x40));
}

// Clears scan doubling and the low scan-line count: 0x41 becomes 0x40.
void set_400_lines() {
  uint8_t max_scan = read_register(CRTC_INDEX, CRTC_MAX_SCAN_LINE);
  hw::outb(CRTC_DATA, static_cast<uint8_t>(max_scan & 0x70));
}

void set_text_mode() { hw::bios_set_mode(0x03); }


void clear_screen(uint8_t colour) {
  hw::outw(SEQ_INDEX, ALL_PLANES);
  fill_window(colour);
}

void screen_enable(int16_t on) {
  hw::outb(SEQ_INDEX, SEQ_CLOCKING_MODE);
  hw::outb(SEQ_DATA, on != 0 ? CLOCKING_SHOWN : CLOCKING_BLANKED);
}

// Waits only for a retrace in progress to end, never for one to begin.
void wait_retrace() {
  while (hw::inb(INPUT_STATUS_1) & VERTICAL_RETRACE) {
  }
  while (hw::inb(INPUT_STATUS_1) & VERTICAL_RETRACE) {
  }
}

// The line's pixels are put_pixel's, one after the other, handed to the
// machine as one run of them.
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  hw::OutwStore8Run run(0x3C4);
  run_line(run, x1, y1, x2, y2, colour);
}

void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int x = x1; x <= x2; ++x) {
    put_pixel(static_cast<int16_t>(x), y1, colour);
    put_pixel(static_cast<int16_t>(x), y2, colour);
  }
  for (int y = y1; y <= y2; ++y) {
    put_pixel(x1, static_cast<int16_t>(y), colour);
    put_pixel(x2, static_cast<int16_t>(y), colour);
  }
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
}

// Index, then red, green, blue: a handler writing its own entry in between
// would send these bytes to the wrong entry.
void set_dac_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  bool was_enabled = hw::save_flags_cli();
  hw::outb(DAC_WRITE_INDEX, index);
  hw::outb(DAC_DATA, red);
  hw::outb(DAC_DATA, green);
  hw::outb(DAC_DATA, blue);
  hw::restore_flags(was_enabled);
}

}  // namespace korval
