// The font loader on any file, then a text of newlines, carriage returns,
// spaces and high codes drawn with the cell size the file gave.
#include <cstdlib>

#include "fuzz_machine.h"
#include "gfx/font.h"
#include "gfx/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put_input("F.FNT", data, size);
  korval::font = {5, 7, 1, 1, 3, 0, {}};
  int16_t result = korval::load_font("F.FNT");
  if (result != 0 && result != 2) std::abort();
  for (const auto& glyph : korval::font.glyphs)
    for (const auto& row : glyph)
      for (int16_t cell : row)
        if (cell != 0 && cell != 1) std::abort();
  static bool screen = false;
  if (!screen) korval::set_unchained_mode();
  screen = true;
  korval::draw_text("A\xE1 \r\x84\n\x07~", 300, 390, 15);
  return 0;
}
