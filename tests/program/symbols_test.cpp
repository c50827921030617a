// The symbol files of the control panel.
#include "gfx/symbols.h"

#include <fstream>
#include <map>
#include <numeric>

#include "program/pictures_fixture.h"

namespace pictures_test {
namespace {

// Writes small picture files to the test's folder, loads them through korval and compares the
// return code, the shared buffer and the ten slots with counted byte runs. A load passes through
// the buffer: load_symbol fills it from one file, and load_symbols goes through the names in the
// order below and copies the buffer's first 100 bytes to the slot with the same index. The last
// tests take the shipped files instead, and compare slots and screen with the text drawings they
// come from.
constexpr const char* kNames[10] = {"VOL.DAT",  "LINE.DAT", "CD.DAT",     "VOICE.DAT",
                                    "FM.DAT",   "MIC.DAT",  "BASS.DAT",   "HIGH.DAT",
                                    "GAININ.DAT", "GAINOUT.DAT"};

// The layout is 2 lead bytes, 22 bytes of magic, one byte each for width and height, then the
// pixels, so they start at offset 26. A magic passed in needs at least 22 characters, because the
// loop copies that many without looking for an end.
Bytes symbol_file(int w, int h, uint8_t first, const char* magic = "Morvenhaltrix Pic File") {
  Bytes f = {0x01, 0x00};
  for (int i = 0; i < 22; ++i) f.push_back(static_cast<uint8_t>(magic[i]));
  f.push_back(static_cast<uint8_t>(w));
  f.push_back(static_cast<uint8_t>(h));
  // Pixel values count up from `first` and wrap after 255: in a 24 x 24 file starting at 0, pixel
  // 256 is 0 again.
  for (int i = 0; i < w * h; ++i) f.push_back(static_cast<uint8_t>(first + i));
  return f;
}

Bytes slot(int k) { return Bytes(korval::symbol_slots[k], korval::symbol_slots[k] + 100); }
Bytes buffer(int from, int to) { return Bytes(korval::symbol_buffer + from, korval::symbol_buffer + to); }
// Wraps after 255 just as symbol_file does, so the two can be compared for runs longer than 256
// bytes.
Bytes counting(uint8_t first, int n) {
  Bytes b(static_cast<size_t>(n));
  std::iota(b.begin(), b.end(), first);
  return b;
}

class SymbolsTest : public PicturesTest {};

TEST_F(SymbolsTest, LoadResults) {
  struct {
    const char* what;
    Bytes file;
    int16_t result;
  } cases[] = {
      {"24 x 24", symbol_file(24, 24, 0), 0},
      {"width 25", symbol_file(25, 2, 0), 3},
      {"height 25", symbol_file(2, 25, 0), 3},
      {"wrong magic", symbol_file(10, 10, 0, "Morvenhaltrix Pic Filx"), 2},
  };
  for (const auto& c : cases) {
    write_file("S.DAT", c.file);
    EXPECT_EQ(korval::load_symbol("S.DAT"), c.result) << c.what;
  }
  EXPECT_EQ(korval::load_symbol("MISSING.DAT"), 1);
}

TEST_F(SymbolsTest, StopsAtTheFirstFailingFile) {
  for (int k = 0; k < 10; ++k) write_file(kNames[k], symbol_file(10, 10, static_cast<uint8_t>(10 * k)));
  std::filesystem::remove(dir_ / "CD.DAT");
  EXPECT_EQ(korval::load_symbols(), 1);
  EXPECT_EQ(slot(0), counting(0, 100));
  EXPECT_EQ(slot(1), counting(10, 100));
  // Holds only if these slots are zero when the test begins.
  for (int k = 2; k < 10; ++k) EXPECT_EQ(slot(k), Bytes(100, 0)) << k;
  // The buffer still holds LINE.DAT, 10 to 109. Had loading gone on, VOICE.DAT would have left a
  // run starting at 30, or a later file a higher one.
  EXPECT_EQ(buffer(0, 100), counting(10, 100)) << "a file after CD.DAT was read";
}

TEST_F(SymbolsTest, AllTenLoad) {
  for (int k = 0; k < 10; ++k) write_file(kNames[k], symbol_file(10, 10, static_cast<uint8_t>(k)));
  EXPECT_EQ(korval::load_symbols(), 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(slot(k), counting(static_cast<uint8_t>(k), 100)) << k;
}

TEST_F(SymbolsTest, SlotsTakeTheBuffersFirstHundredBytes) {
  write_file(kNames[0], symbol_file(24, 24, 0));  // cut after its 100th byte
  write_file(kNames[1], symbol_file(10, 10, 100));
  write_file(kNames[2], symbol_file(5, 5, 200));  // the rest repeats the 10 x 10 before it
  // Only three of the ten files exist, so the fourth name gives the 1 of a missing file; the slots
  // before it are filled all the same.
  EXPECT_EQ(korval::load_symbols(), 1);
  EXPECT_EQ(slot(0), counting(0, 100));
  Bytes expected = counting(200, 25);
  // The 5 x 5 file replaces 25 bytes of the buffer. Bytes 25 to 99 still come from the second
  // file, which began at 100, so they run from 125 to 199.
  Bytes rest = counting(125, 75);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(slot(2), expected);
}

TEST_F(SymbolsTest, FileEndingEarlyStopsAtItsEnd) {
  write_file("A.DAT", symbol_file(24, 24, 1));
  ASSERT_EQ(korval::load_symbol("A.DAT"), 0);
  Bytes cut = symbol_file(10, 10, 200);
  // The header promises 100 pixels, but only 50 follow its 26 bytes.
  cut.resize(26 + 50);
  write_file("B.DAT", cut);
  EXPECT_EQ(korval::load_symbol("B.DAT"), 0);
  EXPECT_EQ(buffer(0, 50), counting(200, 50));
  // The rest is still A.DAT, whose byte i is 1 + i, so byte 50 is 51.
  EXPECT_EQ(buffer(50, 576), counting(51, 526));
  Bytes header(cut.begin(), cut.begin() + 24);  // no size bytes at all
  write_file("C.DAT", header);
  EXPECT_EQ(korval::load_symbol("C.DAT"), 0);
  EXPECT_EQ(buffer(0, 50), counting(200, 50));
}

TEST_F(SymbolsTest, DrawSymbolCoversItsSquare) {
  graphics_screen();
  korval::clear_screen(5);
  Bytes pixels = counting(0, 100);  // byte 0 is colour 0: drawn too
  korval::draw_symbol(pixels.data(), 15, 40, 10, 10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) EXPECT_EQ(screen_pixel(15 + c, 40 + r), r * 10 + c);
  // Neighbours just outside the square, which spans x 15 to 24 and y 40 to 49: left of it, right
  // of its last row, and below it.
  EXPECT_EQ(screen_pixel(14, 40), 5);
  EXPECT_EQ(screen_pixel(25, 49), 5);
  EXPECT_EQ(screen_pixel(15, 50), 5);
}

TEST_F(SymbolsTest, ShippedSymbols) {
  for (const char* name : kNames) {
    Bytes built = read_host_file(std::filesystem::path(KORVAL_BUILD_DATA_DIR) / name);
    ASSERT_EQ(built.size(), 126u) << name;
    EXPECT_EQ(built, read_host_file(source_data_dir() / name)) << name << ": data/ is not the build's";
    EXPECT_EQ(std::string(built.begin() + 2, built.begin() + 24), "Morvenhaltrix Pic File");
    EXPECT_EQ(built[24], 10);
    EXPECT_EQ(built[25], 10);
  }
  power_on(560 * 1024, {KORVAL_BUILD_DATA_DIR});  // found as DOS APPEND finds them
  EXPECT_EQ(korval::load_symbols(), 0);
  for (int k = 0; k < 10; ++k) {
    // A slot left at one value throughout could pass the load; more than 10 pixels must differ
    // from colour 7, the background the next test draws on.
    Bytes s = slot(k);
    EXPECT_GT(std::count_if(s.begin(), s.end(), [](uint8_t v) { return v != 7; }), 10) << kNames[k];
  }
}

// The drawing of symbol `name` in data/src/symbols: its legend maps each
// character to a palette index; 100 indices, top row first.
Bytes symbol_source(const std::string& name) {
  // A file that does not open yields no lines and so an empty result, which the caller's size
  // check catches.
  std::ifstream in(source_data_dir() / "src" / "symbols" / (name + ".txt"));
  std::map<char, uint8_t> legend;
  Bytes pixels;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    // A legend line reads like "x = 12": one character, " = ", then the number from position 4 on.
    if (line.size() >= 5 && line.compare(1, 3, " = ") == 0) {
      legend[line[0]] = static_cast<uint8_t>(std::stoi(line.substr(4)));
      continue;
    }
    // at() throws for a character without a legend entry, so the legend has to stand above the
    // rows that use it.
    for (char c : line) pixels.push_back(legend.at(c));
  }
  return pixels;
}

// Each shipped symbol reaches its slot as its source draws it, in colours of
// the BIOS's sixteen, and draw_symbol puts it at its place on the panel.
TEST_F(SymbolsTest, ShippedSymbolsDrawAsTheirSource) {
  power_on(560 * 1024, {KORVAL_BUILD_DATA_DIR});
  ASSERT_EQ(korval::load_symbols(), 0);
  graphics_screen();
  korval::clear_screen(7);
  for (int k = 0; k < 10; ++k) {
    // Drops the four characters of ".DAT", so VOL.DAT leads to VOL.txt.
    std::string name(kNames[k], std::strlen(kNames[k]) - 4);
    Bytes drawing = symbol_source(name);
    ASSERT_EQ(drawing.size(), 100u) << name;
    EXPECT_EQ(slot(k), drawing) << name;
    for (uint8_t colour : drawing) EXPECT_LT(colour, 16) << name;
    // Symbols are 10 wide and 15 apart, so the last one covers x 150 to 159 and none overlaps
    // another.
    korval::draw_symbol(korval::symbol_slots[k], static_cast<int16_t>(15 + 15 * k), 40, 10, 10);
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 10; ++c)
        ASSERT_EQ(screen_pixel(15 + 15 * k + c, 40 + r), drawing[r * 10 + c]) << name << " " << r << "," << c;
  }
}

}  // namespace
}  // namespace pictures_test
