// The 3D spectrum curve with its falling peaks, and the main view.
#include "views_fixture.h"

namespace views_test {
namespace {

using korval::peak_height;
using korval::settings;

class CurveTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    settings.display_mode = korval::MODE_3DSPECT;
    korval::setup_3d_screen();
  }
  // A tone strong enough to reach the top: 100 cos at bin 5 is 400 units.
  static std::vector<uint8_t> loud(int points) {
    std::vector<uint8_t> bytes = silence();
    put_tone(bytes, 0, 2, points, 5, 100);
    return bytes;
  }
};

TEST_F(CurveTest, SilenceIsAFlatLineOnTheBaseline) {
  for (int16_t n : {32, 64, 128, 256, 512}) {
    power_on(false);
    settings.display_mode = korval::MODE_3DSPECT;
    settings.fft_points = n;
    korval::setup_3d_screen();
    set_block(silence());
    korval::on_block();
    int step = n <= 128 ? 3 : n == 256 ? 2 : 1;
    EXPECT_EQ(korval::curve_step, step);
    int x0 = (320 - n / 2 * step) / 2;
    std::vector<std::pair<int, int>> line;
    for (int x = x0; x <= x0 + (n / 2 - 1) * step; ++x) line.emplace_back(x, 299);
    EXPECT_EQ(pixels_not(0), line) << n;
  }
}

// Bin 63 is loud too, and still drawn on the baseline.
TEST_F(CurveTest, LoudBinsStopAt180AndTheEndsStayOnTheBaseline) {
  std::vector<uint8_t> bytes = loud(128);
  for (int t = 0; t < 128; ++t)
    bytes[2 * t] = static_cast<uint8_t>(bytes[2 * t] + std::lround(27 * std::cos(2 * M_PI * 63 * t / 128)));
  ASSERT_GT(reference_heights(bytes, 0, 128)[63], 100);
  set_block(bytes);
  korval::on_block();
  EXPECT_EQ(peak_height[0][5], 180);
  EXPECT_EQ(peak_height[0][0], 0);
  EXPECT_EQ(peak_height[0][63], 0);
  EXPECT_EQ(pixel(64 + 5 * 3, 100 + 19), 7);
  EXPECT_EQ(pixel(64 + 5 * 3, 100 + 18), 0);
}

// A held point falls by scroll_pixels while it is more than that above the
// spectrum, then by one pixel, and is drawn where it is held.
TEST_F(CurveTest, PeaksFallByScrollPixelsThenByOne) {
  set_block(silence());
  peak_height[0][10] = 100;
  std::vector<int> heights;
  for (int block = 0; block < 17; ++block) {
    korval::on_block();
    heights.push_back(peak_height[0][10]);
    EXPECT_EQ(pixel(64 + 30, 299 - heights.back()), 7) << block;
  }
  std::vector<int> expected;
  for (int h = 93; h >= 2; h -= 7) expected.push_back(h);
  expected.insert(expected.end(), {1, 0, 0});
  EXPECT_EQ(heights, expected);
}

// Heights between whole pixels: 32 points, bin 8 of 9 cos + 3 sin is
// sqrt(90) = 9.487 display units. A held point more than scroll_pixels
// above it falls by scroll_pixels, one less far above by one pixel, and one
// at or below it takes the height truncated; without a step (0 or below)
// the curve follows the spectrum.
TEST_F(CurveTest, HeldPointsMeetAHeightBetweenWholePixels) {
  const struct {
    int16_t scroll, held;
    std::vector<int> heights;
  } cases[] = {
      {7, 10, {9, 9, 9}},
      {7, 30, {23, 16, 15, 14, 13, 12, 11, 10, 9, 9}},
      {7, 17, {10, 9, 9}},
      {0, 30, {9, 9}},
      {-7, 30, {9, 9}},  // a negative step counts as 0
      {7, 5, {9, 9}},
  };
  for (const auto& c : cases) {
    power_on(false);
    settings.display_mode = korval::MODE_3DSPECT;
    settings.fft_points = 32;
    settings.scroll_pixels = c.scroll;
    korval::setup_3d_screen();
    std::vector<uint8_t> bytes = silence();
    const uint8_t quarter[4] = {128 + 9, 128 + 3, 128 - 9, 128 - 3};
    for (int t = 0; t < 32; ++t) bytes[2 * t] = quarter[t % 4];
    set_block(bytes);
    peak_height[0][8] = c.held;
    std::vector<int> heights;
    for (size_t block = 0; block < c.heights.size(); ++block) {
      korval::on_block();
      heights.push_back(peak_height[0][8]);
      EXPECT_EQ(pixel(136 + 8 * 3, 299 - heights.back()), 7) << c.held << " block " << block;
    }
    EXPECT_EQ(heights, c.heights) << "scroll " << c.scroll << " held " << c.held;
  }
}

TEST_F(CurveTest, WithoutScrollTheCurveFollowsAndTheOldOneIsErased) {
  settings.scroll_pixels = 0;
  load_picture(160, 100);
  korval::setup_3d_screen();
  set_block(loud(128));
  korval::on_block();
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 0, 2, 128, 17.5, 40);
  set_block(bytes);
  korval::on_block();
  Planes after = planes();

  std::memset(peak_height, 0, sizeof peak_height);
  korval::setup_3d_screen();
  korval::on_block();
  EXPECT_TRUE(after == planes());
}

TEST_F(CurveTest, StereoCurvesSitOnTheirOwnBaselines) {
  settings.stereo = 1;
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 1, 2, 128, 5, 100);
  set_block(bytes);
  korval::on_block();
  EXPECT_EQ(peak_height[0][5], 0);
  EXPECT_EQ(peak_height[1][5], 180);
  EXPECT_EQ(pixel(64 + 15, 199), 7);
  EXPECT_EQ(pixel(64 + 15, 200 + 19), 7);
}

// The main view: 128 points at one pixel per bin from column 160, the
// scope in points in the left half, and fft_points put back.
TEST_F(CurveTest, MainViewDrawsBothHalvesAndKeepsTheSetting) {
  settings.display_mode = korval::MODE_HAUPT;
  settings.fft_points = 512;
  settings.scope_lines = 1;
  korval::setup_main_screen();
  set_block(silence());
  korval::on_block();
  EXPECT_EQ(settings.fft_points, 512);
  EXPECT_EQ(korval::curve_step, 1);
  std::vector<std::pair<int, int>> expected;
  for (int x = 0; x < 160; ++x) expected.emplace_back(x, 201);
  for (int x = 160; x <= 223; ++x) expected.emplace_back(x, 299);
  EXPECT_EQ(pixels_not(0), expected);

  settings.stereo = 1;
  korval::setup_main_screen();
  korval::on_block();
  EXPECT_EQ(pixel(159, 74), 7);
  EXPECT_EQ(pixel(160, 74), 0);
  EXPECT_EQ(pixel(160, 326), 7);  // the second channel's last point
  EXPECT_EQ(pixel(161, 326), 0);
  EXPECT_EQ(pixel(223, 199), 7);
  EXPECT_EQ(pixel(223, 399), 7);
}

}  // namespace
}  // namespace views_test
