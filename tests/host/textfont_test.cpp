#include "host/textfont.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "common/cp437.h"
#include "temp_folder.h"

namespace host {
namespace {

// In a folder of this test process's own, removed at its end.
std::string temp_file(const char* name) {
  static test_files::TempFolder folder;
  return folder.file(name);
}

// A small PSF1 file: 256 glyphs of 8 rows, glyph g filled with byte g, and
// a Unicode table naming one character per glyph.
std::string write_psf1(const std::vector<std::pair<int, char16_t>>& table) {
  std::vector<uint8_t> b = {0x36, 0x04, 0x02, 8};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), 8, static_cast<uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    for (auto [glyph, c] : table)
      if (glyph == g) {
        b.push_back(c & 0xFF);
        b.push_back(c >> 8);
      }
    b.push_back(0xFF);
    b.push_back(0xFF);
  }
  std::string path = temp_file("korval_font_test.psf.gz");
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, b.data(), static_cast<unsigned>(b.size()));
  gzclose(f);
  return path;
}

TEST(TextFont, Cp437CharactersFindTheirGlyphsThroughUnicode) {
  // Glyph 10 draws 'A', 20 draws u-umlaut (CP437 0x81), 30 the smiley (0x01),
  // 40 the house (0x7F), 50 the light shade (0xB0).
  std::string path = write_psf1({{10, u'A'}, {20, 0x00FC}, {30, 0x263A}, {40, 0x2302}, {50, 0x2591}});
  std::string error;
  auto font = read_psf(path, error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->height, 8);
  std::vector<uint8_t> rom(256 * 8);
  auto missing = fill_rom({&*font, 1}, rom.data(), 8);
  EXPECT_EQ(missing.size(), 256u - 5u);
  EXPECT_EQ(rom['A' * 8], 10);
  EXPECT_EQ(rom[0x81 * 8 + 7], 20);
  EXPECT_EQ(rom[0x01 * 8], 30);
  EXPECT_EQ(rom[0x7F * 8], 40);
  EXPECT_EQ(rom[0xB0 * 8], 50);
  EXPECT_EQ(rom['B' * 8], 0);  // not in the font: blank
  std::filesystem::remove(path);
}

TEST(TextFont, BadFilesAreErrors) {
  std::string error;
  EXPECT_FALSE(read_psf("/no/such/font.psf.gz", error));
  std::string path = temp_file("korval_font_bad.psf");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("\x36\x04\x02\x10 too short", f);
  std::fclose(f);
  EXPECT_FALSE(read_psf(path, error));
  std::filesystem::remove(path);
}

// The Debian console font covers the whole of code page 437.
TEST(TextFont, TheSystemFontDrawsCodePage437) {
  hw::TextFont rom;
  std::string notice;
  if (!load_text_font(rom, notice)) GTEST_SKIP() << notice;
  int blank16 = 0;
  for (int b = 1; b < 256; ++b) {
    bool any = false;
    for (int r = 0; r < 16; ++r) any |= rom.rows16[b * 16 + r] != 0;
    if (!any && b != ' ' && b != 0xFF) ++blank16;
  }
  EXPECT_EQ(blank16, 0);
  // 'A' has ink in its middle rows in both sizes.
  EXPECT_NE(rom.rows16['A' * 16 + 8], 0);
  EXPECT_NE(rom.rows8['A' * 8 + 4], 0);
}

}  // namespace
}  // namespace host
