/*
 * Calls the BIOS video services and reads the outcome back from the VGA itself: registers,
 * palette, memory planes and text cells. The machine is one global state, so the fixture powers it
 * on afresh before each test, and no test depends on what another left behind. Tests that set no
 * mode first rely on power-on leaving the 80-column text mode 3 with its cursor at the top left.
 * The palette tests read the BIOS's table directly, and the mode 13h test ties that table to what
 * reaches the DAC.
 */
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <set>
#include <string>

#include "hw/bios.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace {

namespace vga = hw::vga;

class BiosVideoTest : public testing::Test {
 protected:
  void SetUp() override { hw::power_on({}); }

  static void type(const std::string& text) {
    for (char c : text) hw::bios_teletype(static_cast<uint8_t>(c));
  }
  // A cell holds the character in its low byte and the attribute in its high byte, which is
  // dropped here. Rows are 80 cells apart whatever `columns` says; that only shortens the read.
  static std::string row_text(int row, int columns = 80) {
    std::string s;
    for (int c = 0; c < columns; ++c) s += static_cast<char>(vga::text_cell(row * 80 + c) & 0xFF);
    return s;
  }
  // Column first, then row: a pair (1, 2) is the second cell of the third row.
  static std::pair<int, int> cursor() {
    uint8_t column = 0, row = 0;
    hw::bios_get_cursor(&column, &row);
    return {column, row};
  }
};

TEST_F(BiosVideoTest, Mode13SetsTheStandardRegistersAndClearsMemory) {
  hw::bios_set_mode(0x13);
  vga::set_mode(0x93);  // keep memory: only to dirty it below
  // With chain-4 the low two address bits pick the plane, so this byte lands in plane 1 at offset
  // 4, the offset read from all four planes below.
  hw::video_store8(5, 0x33);
  hw::bios_set_mode(0x13);
  EXPECT_EQ(vga::mode(), 0x13);
  EXPECT_EQ(vga::seq_reg(0x04) & 0x0C, 0x0C);  // chain-4 on, odd/even off
  EXPECT_EQ(vga::seq_reg(0x01), 0x01);
  EXPECT_EQ(vga::seq_reg(0x02), 0x0F);
  EXPECT_EQ(vga::crtc_reg(0x09), 0x41);
  EXPECT_EQ(vga::crtc_reg(0x14), 0x40);
  EXPECT_EQ(vga::crtc_reg(0x17), 0xA3);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga::plane(p, 4), 0);
  for (int i = 0; i < 256 * 3; ++i) ASSERT_EQ(vga::dac(i / 3, i % 3), hw::bios::kMode13Palette[i]) << i;
}

TEST_F(BiosVideoTest, Mode13PaletteHoldsTheStandardColours) {
  struct Spot {
    int entry;
    std::array<int, 3> rgb;
  };
  const Spot spots[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},   {14, {63, 63, 21}},  {15, {63, 63, 63}},  {16, {0, 0, 0}},
      {31, {63, 63, 63}},  {32, {0, 0, 63}},    {40, {63, 0, 0}},    {44, {63, 63, 0}},
      {48, {0, 63, 0}},    {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},
      {104, {0, 0, 28}},   {176, {0, 0, 16}},   {247, {11, 12, 16}}, {248, {0, 0, 0}},
  };
  for (const Spot& s : spots)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(hw::bios::kMode13Palette[s.entry * 3 + c], s.rgb[c]) << "entry " << s.entry;
  // Entries 16 to 31 are a grey ramp that must rise strictly; 16 itself has no predecessor to
  // beat, since entry 15 is white.
  for (int e = 16; e < 32; ++e) {
    const uint8_t* grey = &hw::bios::kMode13Palette[e * 3];
    EXPECT_TRUE(grey[0] == grey[1] && grey[1] == grey[2]) << e;
    if (e > 16) {
      EXPECT_GT(grey[0], hw::bios::kMode13Palette[(e - 1) * 3]) << e;
    }
  }
  for (int i = 248 * 3; i < 256 * 3; ++i) EXPECT_EQ(hw::bios::kMode13Palette[i], 0);
}

// Each block of 24 hues uses five levels, its brightest on the blue of
// its first entry, never has all three components at one level, and the
// hue half way round the circle is its complement: level k there is level
// 4 - k here.
TEST_F(BiosVideoTest, Mode13PaletteHueBlocksWalkTheColourCircle) {
  // Nine blocks of 24 fill entries 32 to 247, right up to the black tail at 248.
  for (int block = 0; block < 9; ++block) {
    const uint8_t* b = &hw::bios::kMode13Palette[(32 + block * 24) * 3];
    std::set<int> levels(b, b + 24 * 3);
    ASSERT_EQ(levels.size(), 5u) << block;
    EXPECT_EQ(b[2], *levels.rbegin()) << block;
    // The set is sorted, so a value's distance from its start is its level, 0 to 4.
    auto level = [&](int v) { return static_cast<int>(std::distance(levels.begin(), levels.find(v))); };
    for (int h = 0; h < 24; ++h) {
      const uint8_t* e = b + h * 3;
      EXPECT_FALSE(e[0] == e[1] && e[1] == e[2]) << block << "/" << h;
      // In block 0, hue 8 is entry 40, red at levels 4, 0, 0; its opposite, hue 20, is entry 52,
      // cyan at 0, 4, 4. Each component sums to 4.
      const uint8_t* opposite = b + ((h + 12) % 24) * 3;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(level(e[c]) + level(opposite[c]), 4) << block << "/" << h;
    }
  }
}

