// The GIF decoder against giflib, on pictures our own encoder writes, and on
// hand-made code streams for the corners giflib does not share.
#include "background/gif.h"

#include <gif_lib.h>

#include <random>

#include "program/gif_writer.h"
#include "program/pictures_fixture.h"

namespace pictures_test {
namespace {

using gif_writer::LzwOptions;

struct Decoded {
  int16_t result = -1;
  int16_t width = 0, height = 0;
  Bytes pixels;
  Bytes palette = Bytes(768);
};

class GifTest : public PicturesTest {
 protected:
  // Decodes into a fresh far block whose bytes start as `fill`; returns
  // `block_size` bytes of it, so writes past the picture show.
  Decoded decode(const std::string& name, uint32_t block_size = 65534, uint8_t fill = 0xEE) {
    Decoded d;
    hw::FarPtr block = hw::far_alloc(block_size);
    for (uint32_t i = 0; i < block_size; ++i) hw::far_byte(block, static_cast<uint16_t>(i)) = fill;
    d.result = korval::gif_decode(name.c_str(), block, d.palette.data(), &d.width, &d.height);
    for (uint32_t i = 0; i < block_size; ++i) d.pixels.push_back(hw::far_byte(block, static_cast<uint16_t>(i)));
    hw::far_free(block);
    return d;
  }

  struct Reference {
    Bytes pixels;
    Bytes palette;
  };
  Reference giflib_decode(const std::string& name) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName((dir_ / name).c_str(), &error);
    EXPECT_NE(gif, nullptr);
    Reference ref;
    if (gif == nullptr) return ref;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    const SavedImage& image = gif->SavedImages[0];
    ref.pixels.assign(image.RasterBits, image.RasterBits + gif->SWidth * gif->SHeight);
    for (int i = 0; i < 256; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      ref.palette.insert(ref.palette.end(), {static_cast<uint8_t>(c.Red >> 2),
                                             static_cast<uint8_t>(c.Green >> 2),
                                             static_cast<uint8_t>(c.Blue >> 2)});
    }
    DGifCloseFile(gif, &error);
    return ref;
  }
};

enum class Pattern { random, runs, flat };

Bytes make_pixels(int count, int colours, Pattern pattern, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes p(static_cast<size_t>(count));
  uint8_t value = pattern == Pattern::flat ? static_cast<uint8_t>(colours - 1) : 0;
  for (int i = 0; i < count && pattern == Pattern::flat; ++i) p[i] = value;
  for (int i = 0; i < count && pattern != Pattern::flat; ++i) {
    // Runs give repeated strings and so the code that is not in the table yet.
    if (pattern == Pattern::random || rng() % 16 == 0) value = static_cast<uint8_t>(rng() % colours);
    p[i] = value;
  }
  return p;
}

struct Case {
  const char* name;
  int width, height;
  LzwOptions lzw;
  Pattern pattern;
  int sub_block;
};

const Case kCases[] = {
    {"m2_small", 13, 7, {.min_code_size = 2}, Pattern::random, 255},
    {"m3", 64, 40, {.min_code_size = 3}, Pattern::random, 255},
    {"m4_runs", 100, 60, {.min_code_size = 4}, Pattern::runs, 255},
    {"m5", 120, 90, {.min_code_size = 5}, Pattern::random, 17},
    {"m6", 160, 100, {.min_code_size = 6}, Pattern::random, 255},
    {"m7_runs", 200, 120, {.min_code_size = 7}, Pattern::runs, 255},
    {"m8_full_screen", 320, 200, {.min_code_size = 8}, Pattern::random, 255},
    {"m8_full_screen_runs", 320, 200, {.min_code_size = 8}, Pattern::runs, 254},
    {"many_clears", 150, 80, {.min_code_size = 8, .clear_every = 37}, Pattern::runs, 255},
    {"clears_in_a_row", 150, 80, {.min_code_size = 4, .clear_every = 50, .clears_in_a_row = 3},
     Pattern::random, 255},
    {"no_initial_clear_m8", 100, 50, {.min_code_size = 8, .initial_clear = false, .literals_first = 253},
     Pattern::random, 255},
    {"no_initial_clear_m3", 60, 30, {.min_code_size = 3, .initial_clear = false, .literals_first = 5},
     Pattern::random, 255},
    {"full_table_kept", 320, 200, {.min_code_size = 8, .keep_full_table = true}, Pattern::random, 255},
    {"full_table_kept_m2", 256, 160, {.min_code_size = 2, .keep_full_table = true}, Pattern::runs, 255},
    {"one_pixel", 1, 1, {.min_code_size = 2}, Pattern::random, 255},
    // Sub-blocks shorter than, as long as and just longer than the eight
    // bytes the bit reader takes at once.
    {"sub_blocks_of_1", 90, 70, {.min_code_size = 8}, Pattern::random, 1},
    {"sub_blocks_of_7", 90, 70, {.min_code_size = 5}, Pattern::runs, 7},
    {"sub_blocks_of_8", 90, 70, {.min_code_size = 8}, Pattern::random, 8},
    {"sub_blocks_of_9", 90, 70, {.min_code_size = 3}, Pattern::runs, 9},
    // One colour: long strings, nearly all of them the code not yet in the table.
    {"one_colour", 320, 200, {.min_code_size = 2}, Pattern::flat, 255},
};

class GifAgainstGiflib : public GifTest, public ::testing::WithParamInterface<Case> {};

TEST_P(GifAgainstGiflib, SamePixelsAndPalette) {
  const Case& c = GetParam();
  int colours = std::min(256, 1 << c.lzw.min_code_size);
  Bytes source = make_pixels(c.width * c.height, colours, c.pattern, 1234u + c.width);
  write_file("PIC.GIF", gif_writer::gif_file(c.width, c.height, gif_writer::test_palette(),
                                             c.lzw.min_code_size, gif_writer::lzw_encode(source, c.lzw),
                                             c.sub_block));
  Decoded d = decode("PIC.GIF");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  Reference ref = giflib_decode("PIC.GIF");
  Bytes picture(d.pixels.begin(), d.pixels.begin() + c.width * c.height);
  EXPECT_EQ(picture, ref.pixels);
  EXPECT_EQ(picture, source);
  EXPECT_EQ(d.palette, ref.palette);
  EXPECT_EQ(d.pixels[static_cast<size_t>(c.width * c.height)], 0xEE) << "wrote past the picture";
}

INSTANTIATE_TEST_SUITE_P(Pictures, GifAgainstGiflib, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// giflib refuses a minimum code size of 9; the pixels are known anyway.
TEST_F(GifTest, MinimumCodeSizeNine) {
  for (bool keep_full : {false, true}) {
    Bytes source = make_pixels(300 * 180, 256, Pattern::runs, 9);
    write_file("NINE.GIF", gif_writer::gif_picture(300, 180, source, gif_writer::test_palette(),
                                                   {.min_code_size = 9, .clear_every = keep_full ? 0 : 700,
                                                    .keep_full_table = keep_full}));
    Decoded d = decode("NINE.GIF");
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 300 * 180), source);
  }
}

