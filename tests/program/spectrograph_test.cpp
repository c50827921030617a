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

// Entered after a picture whose entry 0 is not black: the picture's pixels
// and that entry are gone, its other entries stay.
TEST_F(SpectrographTest, ScreenIsBlackWithABlueRampAndWhiteOnTop) {
  load_picture(320, 200);
  for (int c = 0; c < 3; ++c) korval::background.palette[c] = 40;
  korval::draw_background();
  ASSERT_EQ(hw::vga::dac(0, 0), 40);
  korval::setup_spectrograph_screen();
  EXPECT_EQ(pixels_not(0).size(), 0u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hw::vga::dac(0, c), 0);
  for (int i = 16; i < 31; ++i) {
    EXPECT_EQ(hw::vga::dac(i, 0), 0);
    EXPECT_EQ(hw::vga::dac(i, 1), 0);
    EXPECT_EQ(hw::vga::dac(i, 2), 4 * (i - 16));
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(hw::vga::dac(31, c), 63);
  EXPECT_EQ(hw::vga::dac(7, 0), 7 * 3 / 12) << "the trace colour is not set here";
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

// One wait for the retrace before the erase and one before each of the
// fifteen rows; the white row follows the newest without one. Each pixel
// is one map-mask write.
TEST_F(SpectrographTest, WaitsForTheRetraceBeforeTheEraseAndEachRow) {
  power_on(true);
  settings.display_mode = korval::MODE_3DSPECTOGRAPH;
  korval::setup_spectrograph_screen();
  set_block(silence());
  host.lines.clear();
  korval::on_block();
  std::vector<int> pixels_after_wait;
  int pixels_before_any_wait = 0;
  bool waiting = false;
  for (const std::string& line : host.lines) {
    bool status_read = line.find(" in 03da ") != std::string::npos;
    if (status_read && !waiting) pixels_after_wait.push_back(0);
    waiting = status_read;
    if (line.find(" out 03c4 ") == std::string::npos) continue;
    if (pixels_after_wait.empty())
      ++pixels_before_any_wait;
    else
      ++pixels_after_wait.back();
  }
  constexpr int kRow = 63 * 4;  // 63 segments of 4 points on a flat row
  std::vector<int> expected(16, kRow);
  expected.front() = 15 * kRow;
  expected.back() = 2 * kRow;
  EXPECT_EQ(pixels_before_any_wait, 0);
  EXPECT_EQ(pixels_after_wait, expected);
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

// Loud first and last bins still sit on the row's baseline.
TEST_F(SpectrographTest, TheEndsOfEveryRowStayOnItsBaseline) {
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 0, 2, 128, 63, 100);
  ASSERT_GT(reference_heights(bytes, 0, 128)[63], 180);
  set_block(bytes);
  korval::on_block();
  EXPECT_EQ(korval::spectrograph_rows[14][0], 200);
  EXPECT_EQ(korval::spectrograph_rows[14][63], 200);
  EXPECT_EQ(pixel(41 + 3 * (1 + 63), 295), 31);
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
