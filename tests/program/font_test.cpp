// The font file, text drawing and the bit routines.
#include "gfx/font.h"

#include <map>
#include <set>
#include <sstream>

#include "common/cp437.h"

#include "program/pictures_fixture.h"

namespace pictures_test {
namespace {

using korval::font;

// 23 characters without the closing zero, the number font_file copies; any replacement magic must
// be at least as long.
constexpr char kMagic[] = "Morvenhaltrix Font File";

// One glyph as stored, eight bytes: the code, then seven rows from the top. Bit 0 of a row is its
// leftmost cell and bit 4 its rightmost.
struct Record {
  uint8_t code;
  std::array<uint8_t, 7> rows;
};

// The header takes 2 + 23 + 2 = 27 bytes, so record i starts at 27 + 8 * i. The file holds no
// record count.
Bytes font_file(const std::vector<Record>& records, uint8_t width = 5, uint8_t height = 7,
                const char* magic = kMagic) {
  Bytes f = {0x01, 0x00};
  for (int i = 0; i < 23; ++i) f.push_back(static_cast<uint8_t>(magic[i]));
  f.push_back(width);
  f.push_back(height);
  for (const Record& r : records) {
    f.push_back(r.code);
    f.insert(f.end(), r.rows.begin(), r.rows.end());
  }
  return f;
}

// A file of 224 records: `records` first, then blank ones for the codes
// from 32 up that they leave out.
Bytes full_font(std::vector<Record> records, uint8_t width = 5, uint8_t height = 7) {
  // The search runs over this copy, because records grows inside the loop. A repeated code or one
  // below 32 still uses up one of the 224 places: with A, A, 7 and B given, 220 places remain for
  // 222 codes, and 254 and 255 get no record.
  std::vector<Record> named = records;
  for (int code = 32; code < 256 && records.size() < 224; ++code)
    if (std::none_of(named.begin(), named.end(), [&](const Record& r) { return r.code == code; }))
      records.push_back({static_cast<uint8_t>(code), {}});
  return font_file(records, width, height);
}

// 0x1F sets all five cells and 0x11 the outer two, so the box has 5 + 5 * 2 + 5 = 20 cells.
constexpr std::array<uint8_t, 7> kBox = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
constexpr std::array<uint8_t, 7> kDot = {0x01, 0, 0, 0, 0, 0, 0};  // top-left cell only
constexpr std::array<uint8_t, 7> kFull = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};

// Adds up the cell values themselves, so a cell holding something other than 0 or 1 would also
// upset the count.
int count_cells(uint8_t code) {
  int n = 0;
  for (auto& row : font.glyphs[code])
    for (int16_t cell : row) n += cell;
  return n;
}

class FontTest : public PicturesTest {};

TEST_F(FontTest, LoadResults) {
  EXPECT_EQ(korval::load_font("MISSING.FNT"), 1);
  EXPECT_EQ(font.cell_width, 5);
  // Only the last letter of the magic differs, and the header asks for 9 x 9. The checks below
  // show that a refused file changes neither the cell size nor the glyphs.
  write_file("BAD.FNT", font_file({{'A', kBox}}, 9, 9, "Morvenhaltrix Font Filx"));
  EXPECT_EQ(korval::load_font("BAD.FNT"), 2);
  EXPECT_EQ(font.cell_width, 5);
  EXPECT_EQ(font.cell_height, 7);
  EXPECT_EQ(count_cells('A'), 0);
}

TEST_F(FontTest, RecordsNameTheirSlot) {
  std::array<uint8_t, 7> high_bits = kBox;
  // Sets bits 5 to 7, which lie outside the five cells; B must load exactly like A.
  for (auto& row : high_bits) row |= 0xE0;
  // The 4 x 6 cell size does not change how records are read: the glyphs still arrive with all
  // seven rows and five columns.
  write_file("F.FNT", full_font({{'A', kDot}, {'A', kBox}, {7, kBox}, {'B', high_bits}}, 4, 6));
  ASSERT_EQ(korval::load_font("F.FNT"), 0);
  EXPECT_EQ(font.cell_width, 4);
  EXPECT_EQ(font.cell_height, 6);
  EXPECT_EQ(count_cells('A'), 20);  // the later record wins
  EXPECT_EQ(count_cells(7), 20);    // a code below 32 fills its slot
  for (int r = 0; r < 7; ++r)
    for (int k = 0; k < 5; ++k) EXPECT_EQ(font.glyphs['B'][r][k], font.glyphs['A'][r][k]);
  EXPECT_EQ(font.glyphs['A'][0][4], 1);
  EXPECT_EQ(font.glyphs['A'][1][1], 0);
}

TEST_F(FontTest, FileEndingEarlyStopsAtItsEnd) {
  Bytes f = font_file({{'A', kBox}, {'B', kBox}});
  f.resize(f.size() - 3);  // 'B' loses its last three rows
  write_file("CUT.FNT", f);
  EXPECT_EQ(korval::load_font("CUT.FNT"), 0);
  EXPECT_EQ(count_cells('A'), 20);
  // The full top row and three rows of two cells were read, 11 in all; the rows cut off count as
  // blank.
  EXPECT_EQ(count_cells('B'), 5 + 2 + 2 + 2);
  // 25 bytes are the two leading bytes and the magic, so the file ends just before the cell size,
  // and the old width has to survive.
  Bytes header_only(f.begin(), f.begin() + 25);
  write_file("HEAD.FNT", header_only);
  font.cell_width = 5;
  EXPECT_EQ(korval::load_font("HEAD.FNT"), 0);
  EXPECT_EQ(font.cell_width, 5);
}

class TextTest : public FontTest {
 protected:
  // Most glyphs here are a single dot in the top-left cell, so one pixel shows exactly where a
  // character was placed.
  void SetUp() override {
    FontTest::SetUp();
    write_file("T.FNT", full_font({{'A', kDot}, {'B', kDot}, {'C', kDot}, {129, kDot}, {'F', kFull}}));
    ASSERT_EQ(korval::load_font("T.FNT"), 0);
    graphics_screen();
  }
  // Looks at the whole 320 x 400 screen, so a pixel drawn at a wrong place is counted too.
  static int count_colour(uint8_t colour) {
    int n = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x) n += screen_pixel(x, y) == colour;
    return n;
  }
};

