// The ten mixer symbols of the control panel.
//
// Each symbol file is read whole into `symbol_buffer`; the slot takes the
// buffer's first 100 bytes, whatever the symbol's size. Width and height are
// at most 24, so a read never reaches past the 625-byte buffer; a file that
// ends early stops the reading where it ends, and the buffer keeps its older
// bytes behind that point.
#include "gfx/symbols.h"

#include <cstring>

#include "gfx/magic.h"
#include "gfx/screen.h"
#include "hw/dos.h"

namespace korval {

uint8_t symbol_buffer[625];
int16_t symbol_width;
int16_t symbol_height;
uint8_t symbol_slots[10][100];

namespace {

constexpr char kSymbolMagic[] = "Morvenhaltrix Pic File";
constexpr int kMaxSide = 24;

// In slot order: the panel draws slot k above mixer column k.
constexpr const char* kSymbolFiles[10] = {
    "VOL.DAT", "LINE.DAT", "CD.DAT",   "VOICE.DAT",  "FM.DAT",
    "MIC.DAT", "BASS.DAT", "HIGH.DAT", "GAININ.DAT", "GAINOUT.DAT",
};

// A size byte missing at the end of the file counts as 0: no pixels follow.
int16_t read_side(hw::DosFile* f) {
  int side = hw::dos_getc(f);
  return static_cast<int16_t>(side < 0 ? 0 : side);
}

}  // namespace

int16_t load_symbol(const char* path) {
  hw::DosFile* f = hw::dos_fopen(path, "rb");
  if (f == nullptr) return 1;
  hw::dos_getc(f);  // the two leading bytes are not checked
  hw::dos_getc(f);
  int16_t result = 0;
  if (!magic_matches(f, kSymbolMagic)) {
    result = 2;
  } else if (symbol_width = read_side(f); symbol_width > kMaxSide) {
    result = 3;
  } else if (symbol_height = read_side(f); symbol_height > kMaxSide) {
    result = 3;
  } else {
    hw::dos_fread(symbol_buffer, 1, static_cast<size_t>(symbol_width * symbol_height), f);
  }
  hw::dos_fclose(f);
  return result;
}

int16_t load_symbols() {
  for (int k = 0; k < 10; ++k) {
    if (load_symbol(kSymbolFiles[k]) != 0) return 1;
    std::memcpy(symbol_slots[k], symbol_buffer, sizeof symbol_slots[k]);
  }
  return 0;
}

// Every byte is drawn, 0 included: a symbol covers its whole block. Rows
// are `width` bytes apart.
void draw_symbol(const uint8_t* pixels, int16_t x, int16_t y, int16_t width, int16_t height) {
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      put_pixel(static_cast<int16_t>(x + c), static_cast<int16_t>(y + r), pixels[r * width + c]);
}

}  // namespace korval
