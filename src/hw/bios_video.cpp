// The BIOS video service (int 10h) over the VGA model, and the default
// palette that mode 0x13 loads.
//
// Ref: IBM PC BIOS interface, int 10h functions 00h (set mode), 02h/03h
// (cursor), 0Eh (teletype), 1112h (8 x 8 font: 50 lines on a VGA). The
// BIOS keeps the cursor of page 0 in its data area at 0040:0050 (column,
// row), the mode at 0040:0049, the columns at 0040:004A and the rows less
// one at 0040:0084, as a real one does.
#include <algorithm>

#include "hw/bios.h"
#include "hw/memory.h"
#include "hw/vga.h"

namespace hw {
namespace {

constexpr uint32_t BDA_MODE = 0x449;
constexpr uint32_t BDA_COLUMNS = 0x44A;
constexpr uint32_t BDA_CURSOR = 0x450;
constexpr uint32_t BDA_ROWS_LESS_ONE = 0x484;
constexpr uint32_t BDA_CHAR_HEIGHT = 0x485;

constexpr int kColumns = 80;
constexpr uint16_t kBlankCell = 0x0720;  // space, light grey on black
constexpr int kSavedRows = 25;

uint8_t& bda(uint32_t address) { return memory::raw()[address]; }

bool text_mode() { return vga::mode() == 0x03; }

void note_text_geometry() {
  int rows = vga::text_rows();
  bda(BDA_MODE) = vga::mode();
  bda(BDA_COLUMNS) = kColumns;
  bda(BDA_COLUMNS + 1) = 0;
  bda(BDA_ROWS_LESS_ONE) = static_cast<uint8_t>(rows - 1);
  bda(BDA_CHAR_HEIGHT) = static_cast<uint8_t>(400 / rows);
  bda(BDA_CHAR_HEIGHT + 1) = 0;
}

void clear_text() {
  for (int i = 0; i < vga::kTextCells; ++i) vga::text_cell(i) = kBlankCell;
}

// Function 06h with one line: rows 1.. move up, the last becomes blanks.
void scroll_up(int rows) {
  for (int i = 0; i < (rows - 1) * kColumns; ++i) vga::text_cell(i) = vga::text_cell(i + kColumns);
  for (int i = (rows - 1) * kColumns; i < rows * kColumns; ++i) vga::text_cell(i) = kBlankCell;
}

}  // namespace

void bios_set_mode(uint8_t mode) {
  uint8_t base = mode & 0x7F;
  if (base != 0x03 && base != 0x13) return;  // modes this adapter's BIOS is not asked for
  vga::set_mode(mode);
  note_text_geometry();
  bios_set_cursor(0, 0);
}

// In a graphics mode the call would load a graphics font; nothing is shown
// of it, so it is left alone.
void bios_load_8x8_font() {
  if (!text_mode()) return;
  vga::set_text_rows(50);
  clear_text();
  note_text_geometry();
  bios_set_cursor(0, 0);
}

void bios_get_cursor(uint8_t* column, uint8_t* row) {
  *column = bda(BDA_CURSOR);
  *row = bda(BDA_CURSOR + 1);
}

void bios_set_cursor(uint8_t column, uint8_t row) {
  bda(BDA_CURSOR) = column;
  bda(BDA_CURSOR + 1) = row;
}

// The character goes where the cursor is, keeping the cell's attribute.
// A graphics-mode BIOS would draw it into the picture; this one leaves the
// picture alone.
void bios_teletype(uint8_t ch) {
  if (!text_mode()) return;
  int rows = vga::text_rows();
  int column = std::min<int>(bda(BDA_CURSOR), kColumns - 1);
  int row = std::min<int>(bda(BDA_CURSOR + 1), rows - 1);
  switch (ch) {
    case 0x07: return;
    case 0x08: column = std::max(column - 1, 0); break;
    case 0x0A: ++row; break;
    case 0x0D: column = 0; break;
    default: {
      uint16_t& cell = vga::text_cell(row * kColumns + column);
      cell = static_cast<uint16_t>((cell & 0xFF00) | ch);
      if (++column == kColumns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row == rows) {
    scroll_up(rows);
    row = rows - 1;
  }
  bios_set_cursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

void bios_save_text(uint16_t cells[80 * 25]) {
  for (int i = 0; i < kColumns * kSavedRows; ++i) cells[i] = vga::text_cell(i);
}

void bios_restore_text(const uint16_t cells[80 * 25]) {
  for (int i = 0; i < kColumns * kSavedRows; ++i) vga::text_cell(i) = cells[i];
}

namespace bios {

// The VGA's default 256 colours, three 6-bit values each. After the 16
// colours and 16 greys come nine blocks of 24 hues, one per intensity
// (high, medium, low) and saturation (high, medium, low). A block walks the
// colour circle in six steps of four: with the block's five levels L0..L4,
// blue stays at L4 while red rises, then blue falls, green rises, red falls,
// blue rises, green falls. The last 8 entries are black.
const uint8_t kMode13Palette[256 * 3] = {
    // 0-15: the 16 colours of the CGA and EGA
    0, 0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 42,
    42, 0, 0, 42, 0, 42, 42, 21, 0, 42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63,
    63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
    // 16-31: grey levels
    0, 0, 0, 5, 5, 5, 8, 8, 8, 11, 11, 11,
    14, 14, 14, 17, 17, 17, 20, 20, 20, 24, 24, 24,
    28, 28, 28, 32, 32, 32, 36, 36, 36, 40, 40, 40,
    45, 45, 45, 50, 50, 50, 56, 56, 56, 63, 63, 63,
    // 32-55: high intensity, high saturation: blue, magenta, red, yellow, green, cyan
    0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0, 63,
    63, 0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16,
    63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0,
    63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63, 0,
    0, 63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47,
    0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63,
    // 56-79: high intensity, medium saturation: blue, magenta, red, yellow, green, cyan
    31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31, 63,
    63, 31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39,
    63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31,
    63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63, 31,
    31, 63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55,
    31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63,
    // 80-103: high intensity, low saturation: blue, magenta, red, yellow, green, cyan
    45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45, 63,
    63, 45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49,
    63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45,
    63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63, 45,
    45, 63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58,
    45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63,
    // 104-127: medium intensity, high saturation: blue, magenta, red, yellow, green, cyan
    0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0, 28,
    28, 0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7,
    28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0,
    28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28, 0,
    0, 28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21,
    0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28,
    // 128-151: medium intensity, medium saturation: blue, magenta, red, yellow, green, cyan
    14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14, 28,
    28, 14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17,
    28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14,
    28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28, 14,
    14, 28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24,
    14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28,
    // 152-175: medium intensity, low saturation: blue, magenta, red, yellow, green, cyan
    20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20, 28,
    28, 20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22,
    28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20,
    28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28, 20,
    20, 28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26,
    20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28,
    // 176-199: low intensity, high saturation: blue, magenta, red, yellow, green, cyan
    0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0, 16,
    16, 0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4,
    16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0,
    16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16, 0,
    0, 16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12,
    0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16,
    // 200-223: low intensity, medium saturation: blue, magenta, red, yellow, green, cyan
    8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8, 16,
    16, 8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10,
    16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8,
    16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16, 8,
    8, 16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14,
    8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16,
    // 224-247: low intensity, low saturation: blue, magenta, red, yellow, green, cyan
    11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11, 16,
    16, 11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12,
    16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11,
    16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16, 11,
    11, 16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15,
    11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16,
    // 248-255: black
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

}  // namespace bios
}  // namespace hw