// A character moves the pen 5 + 1 = 6 pixels right. A newline goes back to the starting x and 10
// pixels down. A carriage return only steps back one character: after "AB" the pen is at 112, and
// C lands at 106.
TEST_F(TextTest, NewlineAndCarriageReturn) {
  struct {
    const char* text;
    int x, y;  // where the last dot lands, the text drawn at (100, 50)
    int dots;
  } cases[] = {
      {"A", 100, 50, 1},
      {"A\nB", 100, 60, 2},
      {"AB\rC", 106, 50, 2},  // C overwrites B
      {"\rA", 94, 50, 1},
      {"AA\nA", 100, 60, 3},
      {"\x81", 100, 50, 1},  // codes 128 to 255 draw their glyphs
  };
  for (const auto& c : cases) {
    korval::clear_screen(0);
    korval::draw_text(c.text, 100, 50, 9);
    EXPECT_EQ(screen_pixel(c.x, c.y), 9) << c.text;
    EXPECT_EQ(count_colour(9), c.dots) << c.text;
  }
}

TEST_F(TextTest, SpacesPaintBoxesInSpaceColour) {
  korval::clear_screen(3);
  // Differs from the background 3 and the text colour 9, so the boxes can be told from both.
  font.space_colour = 7;
  korval::draw_text("  ", 40, 20, 9);
  // Each space fills 6 x 8 pixels, the 5 x 7 cell plus one column and one row of gap. Two of them
  // cover columns 40 to 51 and rows 20 to 27.
  EXPECT_EQ(count_colour(7), 12 * 8);
  for (int y = 20; y <= 27; ++y) {
    EXPECT_EQ(screen_pixel(40, y), 7);
    EXPECT_EQ(screen_pixel(51, y), 7);
    EXPECT_EQ(screen_pixel(52, y), 3);
  }
  EXPECT_EQ(screen_pixel(45, 28), 3);
  EXPECT_EQ(screen_pixel(45, 29), 3);
}

TEST_F(TextTest, LargeCellsAreClippedToTheGlyph) {
  // A glyph has only 7 rows of 5 cells, so drawing must stop there whatever the cell size says: 35
  // pixels, the last at (14, 16).
  font.cell_width = 40;
  font.cell_height = 40;
  korval::clear_screen(0);
  korval::draw_glyph(10, 10, 9, 'F');
  EXPECT_EQ(count_colour(9), 35);
  EXPECT_EQ(screen_pixel(14, 16), 9);
  EXPECT_EQ(screen_pixel(15, 16), 0);
}

TEST_F(TextTest, ScaleSpreadsCellsButDrawsSinglePixels) {
  font.scale_x = 2;
  font.scale_y = 3;
  korval::clear_screen(0);
  korval::draw_glyph(10, 10, 9, 'F');
  EXPECT_EQ(count_colour(9), 35);
  // Cell (4, 6) moves to 10 + 4 * 2 = 18 and 10 + 6 * 3 = 28, while the count stays at one pixel
  // for each cell.
  EXPECT_EQ(screen_pixel(18, 28), 9);
}

TEST(BitFlags, UnpackAndPack) {
  for (int byte : {0x00, 0x01, 0x80, 0xA5, 0xFF}) {
    korval::unpack_bits(static_cast<uint8_t>(byte));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(korval::bit_flags[k], (byte >> k) & 1) << byte;
    EXPECT_EQ(korval::pack_bits(), byte);
  }
  korval::unpack_bits(0x0F);
  korval::bit_flags[1] = 2;  // only a flag of exactly 1 sets its bit
  // Without flag 1, the bits left of 0x0F are 1 + 4 + 8 = 0x0D.
  EXPECT_EQ(korval::pack_bits(), 0x0D);
}

