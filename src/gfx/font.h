// The font file and text drawing.
#pragma once

#include <cstdint>

namespace korval {

// Text drawing reads one shared font, whose cells load_font fills row by row through bit_flags.
struct Font {
  int16_t cell_width;
  int16_t cell_height;
  int16_t scale_x;
  int16_t scale_y;
  int16_t line_gap;
  int16_t space_colour;
  int16_t glyphs[256][7][5];
};

extern Font font;
extern uint8_t bit_flags[8];

// Returns 1 if the file does not open, 2 on wrong magic, else 0, even when glyphs are cut short.
int16_t load_font(const char* path);
void draw_text(const char* text, int16_t x, int16_t y, uint8_t colour);
void draw_glyph(int16_t x, int16_t y, uint8_t colour, uint8_t code);
// Lowest bit first: 0x05 sets bit_flags[0] and [2].
void unpack_bits(uint8_t byte);
uint8_t pack_bits();

}  // namespace korval
