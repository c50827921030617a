// The machine's BIOS: video services (int 10h), the time of day (int 1Ah)
// and the default handlers it installs at power-on.
#pragma once

#include <cstdint>

namespace hw {

// int 10h AH=00h: mode 3 (80 x 25 text) or 0x13 (320 x 200 x 256). Clears
// the screen; mode 0x13 loads the default 256-colour palette.
void bios_set_mode(uint8_t mode);
// int 10h AX=1112h: the 8 x 8 font, 50 lines on a VGA; clears the screen.
void bios_load_8x8_font();
// int 10h AH=03h / 02h: cursor column and row, from 0.
void bios_get_cursor(uint8_t* column, uint8_t* row);
void bios_set_cursor(uint8_t column, uint8_t row);
// int 10h AH=0Eh: teletype output in text mode (CR, LF, BS, BEL, scroll).
void bios_teletype(uint8_t ch);
// The top 80 x 25 cells of the text screen (character | attribute << 8).
void bios_save_text(uint16_t cells[80 * 25]);
void bios_restore_text(const uint16_t cells[80 * 25]);
// int 1Ah AH=00h: ticks since midnight at 18.2 Hz.
uint32_t bios_ticks();

namespace bios {

// Power-on: vectors 8 (time of day), 9 (keyboard), 1Bh (empty), text mode 3.
void reset();

// The default mode 0x13 palette: 256 entries of three 6-bit values.
extern const uint8_t kMode13Palette[256 * 3];

}  // namespace bios
}  // namespace hw