// The shipped font: the layout, every printable character and the German
// letters drawn, the build's file the same as data/'s.
TEST_F(FontTest, ShippedFont) {
  Bytes built = read_host_file(std::filesystem::path(KORVAL_BUILD_DATA_DIR) / "KORVAL.FNT");
  // 27 header bytes and 224 records of 8 make 1819. The check is fatal because the lines below
  // index into the file.
  ASSERT_EQ(built.size(), 1819u);
  EXPECT_EQ(built, read_host_file(source_data_dir() / "KORVAL.FNT"));
  EXPECT_EQ(built[0], 0x01);
  EXPECT_EQ(built[1], 0x00);
  EXPECT_EQ(std::string(built.begin() + 2, built.begin() + 25), kMagic);
  EXPECT_EQ(built[25], 5);
  EXPECT_EQ(built[26], 7);
  for (int i = 0; i < 224; ++i) EXPECT_EQ(built[27 + 8 * i], 32 + i);

  write_file("KORVAL.FNT", built);
  ASSERT_EQ(korval::load_font("KORVAL.FNT"), 0);
  EXPECT_EQ(count_cells(' '), 0);
  for (int code = 33; code <= 126; ++code) EXPECT_GT(count_cells(static_cast<uint8_t>(code)), 0) << code;
  // The code page 437 codes of ä, ö, ü, Ä, Ö, Ü and ß.
  for (uint8_t code : {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1}) EXPECT_GT(count_cells(code), 0) << int{code};
  EXPECT_EQ(count_cells(0xFE), 0);
}

// The readable source of the shipped font: for each code, its seven rows
// of '#' and '.'.
std::map<int, std::vector<std::string>> font_source() {
  std::ifstream in(source_data_dir() / "src" / "font.txt");
  std::map<int, std::vector<std::string>> glyphs;
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';' || line.rfind("cell ", 0) == 0) continue;
    if (line.rfind("glyph ", 0) == 0) {
      std::string name = line.substr(6);
      std::size_t i = 0;
      int code = name == "space" ? ' ' : cp437::from_unicode(cp437::decode_utf8(name, i));
      // The pointer stays good while later glyphs are added, since a std::map does not move its
      // elements. A glyph given twice would collect 14 rows under one code and fail the check for
      // seven.
      current = &glyphs[code];
      continue;
    }
    if (current != nullptr) current->push_back(line);
  }
  return glyphs;
}

// Drawn by draw_text, every glyph of the shipped font is the drawing of its
// source, cell for cell; the characters the program shows all have one,
// and no two of them look alike.
TEST_F(FontTest, ShippedGlyphsDrawAsTheirSource) {
  write_file("KORVAL.FNT", read_host_file(std::filesystem::path(KORVAL_BUILD_DATA_DIR) / "KORVAL.FNT"));
  ASSERT_EQ(korval::load_font("KORVAL.FNT"), 0);
  graphics_screen();
  auto source = font_source();
  std::vector<int> wanted;
  for (int code = 32; code <= 126; ++code) wanted.push_back(code);
  for (const char* german : {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"}) {
    std::size_t i = 0;
    wanted.push_back(cp437::from_unicode(cp437::decode_utf8(german, i)));
  }
  // Holds the drawings met so far; insert reports false when an identical one is already there.
  std::set<std::vector<std::string>> looks;
  for (int code : wanted) {
    ASSERT_EQ(source.count(code), 1u) << code;
    const std::vector<std::string>& rows = source[code];
    ASSERT_EQ(rows.size(), 7u) << code;
    if (code != ' ') {
      EXPECT_TRUE(looks.insert(rows).second) << code << " looks like another character";
    }
    // Background 3, ink 15 and space colour 0 all differ, so each pixel shows which of them
    // painted it.
    korval::clear_screen(3);
    const char text[2] = {static_cast<char>(code), 0};
    korval::draw_text(text, 100, 50, 15);
    // The 6 x 8 area takes in the gap column and row, which a glyph must leave in the background
    // colour. The bounds in the condition come before rows[r][k], which has no entry for the gap.
    for (int r = 0; r < 8; ++r) {
      for (int k = 0; k < 6; ++k) {
        bool set = r < 7 && k < 5 && rows[r][k] == '#';
        int expected = code == ' ' ? 0 : set ? 15 : 3;  // a space paints its box in space_colour 0
        ASSERT_EQ(screen_pixel(100 + k, 50 + r), expected) << "code " << code << " row " << r << " column " << k;
      }
    }
  }
}

}  // namespace
}  // namespace pictures_test
