// The spectrum analyser's bars, dot for dot, against a reference spectrum.
#include "views_fixture.h"

namespace views_test {
namespace {

using korval::settings;

class SpectrumTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    settings.display_mode = korval::MODE_SPECTRUMANALYSER;
    korval::update_block_size();
    korval::setup_spectrum_screen();
  }

  // Every dot of channel c's bars: lit where 100 - j <= height, else the
  // unlit colour 1 (no picture); and nothing written between the dots.
  void expect_bars(const std::vector<uint8_t>& bytes, int channel, int x0, int y0, int spacing) {
    int n = settings.fft_points;
    std::vector<double> height = reference_heights(bytes, channel, n);
    for (int i = 1; i < n / 2; ++i) {
      for (int j = 0; j < 100; ++j) {
        // Single precision may fall either side of a dot's edge.
        if (std::abs(100 - j - height[i]) < 2e-3) continue;
        int expected = 100 - j <= height[i] ? 7 : 1;
        ASSERT_EQ(pixel(x0 + spacing * i, y0 + 2 * j), expected) << "bin " << i << " dot " << j;
      }
    }
  }
  static int lit_between_dots(int y_first, int y_last) {
    int count = 0;
    for (int y = y_first; y <= y_last; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixel(x, y) != 0 && (y % 2 == 1)) ++count;
    return count;
  }
};

TEST_F(SpectrumTest, SilenceLeavesEveryDotUnlit) {
  set_block(silence());
  korval::on_block();
  expect_bars(silence(), 0, 96, 100, 2);
  EXPECT_EQ(pixel(98, 298), 1);   // the lowest dot of bar 1
  EXPECT_EQ(pixel(222, 100), 1);  // the highest dot of bar 63
  EXPECT_EQ(pixel(96, 298), 0);   // bin 0 is not drawn
  EXPECT_EQ(pixel(224, 298), 0);  // nor bin 64
  EXPECT_EQ(pixel(99, 298), 0);
  EXPECT_EQ(lit_between_dots(0, 399), 0);
}

// Tones between bin centres spread over their neighbours: a good test of
// every bar's height.
TEST_F(SpectrumTest, ToneLightsEachBarToItsHeightInMono) {
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 0, 2, 128, 9.3, 90);
  set_block(bytes);
  korval::on_block();
  expect_bars(bytes, 0, 96, 100, 2);
  EXPECT_EQ(pixel(96 + 2 * 9, 298), 7);
  EXPECT_EQ(pixel(96 + 2 * 9, 100), 7);  // far above 100: every dot lit
}

TEST_F(SpectrumTest, StereoDrawsEachChannelInItsHalf) {
  for (int16_t n : {128, 256}) {
    settings.stereo = 1;
    settings.fft_points = n;
    std::vector<uint8_t> bytes = silence();
    put_tone(bytes, 0, 2, n, 5, 20);
    put_tone(bytes, 1, 2, n, 12.5, 30);
    set_block(bytes);
    korval::on_block();
    int x0 = (320 - n) / 2;
    expect_bars(bytes, 0, x0, 0, 2);
    expect_bars(bytes, 1, x0, 200, 2);
  }
}

// Heights the FFT gives exactly: on a block of zeros, an impulse of 16
// is 1 in every bin, and sixteen impulses of a, every 8 samples, are a in
// bins 16, 32 and 48 and 0 elsewhere. A bar of height m lights its lowest
// floor(m) dots, all 100 from 100 on.
TEST_F(SpectrumTest, ABarLightsTheDotsBelowItsHeight) {
  const struct {
    const char* name;
    int first, train;   // sample 0 and samples 8, 16, ..., 120
    int lit, lit_train;  // dots lit in the other bins and in bins 16, 32, 48
  } cases[] = {
      {"100 exactly", 100, 100, 0, 100},
      {"99.94 and 0.94", 99 + 15, 99, 0, 99},
      {"1 exactly", 16, 0, 1, 1},
      {"above 100", 120, 120, 0, 100},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(1088, 0);
    for (int t = 8; t < 128; t += 8) bytes[2 * t] = static_cast<uint8_t>(c.train);
    bytes[0] = static_cast<uint8_t>(c.first);
    set_block(bytes);
    korval::on_block();
    for (int bin = 1; bin < 64; ++bin) {
      int x = 96 + 2 * bin, lit = 0;
      for (int j = 0; j < 100; ++j) lit += pixel(x, 100 + 2 * j) == 7;
      int expected = bin % 16 == 0 ? c.lit_train : c.lit;
      ASSERT_EQ(lit, expected) << c.name << ", bin " << bin;
      if (lit > 0) {
        EXPECT_EQ(pixel(x, 298 - 2 * (lit - 1)), 7) << c.name << ": lit from the bottom";
      }
    }
  }
}

// 512 points: the 255 bars one column apart, centred on the screen.
TEST_F(SpectrumTest, FiveHundredTwelvePointsFitTheScreen) {
  settings.fft_points = 512;
  std::vector<uint8_t> bytes = silence();
  put_tone(bytes, 0, 2, 512, 40.4, 60);
  set_block(bytes);
  korval::on_block();
  expect_bars(bytes, 0, 32, 100, 1);
  for (int y = 0; y < 400; ++y) {
    EXPECT_EQ(pixel(32, y), 0) << y;
    EXPECT_EQ(pixel(288, y), 0) << y;
  }
  EXPECT_NE(pixel(33, 298), 0);
  EXPECT_NE(pixel(287, 298), 0);
  for (int o = 32000; o < 65536; ++o)
    for (int p = 0; p < 4; ++p) ASSERT_EQ(hw::vga::plane(p, static_cast<uint16_t>(o)), 0);
}

TEST_F(SpectrumTest, UnlitDotsShowThePicture) {
  load_picture(320, 200);
  korval::setup_spectrum_screen();
  set_block(silence());
  korval::on_block();
  for (int y = 100; y < 300; y += 2) EXPECT_EQ(pixel(98, y), picture_pixel(y / 2, 98)) << y;
}

}  // namespace
}  // namespace views_test
