// The spectrograph's rows, their colours, and the screen's blue ramp.
#include "views_fixture.h"

namespace views_test {
namespace {

using korval::settings;

class SpectrographTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    settings.display_mode = korval::MODE_3DSPECTOGRAPH;
    korval::setup_spectrograph_screen();
  }
};

TEST_F(SpectrographTest, ScreenIsBlackWithABlueRampAndWhiteOnTop) {
  EXPECT_EQ(pixels_not(0).size(), 0u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hw::vga::dac(0, c), 0);
  for (int i = 16; i < 31; ++i) {
    EXPECT_EQ(hw::vga::dac(i, 0), 0);
    EXPECT_EQ(hw::vga::dac(i, 1), 0);
    EXPECT_EQ(hw::vga::dac(i, 2), 4 * (i - 16));
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hw::vga::dac(31, c), 63);
  EXPECT_EQ(hw::vga::dac(7, 0), 42);  // the trace colour is not set here
}

// Fifteen blocks of silence: row r flat on line 225 + 5r, s = 3 columns
// further right per older row, in entry 16 + r; the newest in white.
TEST_F(SpectrographTest, SilenceStacksFifteenFlatRows) {
  set_block(silence());
  for (int block = 0; block < 15; ++block) korval::on_block();
  std::vector<std::pair<int, int>> expected;
  for (int r = 0; r < 15; ++r) {
    int first = 41 + 3 * (15 - r);
    for (int x = first; x <= first + 63 * 3; ++x) {
      expected.emplace_back(x, 225 + 5 * r);
      ASSERT_EQ(pixel(x, 225 + 5 * r), r == 14 ? 31 : 16 + r) << r << " " << x;
    }
  }
  EXPECT_EQ(pixels_not(0), expected);
  EXPECT_EQ(pixel(44, 295), 31);
  EXPECT_EQ(pixel(233, 295), 31);
}

// A bin at 180 is drawn at line 115 in the newest row; a block later it
// is in row 13, at line 110, one step further right, in entry 29.
TEST_F(SpectrographTest, SpectraAgeUpwardsAndToTheRight) {
  std::vector<uint8_t> loud = silence();
  put_tone(loud, 0, 2, 128, 5, 100);
  set_block(loud);
  korval::on_block();
  EXPECT_EQ(korval::spectrograph_rows[14][5], 20);
  EXPECT_EQ(pixel(41 + 3 * 6, 115), 31);
  set_block(silence());
  korval::on_block();
  EXPECT_EQ(korval::spectrograph_rows[13][5], 20);
  EXPECT_EQ(pixel(41 + 3 * 7, 110), 29);
  EXPECT_EQ(pixel(41 + 3 * 6, 115), 0);
  EXPECT_EQ(pixel(41 + 3 * 6, 295), 31);
}

// Each block erases the whole landscape it drew before: after loud,
// changing spectra and then fifteen blocks of silence the screen is the one
// fifteen blocks of silence give on a fresh screen.
TEST_F(SpectrographTest, EraseLeavesNoTraceOfEarlierLandscapes) {
  for (int block = 0; block < 20; ++block) {
    std::vector<uint8_t> bytes = silence();
    put_tone(bytes, 0, 2, 128, 3 + 2.7 * block, 60 + 3 * block);
    set_block(bytes);
    korval::on_block();
  }
  set_block(silence());
  for (int block = 0; block < 15; ++block) korval::on_block();
  Planes after = planes();

  power_on(false);
  settings.display_mode = korval::MODE_3DSPECTOGRAPH;
  korval::setup_spectrograph_screen();
  set_block(silence());
  for (int block = 0; block < 15; ++block) korval::on_block();
  EXPECT_TRUE(after == planes());
}

TEST_F(SpectrographTest, StereoShowsTheFirstChannelOnly) {
  settings.stereo = 1;
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 1, 2, 128, 5, 100);
  set_block(bytes);
  korval::on_block();
  for (int j = 0; j < 64; ++j) EXPECT_EQ(korval::spectrograph_rows[14][j], 200) << j;
}

TEST_F(SpectrographTest, EveryStepSizeStaysOnTheScreen) {
  const struct {
    int16_t n, step, first, last;
  } cases[] = {{32, 3, 116, 203}, {64, 3, 92, 227}, {128, 3, 44, 275}, {256, 2, 19, 301}, {512, 1, 25, 294}};
  for (auto c : cases) {
    power_on(false);
    settings.display_mode = korval::MODE_3DSPECTOGRAPH;
    settings.fft_points = c.n;
    korval::setup_spectrograph_screen();
    EXPECT_EQ(korval::curve_step, c.step);
    set_block(silence());
    for (int block = 0; block < 15; ++block) korval::on_block();
    auto lit = pixels_not(0);
    int lo = 320, hi = -1;
    for (auto [x, y] : lit) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    EXPECT_EQ(lo, c.first) << c.n;
    EXPECT_EQ(hi, c.last) << c.n;
  }
}

}  // namespace
}  // namespace views_test
