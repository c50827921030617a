// Loading and freeing the background picture, and its least-used colour.
#include "background/background.h"

#include "program/gif_writer.h"
#include "program/pictures_fixture.h"

namespace pictures_test {
namespace {

using korval::background;

// Each test writes a GIF with write_file, loads it with load_background, and compares the returned
// result with what is left in background and with the free far memory.
class BackgroundTest : public PicturesTest {
 protected:
  // A picture of w x h with pixel (x, y) = pattern(x, y).
  void write_picture(const std::string& name, int w, int h, uint8_t (*pattern)(int, int)) {
    Bytes pixels;
    // Row by row, so pixel (x, y) lands at y * w + x, the offset the tests later read through
    // far_byte.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(pattern(x, y));
    write_file(name, gif_writer::gif_picture(w, h, pixels));
  }
  // Only the header counts for the size check; the image data is a stub.
  void write_header_only(const std::string& name, int w, int h) {
    write_file(name, gif_writer::gif_file(w, h, gif_writer::test_palette(), 8, {}));
  }
  // The status differs by path: 100 after a successful free, the load's own result after most
  // failures. The null pixel pointer is common to them all.
  static void expect_nothing_loaded(int16_t status) {
    EXPECT_EQ(background.load_status, status);
    EXPECT_TRUE(background.pixels.null());
  }
  // The cast wraps modulo 256: (319, 199) gives 319 + 597 = 916, stored as 148, and (5, 1) gives
  // 8.
  static uint8_t diagonal(int x, int y) { return static_cast<uint8_t>(x + 3 * y); }
};

TEST_F(BackgroundTest, LoadsAndFreesWithItsInvariant) {
  write_picture("FULL.GIF", 320, 200, diagonal);
  uint32_t free_before = hw::far_core_left();
  ASSERT_EQ(korval::load_background("FULL.GIF"), 0);
  EXPECT_EQ(background.load_status, 0);
  EXPECT_FALSE(background.pixels.null());
  EXPECT_EQ(background.width, 320);
  EXPECT_EQ(background.height, 200);
  EXPECT_EQ(hw::far_byte(background.pixels, 199 * 320 + 319), diagonal(319, 199));
  EXPECT_EQ(hw::far_byte(background.pixels, 1 * 320 + 5), diagonal(5, 1));
  // The palette is kept with 6 bits per component, as the DAC takes it, so the file's 8-bit values
  // lose their low two bits.
  EXPECT_EQ(background.palette[5], gif_writer::test_palette()[5] >> 2);
  EXPECT_LT(hw::far_core_left(), free_before);

  korval::free_background();
  EXPECT_EQ(background.width, -1);
  EXPECT_EQ(background.height, -1);
  expect_nothing_loaded(100);
  EXPECT_EQ(hw::far_core_left(), free_before);
  korval::free_background();  // nothing loaded: nothing happens
  expect_nothing_loaded(100);
}

TEST_F(BackgroundTest, SizeLimit) {
  struct {
    int w, h;
    // The first two cases are one past each limit. 40000 and 65535 would be negative as signed
    // 16-bit numbers, so a signed comparison would let them through.
    int16_t result;
  } cases[] = {{321, 200, 76}, {320, 201, 76}, {40000, 10, 76}, {10, 40000, 76}, {65535, 1, 76}};
  uint32_t free_before = hw::far_core_left();
  for (const auto& c : cases) {
    write_header_only("BIG.GIF", c.w, c.h);
    EXPECT_EQ(korval::load_background("BIG.GIF"), c.result) << c.w << " x " << c.h;
    expect_nothing_loaded(c.result);
    EXPECT_EQ(hw::far_core_left(), free_before);
    korval::free_background();  // after a failed load it does nothing
    // Freeing with nothing loaded keeps the failure's status; it does not go back to 100.
    expect_nothing_loaded(c.result);
  }
}

TEST_F(BackgroundTest, DecoderResultsAreKept) {
  write_file("TEXT.GIF", Bytes{'N', 'O', 'T', ' ', 'G', 'I', 'F'});
  Bytes bad_code_size = gif_writer::gif_picture(4, 4, Bytes(16, 0));
  // Byte 791 is the LZW minimum code size: 13 bytes of header and screen descriptor, 768 of
  // palette, 10 of image descriptor. GIF allows at most 8 there.
  bad_code_size[791] = 10;
  write_file("CODE.GIF", bad_code_size);
  struct {
    const char* name;
    int16_t result;
  } cases[] = {{"TEXT.GIF", 1}, {"CODE.GIF", 2}, {"MISSING.GIF", 99}};
  for (const auto& c : cases) {
    EXPECT_EQ(korval::load_background(c.name), c.result) << c.name;
    expect_nothing_loaded(c.result);
  }
}

TEST_F(BackgroundTest, NoMemoryForThePictureGives88AndKeepsTheStatus) {
  // 61,440 bytes are less than the 65,536-byte block a load takes whatever the picture's size, so
  // even 10 x 10 pixels fail.
  power_on(60 * 1024);
  write_picture("P.GIF", 10, 10, diagonal);
  EXPECT_EQ(korval::load_background("P.GIF"), 88);
  expect_nothing_loaded(100);
}

TEST_F(BackgroundTest, NoMemoryForTheTablesGives3) {
  power_on(65536 + 8192);  // the picture block fits, the three tables do not
  write_picture("P.GIF", 10, 10, diagonal);
  uint32_t free_before = hw::far_core_left();
  EXPECT_EQ(korval::load_background("P.GIF"), 3);
  expect_nothing_loaded(3);
  // The picture block was already allocated when the tables failed, so the load has to give it
  // back itself.
  EXPECT_EQ(hw::far_core_left(), free_before);
}

TEST_F(BackgroundTest, FailedReloadLeavesNoPicture) {
  write_picture("P.GIF", 160, 100, diagonal);
  uint32_t free_before = hw::far_core_left();
  ASSERT_EQ(korval::load_background("P.GIF"), 0);
  ASSERT_EQ(korval::load_background("P.GIF"), 0);  // the old block goes first
  // Exactly one block is held after two loads; a leaked first block would make the difference
  // 131,072.
  EXPECT_EQ(hw::far_core_left() + 65536, free_before);
  // The failed load has already dropped the earlier picture, so a caller cannot fall back on it.
  EXPECT_EQ(korval::load_background("MISSING.GIF"), 99);
  expect_nothing_loaded(99);
  EXPECT_EQ(hw::far_core_left(), free_before);
}

class LeastUsedColour : public BackgroundTest {
 protected:
  // Loads a 320 x 200 picture built from counts: colour c occurs count[c] times.
  void load_counts(const std::array<int, 256>& count) {
    Bytes pixels;
    for (int c = 0; c < 256; ++c) pixels.insert(pixels.end(), static_cast<size_t>(count[c]), static_cast<uint8_t>(c));
    ASSERT_EQ(pixels.size(), 64000u);
    write_file("C.GIF", gif_writer::gif_picture(320, 200, pixels));
    ASSERT_EQ(korval::load_background("C.GIF"), 0);
    // least_used_colour goes by this flag, not by load_status, so it must be set before the count
    // is used.
    korval::background_loaded = 1;
  }
  static std::array<int, 256> even_counts() {
    std::array<int, 256> count;
    // A test that changes one count must move the difference to another colour, or the 64,000
    // check in load_counts fails.
    count.fill(250);  // 256 x 250 = 64,000
    return count;
  }
};

TEST_F(LeastUsedColour, UnusedColoursTheHighestWins) {
  std::array<int, 256> count = even_counts();
  count[10] = 0;
  count[200] = 0;
  // Takes up the 2 x 250 pixels removed from colours 10 and 200, which now tie at zero.
  count[20] += 500;
  load_counts(count);
  EXPECT_EQ(korval::least_used_colour(), 200);
}

TEST_F(LeastUsedColour, EqualSmallestCountTheHighestWins) {
  std::array<int, 256> count = even_counts();
  count[3] = 100;
  count[7] = 100;
  count[100] += 300;
  load_counts(count);
  EXPECT_EQ(korval::least_used_colour(), 7);
}

TEST_F(LeastUsedColour, IndexZeroAndTwoFiftyFiveTakePart) {
  std::array<int, 256> count = even_counts();
  count[0] = 1;
  count[255] += 249;
  load_counts(count);
  EXPECT_EQ(korval::least_used_colour(), 0);
}

TEST_F(LeastUsedColour, WithoutPictureInUseBarColourStays) {
  std::array<int, 256> count = even_counts();
  count[9] = 0;
  count[8] += 250;
  load_counts(count);
  // Cleared after load_counts, which sets it. The picture stays loaded and colour 9 is unused, so
  // an answer of 42 can only come from the settings.
  korval::background_loaded = 0;
  korval::settings.bar_colour = 42;
  EXPECT_EQ(korval::least_used_colour(), 42);
}

TEST_F(BackgroundTest, ShippedPicturesLoadAndMatchData) {
  for (const char* name : {"PLASMA.GIF", "SUNSET.GIF"}) {
    Bytes built = read_host_file(std::filesystem::path(KORVAL_BUILD_DATA_DIR) / name);
    EXPECT_EQ(built, read_host_file(source_data_dir() / name)) << name << ": data/ is not the build's";
    write_file(name, built);
  }
  ASSERT_EQ(korval::load_background("PLASMA.GIF"), 0);
  EXPECT_EQ(background.width, 320);
  EXPECT_EQ(background.height, 200);
  korval::background_loaded = 1;
  EXPECT_GE(korval::least_used_colour(), 240);  // the entries the picture leaves free
  ASSERT_EQ(korval::load_background("SUNSET.GIF"), 0);
  EXPECT_EQ(background.width, 200);
  EXPECT_EQ(background.height, 120);
}

}  // namespace
}  // namespace pictures_test
