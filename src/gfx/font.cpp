// The font file and text drawing.
//
// The file is read once at start-up through the C runtime's stream; every
// glyph is kept as 7 rows of 5 cells, whatever the file's cell size says.
// A file that ends early stops the reading where it ends (the glyphs read
// until then are kept), and a cell size above 5 x 7 is drawn clipped to the
// stored cells.
#include "gfx/font.h"

#include <algorithm>

#include "gfx/magic.h"
#include "gfx/screen.h"
#include "hw/dos.h"

namespace korval {

Font font = {5, 7, 1, 1, 3, 0, {}};
uint8_t bit_flags[8];

namespace {

constexpr char kFontMagic[] = "Morvenhaltrix Font File";
constexpr int kGlyphRecords = 224;  // codes 32 to 255 in a font written in order
constexpr int kRows = 7;
constexpr int kColumns = 5;

// One glyph record: the code byte names the slot, then seven row bytes.
// False at the end of the file.
bool read_glyph_record(hw::DosFile* f) {
  int code = hw::dos_getc(f);
  if (code < 0) return false;
  for (int r = 0; r < kRows; ++r) {
    int row = hw::dos_getc(f);
    if (row < 0) return false;
    unpack_bits(static_cast<uint8_t>(row));
    for (int k = 0; k < kColumns; ++k) font.glyphs[code][r][k] = bit_flags[k];
  }
  return true;
}

}  // namespace

int16_t load_font(const char* path) {
  hw::DosFile* f = hw::dos_fopen(path, "rb");
  if (f == nullptr) return 1;
  hw::dos_getc(f);  // the two leading bytes are not checked
  hw::dos_getc(f);
  if (!magic_matches(f, kFontMagic)) {
    hw::dos_fclose(f);
    return 2;
  }
  int width = hw::dos_getc(f);
  int height = hw::dos_getc(f);
  if (width >= 0 && height >= 0) {
    font.cell_width = static_cast<int16_t>(width);
    font.cell_height = static_cast<int16_t>(height);
    for (int i = 0; i < kGlyphRecords && read_glyph_record(f); ++i) {
    }
  }
  hw::dos_fclose(f);
  return 0;
}

void draw_glyph(int16_t x, int16_t y, uint8_t colour, uint8_t code) {
  int rows = std::min<int>(font.cell_height, kRows);
  int columns = std::min<int>(font.cell_width, kColumns);
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < columns; ++k)
      if (font.glyphs[code][r][k] != 0)
        put_pixel(static_cast<int16_t>(x + k * font.scale_x),
                  static_cast<int16_t>(y + r * font.scale_y), colour);
}

void draw_text(const char* text, int16_t x, int16_t y, uint8_t colour) {
  int16_t column = 0;
  int16_t line = 0;
  for (const char* p = text; *p != 0; ++p) {
    auto code = static_cast<uint8_t>(*p);
    if (code == '\n') {
      column = 0;
      ++line;
      continue;
    }
    if (code == '\r') {
      --column;
      continue;
    }
    auto px = static_cast<int16_t>(x + column * (font.cell_width * font.scale_x + 1));
    auto py = static_cast<int16_t>(y + line * (font.cell_height * font.scale_y + font.line_gap));
    if (code == ' ') {
      // Unscaled, one pixel wider and taller than the cell: a run of spaces
      // erases a line of text completely.
      fill_box(px, py, static_cast<int16_t>(px + font.cell_width),
               static_cast<int16_t>(py + font.cell_height),
               static_cast<uint8_t>(font.space_colour));
    } else {
      draw_glyph(px, py, colour, code);
    }
    ++column;
  }
}

void unpack_bits(uint8_t byte) {
  for (int k = 0; k < 8; ++k) bit_flags[k] = (byte >> k) & 1;
}

uint8_t pack_bits() {
  uint8_t byte = 0;
  for (int k = 0; k < 8; ++k)
    if (bit_flags[k] == 1) byte |= static_cast<uint8_t>(1 << k);
  return byte;
}

}  // namespace korval