TEST_F(GifTest, ResultCodes) {
  Bytes good = gif_writer::gif_picture(4, 4, Bytes(16, 1));
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  constexpr size_t kMinCodeSize = 791;
  struct {
    const char* what;
    Bytes file;
    int16_t result;
  } cases[] = {
      {"version not looked at", with(3, 'x'), 0},
      {"GIF87a", with(4, '7'), 0},
      {"not GIF", with(1, 'X'), 1},
      {"empty file", {}, 1},
      {"minimum code size 1", with(kMinCodeSize, 1), 2},
      {"minimum code size 10", with(kMinCodeSize, 10), 2},
  };
  for (const auto& c : cases) {
    write_file("X.GIF", c.file);
    EXPECT_EQ(decode("X.GIF").result, c.result) << c.what;
  }
  EXPECT_EQ(decode("MISSING.GIF").result, 99);
}

TEST_F(GifTest, NoMemoryForTablesGives3AndLeavesHeapAsFound) {
  write_file("X.GIF", gif_writer::gif_picture(4, 4, Bytes(16, 1)));
  hw::FarPtr block = hw::far_alloc(64);
  hw::FarPtr filler = hw::far_alloc(hw::far_core_left() - 8192);  // room for the stack only
  uint32_t before = hw::far_core_left();
  EXPECT_EQ(korval::gif_decode("X.GIF", block, nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(hw::far_core_left(), before);
  hw::far_free(filler);
  hw::far_free(block);
}

TEST_F(GifTest, SizeQueryReadsOnlyTheHeader) {
  Bytes file = gif_writer::gif_picture(300, 123, Bytes(300 * 123, 5));
  file[791] = 10;  // a minimum code size the decoding step would refuse
  file.resize(792);
  write_file("Q.GIF", file);
  uint32_t before = hw::far_core_left();
  int16_t w = 0, h = 0;
  Bytes palette(768);
  EXPECT_EQ(korval::gif_decode("Q.GIF", {}, palette.data(), &w, &h), 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 123);
  EXPECT_EQ(palette[3], gif_writer::test_palette()[3] >> 2);
  EXPECT_EQ(hw::far_core_left(), before);
}

// Hand-made streams, minimum code size 2: clear 4, end 5, first free 6.
struct StreamCase {
  const char* what;
  std::vector<std::pair<uint32_t, int>> codes;
  Bytes pixels;  // the first pixels of a 4 x 2 picture; the rest must be 0
  bool cut_after_data = false;
};

const StreamCase kStreams[] = {
    {"clears in a row, then the end code", {{4, 3}, {4, 3}, {4, 3}, {5, 3}}, {}},
    {"first code after a clear not in the table gives 0", {{4, 3}, {7, 3}, {1, 3}, {5, 3}}, {0, 1}},
    // Without a clear code the first code already makes entry 6 = (0, 1).
    {"no initial clear code", {{1, 3}, {6, 3}, {5, 4}}, {1, 0, 1}},
    {"code equal to next free", {{4, 3}, {2, 3}, {6, 3}, {5, 3}}, {2, 2, 2}},
    {"code above next free", {{4, 3}, {3, 3}, {7, 3}, {5, 3}}, {3, 3, 3}},
    // The file ends after the data: no terminator, no end code.
    {"data ends before the end code", {{4, 3}, {1, 3}, {2, 3}}, {1, 2}, true},
};

TEST_F(GifTest, HandMadeStreams) {
  for (const auto& s : kStreams) {
    Bytes file = gif_writer::gif_file(4, 2, gif_writer::test_palette(), 2, gif_writer::codes(s.codes));
    if (s.cut_after_data) file.resize(file.size() - 2);
    write_file("S.GIF", file);
    Decoded d = decode("S.GIF", 64, 0xEE);
    ASSERT_EQ(d.result, 0) << s.what;
    Bytes expected = s.pixels;
    expected.resize(8, 0);
    EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 8), expected) << s.what;
    EXPECT_EQ(d.pixels[8], 0xEE) << s.what;
  }
}

