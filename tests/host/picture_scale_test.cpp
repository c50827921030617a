// The 4:3 picture placed in frames of other shapes, and the scaler's word
// stores against the plain nearest-neighbour rule at every kind of repeat.
#include "host/picture_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using host::Area;
using host::Fit;
using host::PictureScaler;

TEST(PicturePlace, FitStretchAndFillInFramesOfEveryShape) {
  struct Case {
    const char* name;
    int width, height;
    Fit fit;
    Area area;
  };
  const Case cases[] = {
      {"fit_1080p", 1920, 1080, Fit::fit, {240, 0, 1440, 1080}},
      {"fit_720p", 1280, 720, Fit::fit, {160, 0, 960, 720}},
      {"fit_2160p", 3840, 2160, Fit::fit, {480, 0, 2880, 2160}},
      {"fit_4_3", 960, 720, Fit::fit, {0, 0, 960, 720}},
      {"fit_tall", 720, 960, Fit::fit, {0, 210, 720, 540}},
      {"fit_odd_bars_made_even", 1000, 720, Fit::fit, {20, 0, 960, 720}},
      {"fit_uneven_height", 1366, 768, Fit::fit, {170, 0, 1024, 768}},
      {"stretch_1080p", 1920, 1080, Fit::stretch, {0, 0, 1920, 1080}},
      {"fill_1080p", 1920, 1080, Fit::fill, {0, -180, 1920, 1440}},
      {"fill_tall", 720, 960, Fit::fill, {-280, 0, 1280, 960}},
      {"fill_4_3", 640, 480, Fit::fill, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::place_picture(c.width, c.height, c.fit), c.area) << c.name;
}

// A screen whose every pixel differs from its neighbours, with a palette
// of distinct colours.
hw::vga::Picture pattern(int width, int height) {
  hw::vga::Picture p;
  p.width = width;
  p.height = height;
  p.graphics = true;
  p.index.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.index[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 7 + y * 13);
  for (int i = 0; i < 256; ++i) {
    p.palette[i * 3] = static_cast<uint8_t>(i);
    p.palette[i * 3 + 1] = static_cast<uint8_t>(255 - i);
    p.palette[i * 3 + 2] = static_cast<uint8_t>(i * 3);
  }
  return p;
}

// The rule itself, pixel by pixel: frame pixel (x, y) shows screen pixel
// ((x - ax) * w / aw, (y - ay) * h / ah) inside the picture's area, black
// outside.
int source_of(int f, int at, int extent, int screen) {
  int d = f - at;
  return d < 0 || d >= extent ? -1 : static_cast<int>(static_cast<long long>(d) * screen / extent);
}

struct Size {
  const char* name;
  int width, height;
  Fit fit;
};
// Whole repeats of 320 columns (1 to 12 times), halves, a shrink, bars
// and cut edges.
const Size kSizes[] = {
    {"w320", 320, 240, Fit::stretch},  {"w640", 640, 480, Fit::fit},     {"w960", 960, 720, Fit::fit},
    {"w1280", 1280, 960, Fit::fit},    {"w1920", 1920, 1440, Fit::fit},  {"w2880", 2880, 2160, Fit::fit},
    {"w3840", 3840, 2880, Fit::fit},   {"w1080p", 1920, 1080, Fit::fit}, {"w1080p_fill", 1920, 1080, Fit::fill},
    {"w1080p_stretch", 1920, 1080, Fit::stretch}, {"w160", 160, 120, Fit::fit}, {"w1000", 1000, 720, Fit::fit},
};

TEST(PictureScaler, XrgbIsTheNearestScreenPixelAtEverySize) {
  for (const hw::vga::Picture& screen : {pattern(320, 400), pattern(640, 400)}) {
    for (const Size& s : kSizes) {
      PictureScaler scaler(s.width, s.height, s.fit);
      Area a = host::place_picture(s.width, s.height, s.fit);
      const ptrdiff_t stride = s.width * 4 + 64;  // rows with room after them, which stays untouched
      std::vector<uint8_t> plane(static_cast<size_t>(stride) * s.height, 0xEE);
      scaler.to_xrgb(screen, plane.data(), stride);
      int wrong = 0;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          int sx = source_of(x, a.x, a.w, screen.width), sy = source_of(y, a.y, a.h, screen.height);
          uint32_t want = 0;
          if (sx >= 0 && sy >= 0) {
            const uint8_t* c = &screen.palette[screen.index[static_cast<size_t>(sy) * screen.width + sx] * 3];
            want = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
          }
          uint32_t got;
          std::memcpy(&got, &plane[static_cast<size_t>(y) * stride + x * 4], 4);
          wrong += got != want;
        }
        wrong += plane[static_cast<size_t>(y) * stride + s.width * 4] != 0xEE;
      }
      EXPECT_EQ(wrong, 0) << s.name << " from " << screen.width;
    }
  }
}

