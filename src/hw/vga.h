// The VGA: four 64 KB planes, sequencer, CRTC, DAC and input status.
//
// Ref: IBM VGA Technical Reference. Ports: 0x3C4/0x3C5 sequencer (index 1
// clocking mode, bit 5 screen off; 2 map mask; 4 memory mode, bit 3 chain-4,
// bit 2 odd/even disable), 0x3D4/0x3D5 CRTC (0x09 maximum scan line, bit 7
// scan doubling; 0x14 underline location, bit 6 double-word; 0x17 mode
// control, bit 6 byte mode), 0x3C7/0x3C8/0x3C9 DAC (read index, write index,
// data; three 6-bit values per entry, the index advancing after blue and
// wrapping from 255 to 0), 0x3DA input status 1 (bit 3 vertical retrace,
// 449 lines of 31.47 kHz: 70.09 Hz, retrace about 64 us).
//
// Stores into the window at 0xA000 go to every plane enabled by the map
// mask; with chain-4 set, address A goes to plane A & 3. Text memory at
// 0xB800 holds character and attribute cells. The monitor's picture is
// rendered from the registers: text modes, mode 0x13 (chain-4), unchained
// with every line doubled, unchained 320 x 400, or blank.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hw/clock.h"
#include "hw/machine.h"

namespace hw {

// The window at segment 0xA000: 8- and 16-bit stores at a 16-bit offset
// (a 16-bit store at 0xFFFF wraps its high byte to offset 0).
void video_store8(uint16_t offset, uint8_t value);
void video_store16(uint16_t offset, uint16_t value);

namespace vga {

inline constexpr Nanos kFrameNs = 14'268'000;     // 449 lines at 31.469 kHz
inline constexpr Nanos kRetraceNs = 64'000;       // vertical sync, about two lines

void reset(const TextFont* font);

bool claims(uint16_t port);  // 0x3B0 .. 0x3DF
uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

bool in_vertical_retrace(Nanos t);

// What the monitor shows: palette indices and the DAC as 8-bit RGB. 320 x
// 400 for the graphics modes (200-line modes are doubled), 640 x 400 for
// the text modes (16-line cells for 25 rows, 8-line cells for 50), blank
// (all zero with a black palette) while the screen-off bit is set.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;                 // width x height
  std::array<uint8_t, 256 * 3> palette{};     // 8-bit r, g, b (v x 4 + v / 16)
  bool graphics = false;
};
void render(Picture& out);

// The BIOS's video service works on the adapter through these.
void set_mode(uint8_t mode);          // 3 or 0x13: registers, palette, memory
uint8_t mode();
void set_text_rows(int rows);         // 25 (8x16 font) or 50 (8x8 font)
int text_rows();
uint16_t& text_cell(int index);       // 0xB800:index*2, character | attribute << 8

// For tests.
uint8_t plane(int p, uint16_t offset);
uint8_t dac(int entry, int component);  // 6-bit value
uint8_t seq_reg(uint8_t index);
uint8_t crtc_reg(uint8_t index);

}  // namespace vga
}  // namespace hw