TEST_F(GifTest, FileEndingInsideTheDataEndsThePicture) {
  Bytes source = make_pixels(50 * 40, 256, Pattern::random, 7);
  Bytes file = gif_writer::gif_picture(50, 40, source);
  file.resize(file.size() / 2);
  write_file("CUT.GIF", file);
  Decoded d = decode("CUT.GIF");
  ASSERT_EQ(d.result, 0);
  size_t decoded = 0;
  while (decoded < source.size() && d.pixels[decoded] == source[decoded]) ++decoded;
  EXPECT_GT(decoded, 0u);
  for (size_t i = decoded; i < source.size(); ++i)
    if (d.pixels[i] != 0 && d.pixels[i] != source[i]) FAIL() << "pixel " << i << " neither decoded nor 0";
  EXPECT_EQ(d.pixels[source.size()], 0xEE);
}

// Code 7 comes while next free is 6. Taken literally, old code would become
// 7 and the entry made next (7) would name itself as prefix: a chain without
// end. The code counts as the entry just made (6) instead, so entry 7 is
// (6, 1) and every later string is made of 1s.
TEST_F(GifTest, CodeAboveNextFreeStandsForTheNewEntry) {
  write_file("LOOP.GIF", gif_writer::gif_file(100, 100, gif_writer::test_palette(), 2,
                                              gif_writer::codes({{4, 3}, {1, 3}, {7, 3}, {6, 3},
                                                                 {7, 4}, {7, 4}, {5, 4}})));
  Decoded d = decode("LOOP.GIF", 20000, 0xEE);
  ASSERT_EQ(d.result, 0);
  Bytes expected(10000, 0);
  std::fill(expected.begin(), expected.begin() + 1 + 2 + 2 + 3 + 3, 1);
  EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 10000), expected);
  EXPECT_EQ(d.pixels[10000], 0xEE);
}

