// Bakes the VGA's character ROM for the web page at build time: the page
// has no console fonts of its own, so the native build's font loader
// (host/textfont.h) fills the ROM here and the page embeds the bytes,
// the 8 x 16 glyphs and then the 8 x 8 ones.
#include <cstdio>
#include <string>

#include "host/textfont.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ROM-FILE\n", argv[0]);
    return 2;
  }
  hw::TextFont rom;
  std::string notice;
  if (!host::load_text_font(rom, notice)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], notice.c_str());
    return 1;
  }
  FILE* out = std::fopen(argv[1], "wb");
  bool written = out && std::fwrite(rom.rows16.data(), 1, rom.rows16.size(), out) == rom.rows16.size() &&
                 std::fwrite(rom.rows8.data(), 1, rom.rows8.size(), out) == rom.rows8.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