TEST_F(BiosVideoTest, Mode3ClearsTheScreenAndHomesTheCursor) {
  vga::text_cell(10) = 0x4F41;
  hw::bios_set_cursor(5, 7);
  hw::bios_set_mode(0x03);
  EXPECT_EQ(vga::mode(), 0x03);
  EXPECT_EQ(vga::text_rows(), 25);
  EXPECT_EQ(vga::text_cell(10), 0x0720);
  // The last cell of a 50-row screen: the clear reaches beyond the 25 rows shown.
  EXPECT_EQ(vga::text_cell(80 * 50 - 1), 0x0720);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(vga::dac(20, 0), 42);  // EGA brown in entry 20
  EXPECT_EQ(vga::dac(20, 1), 21);
}

TEST_F(BiosVideoTest, EightByEightFontGivesFiftyClearedRows) {
  type("hello");
  hw::bios_load_8x8_font();
  EXPECT_EQ(vga::text_rows(), 50);
  // The register holds the glyph height less one; 50 rows of 8 lines keep the picture 400 lines
  // high.
  EXPECT_EQ(vga::crtc_reg(0x09) & 0x1F, 7);
  EXPECT_EQ(vga::text_cell(0), 0x0720);
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  vga::Picture p;
  vga::render(p);
  EXPECT_EQ(p.height, 400);
  hw::bios_set_mode(0x03);
  EXPECT_EQ(vga::text_rows(), 25);
}

TEST_F(BiosVideoTest, TeletypeHandlesControlCharactersAndWraps) {
  vga::text_cell(0) = 0x1F20;  // the cell's attribute stays
  // The literal is split because a hex escape takes every hex digit after it, and "\x08c" would be
  // one character. The backspace lets 'c' replace 'b', and the bell draws nothing.
  type("ab\x08" "c\x07\r\nX");
  EXPECT_EQ(row_text(0, 3), "ac ");
  EXPECT_EQ(vga::text_cell(0), 0x1F61);
  EXPECT_EQ(row_text(1, 2), "X ");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  type("\r\x08");  // backspace at column 0 stays there
  EXPECT_EQ(cursor(), std::make_pair(0, 1));
  type(std::string(80, 'w') + "z");
  EXPECT_EQ(row_text(1), std::string(80, 'w'));
  EXPECT_EQ(row_text(2, 2), "z ");
  EXPECT_EQ(cursor(), std::make_pair(1, 2));
}

TEST_F(BiosVideoTest, TeletypeScrollsAtTheLastRowOfEitherHeight) {
  for (int rows : {25, 50}) {
    hw::bios_set_mode(0x03);
    if (rows == 50) hw::bios_load_8x8_font();
    // Gives the last cell its own attribute, 0x4E, so that the scroll can be seen to carry
    // attributes up along with characters.
    vga::text_cell(rows * 80 - 1) = 0x4E21;
    hw::bios_set_cursor(0, static_cast<uint8_t>(rows - 1));
    type("top");
    hw::bios_set_cursor(0, 1);
    type("second");
    hw::bios_set_cursor(79, static_cast<uint8_t>(rows - 1));
    type("!q");  // fills the last cell, wraps, scrolls
    EXPECT_EQ(row_text(0, 6), "second") << rows;
    EXPECT_EQ(row_text(rows - 2, 3), "top") << rows;
    EXPECT_EQ(vga::text_cell((rows - 2) * 80 + 79), 0x4E21) << rows;
    EXPECT_EQ(vga::text_cell((rows - 1) * 80), 0x0771) << rows;  // 'q' on a 0x07 blank
    EXPECT_EQ(vga::text_cell((rows - 1) * 80 + 1), 0x0720) << rows;
    EXPECT_EQ(cursor(), std::make_pair(1, rows - 1)) << rows;
    type("\n");
    EXPECT_EQ(row_text(rows - 3, 3), "top") << rows;
  }
}

TEST_F(BiosVideoTest, SaveAndRestoreTheTopTwentyFiveRows) {
  std::array<uint16_t, 80 * 25> saved{};
  vga::text_cell(0) = 0x1741;
  vga::text_cell(80 * 25 - 1) = 0x2742;
  // The first cell past the 2,000 saved ones, set so that a restore reaching too far would show.
  vga::text_cell(80 * 25) = 0x3743;
  hw::bios_save_text(saved.data());
  EXPECT_EQ(saved[0], 0x1741);
  EXPECT_EQ(saved[80 * 25 - 1], 0x2742);
  // The trip through graphics mode and back blanks the text, so what is found afterwards can only
  // come from the restore.
  hw::bios_set_mode(0x13);
  hw::bios_set_mode(0x03);
  hw::bios_restore_text(saved.data());
  EXPECT_EQ(vga::text_cell(0), 0x1741);
  EXPECT_EQ(vga::text_cell(80 * 25 - 1), 0x2742);
  EXPECT_EQ(vga::text_cell(80 * 25), 0x0720);  // row 26 is not part of it
}

TEST_F(BiosVideoTest, TeletypeInGraphicsModeLeavesEverythingAlone) {
  hw::bios_set_mode(0x13);
  type("abc\n");
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(vga::plane(0, 0), 0);
}

TEST_F(BiosVideoTest, UnknownModeIsIgnored) {
  hw::bios_set_cursor(3, 4);
  hw::bios_set_mode(0x12);
  EXPECT_EQ(vga::mode(), 0x03);
  // A mode set that ran even partly could have homed the cursor, so its old place is checked along
  // with the mode.
  EXPECT_EQ(cursor(), std::make_pair(3, 4));
}

}  // namespace