// The longest strings a stream can make: after a clear, one pixel and then
// always the code about to be made (string plus its first byte), until the
// table is full, then its last entry over and over. The last strings are
// some 4,090 bytes deep, near the string stack's 4,097; the picture takes
// its first 64,000 pixels and nothing is written beyond them.
TEST_F(GifTest, LongestChainsFillTheTableAndStopAtThePicture) {
  std::vector<std::pair<uint32_t, int>> stream = {{4, 3}, {1, 3}};
  int size = 3;
  uint32_t limit = 8;
  for (uint32_t next = 6; next < 4096;) {
    stream.emplace_back(next, size);
    ++next;
    if (next >= limit && size < 12) {
      limit *= 2;
      ++size;
    }
  }
  for (int i = 0; i < 20; ++i) stream.emplace_back(4095, 12);
  stream.emplace_back(5, 12);
  write_file("DEEP.GIF", gif_writer::gif_file(320, 200, gif_writer::test_palette(), 2, gif_writer::codes(stream)));
  Decoded d = decode("DEEP.GIF", 65534, 0xEE);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 64000), Bytes(64000, 1));
  EXPECT_EQ(Bytes(d.pixels.begin() + 64000, d.pixels.end()), Bytes(65534 - 64000, 0xEE));
}

TEST_F(GifTest, MorePixelsThanThePictureStopAtItsEnd) {
  Bytes source = make_pixels(64 * 64, 256, Pattern::random, 3);
  Bytes file = gif_writer::gif_picture(64, 64, source);
  file[786] = 10;  // the descriptor now says 10 x 10
  file[788] = 10;
  file[789] = 0;
  write_file("BIG.GIF", file);
  Decoded d = decode("BIG.GIF", 4096, 0xEE);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 100), Bytes(source.begin(), source.begin() + 100));
  EXPECT_EQ(d.pixels[100], 0xEE);
}

// A sub-block of length 0 is no terminator: it yields the byte at the start
// of the block buffer, the first byte of the sub-block before it. The stream
// so gets that byte twice.
TEST_F(GifTest, EmptySubBlockRepeatsTheFirstByteOfThePreviousOne) {
  Bytes source = make_pixels(40 * 30, 16, Pattern::runs, 11);
  Bytes data = gif_writer::lzw_encode(source, {.min_code_size = 4});
  Bytes blocks = gif_writer::gif_file(40, 30, gif_writer::test_palette(), 4, {});
  blocks.resize(blocks.size() - 2);  // the terminator and the trailer
  blocks.insert(blocks.end(), {1, data[0], 0});
  for (size_t at = 1; at < data.size(); at += 255) {
    size_t n = std::min<size_t>(255, data.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
  }
  blocks.insert(blocks.end(), {0, 0x3B});
  Bytes doubled = data;
  doubled.insert(doubled.begin(), data[0]);
  write_file("ZERO.GIF", blocks);
  write_file("SAME.GIF", gif_writer::gif_file(40, 30, gif_writer::test_palette(), 4, doubled));
  Decoded with_empty = decode("ZERO.GIF");
  Decoded with_byte = decode("SAME.GIF");
  ASSERT_EQ(with_empty.result, 0);
  EXPECT_EQ(with_empty.pixels, with_byte.pixels);
  EXPECT_NE(Bytes(with_empty.pixels.begin(), with_empty.pixels.begin() + 1200), source);
}

// Minimum code size 9: roots 256 to 511 are pixels of their low byte, and
// entries start at 514.
TEST_F(GifTest, RootsAboveTwoFiftyFiveGiveTheirLowByte) {
  write_file("R.GIF", gif_writer::gif_file(8, 1, gif_writer::test_palette(), 9,
                                           gif_writer::codes({{512, 10}, {300, 10}, {7, 10}, {514, 10},
                                                              {516, 10}, {513, 10}})));
  Decoded d = decode("R.GIF", 64, 0xEE);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 9), (Bytes{44, 7, 44, 7, 44, 7, 44, 0, 0xEE}));
}

// A block whose picture runs over the end of its segment wraps to the
// segment's start, as a 16-bit offset does.
TEST_F(GifTest, PictureWrapsInsideItsSegment) {
  Bytes source = make_pixels(10 * 10, 256, Pattern::random, 5);
  write_file("W.GIF", gif_writer::gif_picture(10, 10, source));
  hw::FarPtr block = hw::far_alloc(65534);
  hw::FarPtr near_end{block.segment, 0xFFC0};
  ASSERT_EQ(korval::gif_decode("W.GIF", near_end, nullptr, nullptr, nullptr), 0);
  Bytes got;
  for (uint16_t i = 0; i < 100; ++i) got.push_back(hw::far_byte(near_end, i));
  EXPECT_EQ(got, source);
  EXPECT_EQ(hw::far_byte(block, 99 - 0x40), source[99]);
  hw::far_free(block);
}

}  // namespace
}  // namespace pictures_test
