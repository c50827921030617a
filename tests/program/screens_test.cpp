// The mode screens, the background with its palette shift, block sizes.
#include "views_fixture.h"

#include "hw/bios.h"

namespace views_test {
namespace {

using korval::settings;

class ScreensTest : public ViewsTest {};

TEST_F(ScreensTest, WithoutPictureTheScreensAreBlackWithOnlyTheTraceColourSet) {
  for (auto setup : {korval::setup_scope_screen, korval::setup_spectrum_screen, korval::setup_main_screen,
                     korval::setup_3d_screen}) {
    power_on(false);
    korval::put_pixel(3, 3, 9);
    korval::put_pixel(3, 450, 9);
    setup();
    Planes all = planes();
    EXPECT_EQ(std::count(all.begin(), all.end(), 0), 4 * 65536);
    EXPECT_EQ(hw::vga::seq_reg(0x01), 0x01);
    for (int entry = 0; entry < 256; ++entry)
      for (int c = 0; c < 3; ++c) {
        // Entry 7 is the trace colour; every other entry must still hold the BIOS palette.
        int expected = entry == 7 ? (c == 0 ? 63 : c == 1 ? 40 : 20) : hw::bios::kMode13Palette[entry * 3 + c];
        ASSERT_EQ(hw::vga::dac(entry, c), expected) << entry;
      }
  }
}

// Values leaving 0..63 are reflected back at 63 and at 0.
TEST_F(ScreensTest, PaletteShiftReflectsAtTheEnds) {
  // 60 + 10 = 70 passes 63 by 7 and comes back to 56; 5 - 10 = -5 comes back to 5. With shift 64,
  // 63 becomes 127 and mirrors to -1; the 63 expected is -1 cut to six bits, where a second
  // mirroring would give 1.
  const struct {
    int16_t shift;
    uint8_t value, dac;
  } cases[] = {{0, 37, 37}, {10, 60, 56}, {10, 10, 20}, {-10, 5, 5}, {-10, 40, 30}, {64, 63, 63}, {1, 63, 62}};
  for (auto c : cases) {
    load_picture(16, 16);
    korval::background.palette[3 * 5 + 1] = c.value;
    settings.palette_shift = c.shift;
    korval::draw_background();
    EXPECT_EQ(hw::vga::dac(5, 1), c.dac) << c.shift << " " << int{c.value};
  }
}

TEST_F(ScreensTest, PicturesAreCentredWithEachLineTwice) {
  const struct {
    int16_t w, h;
    int left, top, right, bottom;
  } cases[] = {{320, 200, 0, 0, 319, 399}, {160, 100, 80, 100, 239, 299}, {319, 199, 0, 0, 318, 397}};
  for (auto c : cases) {
    power_on(false);
    load_picture(c.w, c.h);
    korval::setup_scope_screen();
    int lit_left = 320, lit_top = 400, lit_right = -1, lit_bottom = -1;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        int expected = inside ? picture_pixel((y - c.top) / 2, x - c.left) : 0;
        ASSERT_EQ(pixel(x, y), expected) << c.w << "x" << c.h << " at " << x << "," << y;
        if (inside) {
          lit_left = std::min(lit_left, x);
          lit_top = std::min(lit_top, y);
          lit_right = std::max(lit_right, x);
          lit_bottom = std::max(lit_bottom, y);
        }
      }
    EXPECT_EQ(lit_right - lit_left + 1, c.w);
    EXPECT_EQ(lit_bottom - lit_top + 1, 2 * c.h);
    EXPECT_EQ(hw::vga::dac(100, 0), 100 * 3 / 12);
    EXPECT_EQ(hw::vga::dac(7, 0), 63);  // the trace colour wins over the picture's
  }
}

TEST_F(ScreensTest, BlockSizesFollowModeAndStereo) {
  const struct {
    korval::DisplayMode mode;
    uint16_t mono, stereo;
  } cases[] = {
      {korval::MODE_HAUPT, 512, 1024},         {korval::MODE_OSZILOSKOP, 512, 1024},
      {korval::MODE_SPECTRUMANALYSER, 1088, 1088}, {korval::MODE_PANEL, 149, 234},
      {korval::MODE_3DSPECT, 1088, 1088},      {korval::MODE_3DSPECTOGRAPH, 1088, 1088},
      {korval::MODE_CHOOSER, 77, 77},
  };
  for (auto c : cases) {
    for (int16_t stereo : {0, 1}) {
      // 77 marks both sizes as untouched: MODE_CHOOSER expects it back, so update_block_size must
      // leave them alone there.
      korval::capture_buffers[0].size = korval::capture_buffers[1].size = 77;
      settings.display_mode = c.mode;
      settings.stereo = stereo;
      korval::update_block_size();
      uint16_t expected = stereo ? c.stereo : c.mono;
      EXPECT_EQ(korval::capture_buffers[0].size, expected) << c.mode << " stereo " << stereo;
      EXPECT_EQ(korval::capture_buffers[1].size, expected) << c.mode << " stereo " << stereo;
    }
  }
}

TEST_F(ScreensTest, ThreeDScreenSetsTheCurveStep) {
  // A spectrograph row has n / 2 points and spans (n / 2 - 1) * step columns: 255 for 512, 254 for
  // 256. One step more would give 510 or 381, wider than the screen's 320.
  const struct {
    int16_t points, step;
  } cases[] = {{32, 3}, {64, 3}, {128, 3}, {256, 2}, {512, 1}};
  for (auto c : cases) {
    // 9 is not in the table, so a setup that leaves curve_step alone is caught; setting it again
    // tests the second setup by itself.
    korval::curve_step = 9;
    settings.fft_points = c.points;
    korval::setup_3d_screen();
    EXPECT_EQ(korval::curve_step, c.step) << c.points;
    korval::curve_step = 9;
    korval::setup_spectrograph_screen();
    EXPECT_EQ(korval::curve_step, c.step) << c.points;
  }
}

}  // namespace
}  // namespace views_test