TEST(PictureScaler, YuvPlanesTakeTheTopLeftPixelOfEachTwoByTwo) {
  const hw::vga::Picture screen = pattern(320, 400);
  auto y_of = [](const uint8_t* c) { return std::lround(16 + (65.481 * c[0] + 128.553 * c[1] + 24.966 * c[2]) / 255); };
  auto cb_of = [](const uint8_t* c) { return std::lround(128 + (-37.797 * c[0] - 74.203 * c[1] + 112.0 * c[2]) / 255); };
  for (const Size& s : kSizes) {
    PictureScaler scaler(s.width, s.height, s.fit);
    Area a = host::place_picture(s.width, s.height, s.fit);
    const int strides[3] = {s.width + 32, s.width / 2 + 32, s.width / 2 + 32};
    std::vector<uint8_t> y(static_cast<size_t>(strides[0]) * s.height), cb(static_cast<size_t>(strides[1]) * s.height / 2),
        cr(cb.size());
    uint8_t* const planes[3] = {y.data(), cb.data(), cr.data()};
    scaler.to_yuv420(screen, planes, strides);
    int wrong = 0;
    for (int py = 0; py < s.height; ++py)
      for (int px = 0; px < s.width; ++px) {
        int sx = source_of(px, a.x, a.w, 320), sy = source_of(py, a.y, a.h, 400);
        long want = sx < 0 || sy < 0 ? 16 : y_of(&screen.palette[screen.index[static_cast<size_t>(sy) * 320 + sx] * 3]);
        wrong += y[static_cast<size_t>(py) * strides[0] + px] != want;
        if (px % 2 || py % 2) continue;
        want = sx < 0 || sy < 0 ? 128 : cb_of(&screen.palette[screen.index[static_cast<size_t>(sy) * 320 + sx] * 3]);
        wrong += cb[static_cast<size_t>(py / 2) * strides[1] + px / 2] != want;
      }
    EXPECT_EQ(wrong, 0) << s.name;
  }
}

// Bands on worker threads write the very bytes of one thread, whatever the
// count: a band's first row is expanded, not copied from a row another
// band writes, and nothing past a line's pixels is touched. Screens of
// new sizes and no signal come in turn, so the bands see maps rebuilt.
TEST(PictureScaler, BandsOnSeveralThreadsWriteTheBytesOfOne) {
  const hw::vga::Picture screens[] = {pattern(320, 400), pattern(640, 480), hw::vga::Picture{}, pattern(320, 200)};
  for (const Size& s : kSizes) {
    PictureScaler alone(s.width, s.height, s.fit);
    for (int threads : {2, 3, 4}) {
      PictureScaler banded(s.width, s.height, s.fit, threads);
      const int strides[3] = {s.width + 32, s.width / 2 + 32, s.width / 2 + 32};
      const size_t luma = static_cast<size_t>(strides[0]) * s.height, chroma = static_cast<size_t>(strides[1]) * s.height / 2;
      const ptrdiff_t stride = s.width * 4 + 64;
      for (const hw::vga::Picture& screen : screens) {
        std::vector<uint8_t> want(luma + 2 * chroma, 0xEE), got(want.size(), 0xEE);
        uint8_t* const want_planes[3] = {want.data(), want.data() + luma, want.data() + luma + chroma};
        uint8_t* const got_planes[3] = {got.data(), got.data() + luma, got.data() + luma + chroma};
        alone.to_yuv420(screen, want_planes, strides);
        banded.to_yuv420(screen, got_planes, strides);
        EXPECT_EQ(got, want) << s.name << " yuv on " << threads << " from " << screen.width;
        std::vector<uint8_t> want_rgb(static_cast<size_t>(stride) * s.height, 0xEE), got_rgb(want_rgb.size(), 0xEE);
        alone.to_xrgb(screen, want_rgb.data(), stride);
        banded.to_xrgb(screen, got_rgb.data(), stride);
        EXPECT_EQ(got_rgb, want_rgb) << s.name << " xrgb on " << threads << " from " << screen.width;
      }
    }
  }
}

