// The oscilloscope, the panel scope and the erase by restoring what lay
// beneath, on known blocks.
#include "views_fixture.h"

namespace views_test {
namespace {

using korval::settings;
using Points = std::vector<std::pair<int, int>>;

class ScopeTest : public ViewsTest {
 protected:
  static Points row(int y, int x_first, int x_last) {
    Points points;
    for (int x = x_first; x <= x_last; ++x) points.emplace_back(x, y);
    return points;
  }
  static std::vector<uint8_t> ramp() {
    std::vector<uint8_t> bytes(1088);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    return bytes;
  }
};

TEST_F(ScopeTest, SilenceInMonoIsLine201) {
  set_block(silence());
  korval::on_block();
  EXPECT_EQ(pixels_not(0), row(201, 0, 319));
  EXPECT_EQ(pixel(0, 201), 7);
}

// The second channel's last point, at column 320, lands on column 0 of
// the next line.
TEST_F(ScopeTest, SilenceInStereoIsLines74And326) {
  settings.stereo = 1;
  set_block(silence());
  korval::on_block();
  Points expected = row(74, 0, 319);
  Points lower = row(326, 1, 319);
  expected.insert(expected.end(), lower.begin(), lower.end());
  expected.emplace_back(0, 327);
  EXPECT_EQ(pixels_not(0), expected);
}

TEST_F(ScopeTest, StereoExtremesLandOffScreenOrOnTheMiddleLines) {
  settings.stereo = 1;
  std::vector<uint8_t> bytes = silence();
  bytes[32] = 0;    // first channel, column 0: y = -54
  bytes[35] = 255;  // second channel, column 2: y = 199
  bytes[36] = 255;  // first channel, column 2: y = 201
  set_block(bytes);
  korval::on_block();
  EXPECT_EQ(pixel(0, -54), 7);
  EXPECT_EQ(pixel(0, 74), 0);
  EXPECT_EQ(pixel(2, 199), 7);
  EXPECT_EQ(pixel(2, 201), 7);
}

TEST_F(ScopeTest, MonoLinesEndAtColumn318) {
  settings.scope_lines = 1;
  set_block(silence());
  korval::on_block();
  EXPECT_EQ(pixels_not(0), row(201, 0, 318));
}

TEST_F(ScopeTest, LinesJoinNeighbouringSamples) {
  settings.scope_lines = 1;
  std::vector<uint8_t> bytes = silence();
  bytes[32 + 10] = 138;  // sample 10 ten above silence: y = 211
  set_block(bytes);
  korval::on_block();
  // Segments 9 (201 -> 211) and 10 (211 -> 201) are steep: y is major.
  for (int y = 201; y <= 205; ++y) EXPECT_EQ(pixel(9, y), 7) << y;
  for (int y = 206; y <= 211; ++y) EXPECT_EQ(pixel(10, y), 7) << y;
  for (int y = 201; y <= 206; ++y) EXPECT_EQ(pixel(11, y), 7) << y;
  EXPECT_EQ(pixel(9, 206), 0);
  EXPECT_EQ(pixel(11, 207), 0);
}

// Whatever the previous block drew, the next block's screen is the one a
// fresh screen would show: the erase restores exactly what lay beneath.
TEST_F(ScopeTest, EraseByRestoreLeavesNoTraceOfThePreviousBlock) {
  // A picture that fills the screen puts its own pixel under the stereo
  // points' column 320, which lands on column 0 of the next line.
  struct Style {
    int16_t stereo, lines, picture_width;
  };
  for (Style style : {Style{0, 0, 0}, Style{1, 0, 0}, Style{0, 1, 0}, Style{1, 1, 0}, Style{0, 0, 160},
                      Style{1, 1, 160}, Style{1, 0, 320}}) {
    power_on(false);
    if (style.picture_width != 0)
      load_picture(style.picture_width, static_cast<int16_t>(style.picture_width * 5 / 8));
    settings.stereo = style.stereo;
    settings.scope_lines = style.lines;
    korval::setup_scope_screen();
    set_block(ramp());
    korval::on_block();
    set_block(silence());
    korval::on_block();
    Planes after = planes();

    korval::setup_scope_screen();
    std::memset(korval::scope_trace, 0, sizeof korval::scope_trace);
    korval::on_block();
    EXPECT_TRUE(after == planes()) << "stereo " << style.stereo << " lines " << style.lines
                                   << " picture " << style.picture_width;
  }
}

TEST_F(ScopeTest, RestorePixelReadsThePictureAtItsPlacement) {
  load_picture(160, 100);  // left 80, top 50: screen lines 100 to 299
  struct Case {
    int16_t x, y;
    int colour;
  };
  const Case cases[] = {
      {80, 100, picture_pixel(0, 0)},  {80, 101, picture_pixel(0, 0)},  {79, 100, 0},
      {80, 99, 0},                     {239, 299, picture_pixel(99, 159)}, {240, 299, 0},
      {239, 300, 0},                   {100, 151, picture_pixel(25, 20)},
  };
  for (const Case& c : cases) {
    korval::put_pixel(c.x, c.y, 0xEE);
    korval::restore_pixel(c.x, c.y);
    EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
  }
}

TEST_F(ScopeTest, RestorePixelWithoutPictureUsesTheModesColour) {
  korval::put_pixel(5, 5, 0xEE);
  korval::restore_pixel(5, 5);
  EXPECT_EQ(pixel(5, 5), 0);
  settings.display_mode = korval::MODE_SPECTRUMANALYSER;
  korval::restore_pixel(5, 5);
  EXPECT_EQ(pixel(5, 5), 1);
}

TEST_F(ScopeTest, RestoreLineWalksTheLinesPoints) {
  korval::draw_line(3, 40, 60, 7, 9);
  korval::restore_line(3, 40, 60, 7);
  EXPECT_TRUE(pixels_not(0).empty());
}

TEST_F(ScopeTest, PanelScopeShowsMonoInBothHalvesAndStereoOneChannelEach) {
  settings.display_mode = korval::MODE_PANEL;
  std::vector<uint8_t> bytes = silence();
  bytes[32] = 0;    // y = 202, the top of the window
  bytes[33] = 255;  // y = 329, its bottom
  set_block(bytes);
  korval::on_block();
  Points expected;
  for (int x0 : {72, 163})
    for (int i = 0; i < 90; ++i) expected.emplace_back(x0 + i, i == 0 ? 202 : i == 1 ? 329 : 266);
  std::sort(expected.begin(), expected.end(),
            [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  EXPECT_EQ(pixels_not(0), expected);

  korval::clear_screen(0);
  settings.stereo = 1;
  korval::on_block();
  expected = {{72, 202}, {163, 329}};
  for (int k = 1; k < 90; ++k) {
    expected.emplace_back(72 + k, 266);
    expected.emplace_back(163 + k, 266);
  }
  std::sort(expected.begin(), expected.end(),
            [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
  EXPECT_EQ(pixels_not(0), expected);
}

// The next block erases the old points in both halves, mono and stereo.
TEST_F(ScopeTest, PanelScopeErasesBothHalves) {
  settings.display_mode = korval::MODE_PANEL;
  for (int16_t stereo : {0, 1}) {
    settings.stereo = stereo;
    korval::clear_screen(0);
    std::vector<uint8_t> bytes = silence();
    for (int i = 32; i < 32 + 180; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    set_block(bytes);
    korval::on_block();
    set_block(silence());
    korval::on_block();
    Points expected = row(266, 72, 161);
    Points right = row(266, 163, 252);
    expected.insert(expected.end(), right.begin(), right.end());
    EXPECT_EQ(pixels_not(0), expected) << "stereo " << stereo;
  }
}

}  // namespace
}  // namespace views_test