// Planes that hold the picture of one screen, brought up to date with the
// next one by writing only what changed, are the bytes of that screen
// written afresh: rows changed here and there (the first and the last
// among them), a new palette, a new size, no signal and back.
TEST(PictureScaler, PlanesHeldBeforeAreTheNextScreenWrittenAfresh) {
  const hw::vga::Picture a = pattern(320, 400);
  hw::vga::Picture rows = a;
  for (int r : {0, 1, 7, 200, 399}) rows.index[static_cast<size_t>(r) * 320 + 5] ^= 0x55;
  hw::vga::Picture palette = a;
  palette.palette[3 * a.index[0] + 1] ^= 0x01;
  struct Case {
    const char* name;
    hw::vga::Picture held, next;
  };
  const Case cases[] = {
      {"rows", a, rows},
      {"the same", a, a},
      {"palette", a, palette},
      {"size", a, pattern(640, 400)},
      {"no signal", a, hw::vga::Picture{}},
      {"signal again", hw::vga::Picture{}, a},
  };
  for (const Size& s : {kSizes[2], kSizes[6], kSizes[8], kSizes[10]}) {
    for (int threads : {1, 3}) {
      PictureScaler scaler(s.width, s.height, s.fit, threads);
      const int strides[3] = {s.width + 32, s.width / 2 + 32, s.width / 2 + 32};
      const size_t luma = static_cast<size_t>(strides[0]) * s.height, chroma = static_cast<size_t>(strides[1]) * s.height / 2;
      const ptrdiff_t stride = s.width * 4 + 64;
      for (const Case& c : cases) {
        std::vector<uint8_t> want(luma + 2 * chroma, 0xEE), got(want.size(), 0xEE);
        uint8_t* const want_planes[3] = {want.data(), want.data() + luma, want.data() + luma + chroma};
        uint8_t* const got_planes[3] = {got.data(), got.data() + luma, got.data() + luma + chroma};
        scaler.to_yuv420(c.next, want_planes, strides);
        scaler.to_yuv420(c.held, got_planes, strides);
        scaler.to_yuv420(c.next, got_planes, strides, &c.held);
        EXPECT_EQ(got, want) << s.name << " yuv on " << threads << ": " << c.name;
        std::vector<uint8_t> want_rgb(static_cast<size_t>(stride) * s.height, 0xEE), got_rgb(want_rgb.size(), 0xEE);
        scaler.to_xrgb(c.next, want_rgb.data(), stride);
        scaler.to_xrgb(c.held, got_rgb.data(), stride);
        scaler.to_xrgb(c.next, got_rgb.data(), stride, &c.held);
        EXPECT_EQ(got_rgb, want_rgb) << s.name << " xrgb on " << threads << ": " << c.name;
      }
    }
  }
}

// No signal (a blanked or absent picture) is a black frame, however the
// plane held something before.
TEST(PictureScaler, NoSignalIsBlack) {
  PictureScaler scaler(64, 48, Fit::fit);
  std::vector<uint8_t> y(64 * 48, 99), c(32 * 24, 99), d(32 * 24, 99);
  uint8_t* const planes[3] = {y.data(), c.data(), d.data()};
  const int strides[3] = {64, 32, 32};
  scaler.to_yuv420(pattern(320, 400), planes, strides);
  scaler.to_yuv420(hw::vga::Picture{}, planes, strides);
  EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](uint8_t v) { return v == 16; }));
  EXPECT_TRUE(std::all_of(c.begin(), c.end(), [](uint8_t v) { return v == 128; }));
  EXPECT_EQ(scaler.to_rgb(hw::vga::Picture{}), std::vector<uint8_t>(64 * 48 * 3, 0));
}

}  // namespace
