#include "host/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {
namespace {

constexpr uint8_t kBlackY = 16, kBlackC = 128;  // studio-range black

int even_down(int n) { return n - (n & 1); }

// The screen pixel each of `count` plane pixels shows along one axis:
// plane pixel p lies at frame pixel p x sub, which shows screen pixel
// (that - at) x screen / extent inside the picture, none (-1) outside.
std::vector<int> axis(int count, int sub, int at, int extent, int screen) {
  std::vector<int> source(static_cast<size_t>(count));
  for (int p = 0; p < count; ++p) {
    long long f = static_cast<long long>(p) * sub - at;
    source[static_cast<size_t>(p)] = f < 0 || f >= extent ? -1 : static_cast<int>(f * screen / extent);
  }
  return source;
}

// A value repeated over a 64-bit word.
template <typename Pixel>
uint64_t splat(Pixel v) {
  if constexpr (sizeof(Pixel) == 1) return v * 0x0101010101010101ull;
  else return static_cast<uint64_t>(v) << 32 | v;
}

// One screen row's runs over the lines of N planes of one map (Cb and Cr
// go together), from the screen's pixels through each plane's colour
// table: each run is `Words` 64-bit stores of its value (0: `words`, for
// runs of any length), as many as the longest run takes, each word's
// overshoot covered by the runs after it. No store waits for the one
// before, since every run's place comes from the map, so a row costs
// little more than a store per screen pixel (3 bytes a run for 960 from
// 320 columns, 6 for 1920, 12 for 3840).
template <typename Pixel, size_t N, size_t Words>
void store_runs(const uint8_t* from, const std::array<const std::array<Pixel, 256>*, N>& tables, const int* starts,
                size_t count, size_t words, const std::array<uint8_t*, N>& lines) {
  if constexpr (Words != 0) words = Words;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(starts[i]) * sizeof(Pixel);
    for (size_t p = 0; p < N; ++p) {
      const uint64_t word = splat((*tables[p])[from[i]]);
      for (size_t k = 0; k < words; ++k) std::memcpy(lines[p] + at + sizeof word * k, &word, sizeof word);
    }
  }
}

}  // namespace

Area place_picture(int width, int height, Fit fit) {
  if (fit == Fit::stretch) return {0, 0, width, height};
  // The nearest even number to num / den.
  auto even_near = [](long long num, long long den) { return static_cast<int>((num + den) / (2 * den) * 2); };
  const long long w3 = 3LL * width, h4 = 4LL * height;
  int w = width, h = height;
  if (fit == Fit::fit) {  // as large as the frame holds
    if (w3 <= h4) h = std::min(even_near(w3, 4), height);
    else w = std::min(even_near(h4, 3), width);
  } else {  // as small as covers the frame
    if (w3 >= h4) h = std::max(even_near(w3, 4), height);
    else w = std::max(even_near(h4, 3), width);
  }
  return {even_down((width - w) / 2), even_down((height - h) / 2), w, h};
}

PictureScaler::PictureScaler(int width, int height, Fit fit)
    : width_(width), height_(height), area_(place_picture(width, height, fit)) {}

const PictureScaler::Map& PictureScaler::map_for(const hw::vga::Picture& screen, int plane) {
  Map& m = maps_[static_cast<size_t>(plane)];
  if (m.screen_width == screen.width && m.screen_height == screen.height) return m;
  const int sub = plane == 0 ? 1 : 2;
  const int w = plane == 0 ? width_ : width_ / 2, h = plane == 0 ? height_ : height_ / 2;
  m = Map{};
  m.screen_width = screen.width;
  m.screen_height = screen.height;
  std::vector<int> columns = axis(w, sub, area_.x, area_.w, screen.width);
  m.rows = axis(h, sub, area_.y, area_.h, screen.height);
  auto first = std::find_if(columns.begin(), columns.end(), [](int c) { return c >= 0; });
  auto last = std::find_if(first, columns.end(), [](int c) { return c < 0; });
  m.left = static_cast<int>(first - columns.begin());
  m.right = static_cast<int>(columns.end() - last);
  if (first != last) {
    m.first_column = *first;
    m.runs.assign(static_cast<size_t>(*(last - 1) - *first + 1), 0);
    for (auto c = first; c != last; ++c) ++m.runs[static_cast<size_t>(*c - *first)];
    m.starts.resize(m.runs.size());
    int at = m.left;
    for (size_t i = 0; i < m.runs.size(); ++i) {
      m.starts[i] = at;
      at += m.runs[i];
      m.widest = std::max(m.widest, m.runs[i]);
    }
  }
  return m;
}

// Plane rows that show the same screen row as the row above are copies of
// it; only the others are expanded from the screen, straight into the
// plane. The runs whose last word would reach past the picture's right
// edge are written pixel by pixel, so nothing beyond a line's pixels is
// touched, whatever the stride.
template <typename Pixel, size_t N>
void PictureScaler::scale_planes(const hw::vga::Picture& screen, int plane, Pixel black,
                                 const std::array<Target<Pixel>, N>& targets) {
  const int w = plane == 0 ? width_ : width_ / 2;
  const size_t line_bytes = static_cast<size_t>(w) * sizeof(Pixel);
  const bool signal = screen.width > 0 && screen.height > 0;
  const Map* m = signal ? &map_for(screen, plane) : nullptr;
  const size_t words = m ? (static_cast<size_t>(m->widest) * sizeof(Pixel) + 7) / 8 : 0;
  size_t whole = m ? m->runs.size() : 0;  // the runs stored in whole words
  const size_t picture_end = static_cast<size_t>(w - (m ? m->right : 0)) * sizeof(Pixel);
  while (whole > 0 && static_cast<size_t>(m->starts[whole - 1]) * sizeof(Pixel) + words * 8 > picture_end) --whole;
  const int rows = plane == 0 ? height_ : height_ / 2;
  int previous = -2;
  std::array<const std::array<Pixel, 256>*, N> tables{};
  for (size_t p = 0; p < N; ++p) tables[p] = targets[p].table;
  for (int y = 0; y < rows; ++y) {
    std::array<uint8_t*, N> lines{};
    for (size_t p = 0; p < N; ++p) lines[p] = targets[p].out + static_cast<ptrdiff_t>(y) * targets[p].stride;
    int row = m ? m->rows[static_cast<size_t>(y)] : -1;
    if (row == previous) {
      for (size_t p = 0; p < N; ++p) std::memcpy(lines[p], lines[p] - targets[p].stride, line_bytes);
      continue;
    }
    previous = row;
    if (row < 0) {
      for (uint8_t* line : lines) std::fill_n(reinterpret_cast<Pixel*>(line), w, black);
      continue;
    }
    const uint8_t* from =
        &screen.index[static_cast<size_t>(row) * static_cast<size_t>(screen.width) + static_cast<size_t>(m->first_column)];
    for (uint8_t* line : lines) std::fill_n(reinterpret_cast<Pixel*>(line), m->left, black);
    switch (words) {
      case 1: store_runs<Pixel, N, 1>(from, tables, m->starts.data(), whole, words, lines); break;
      case 2: store_runs<Pixel, N, 2>(from, tables, m->starts.data(), whole, words, lines); break;
      default: store_runs<Pixel, N, 0>(from, tables, m->starts.data(), whole, words, lines); break;
    }
    for (size_t p = 0; p < N; ++p) {
      auto* pixels = reinterpret_cast<Pixel*>(lines[p]);
      for (size_t i = whole; i < m->runs.size(); ++i)
        std::fill_n(pixels + m->starts[i], m->runs[i], (*tables[p])[from[i]]);
      std::fill_n(pixels + (w - m->right), m->right, black);
    }
  }
}

void PictureScaler::to_xrgb(const hw::vga::Picture& screen, uint8_t* plane, ptrdiff_t stride) {
  std::array<uint32_t, 256> rgb{};
  for (size_t i = 0; i < 256; ++i)
    rgb[i] = uint32_t{screen.palette[i * 3]} << 16 | uint32_t{screen.palette[i * 3 + 1]} << 8 |
             screen.palette[i * 3 + 2];
  scale_planes<uint32_t, 1>(screen, 0, 0, {{{&rgb, plane, stride}}});
}

void PictureScaler::to_yuv420(const hw::vga::Picture& screen, uint8_t* const planes[3], const int strides[3]) {
  std::array<uint8_t, 256> y{}, cb{}, cr{};
  for (size_t i = 0; i < 256; ++i) {
    double r = screen.palette[i * 3], g = screen.palette[i * 3 + 1], b = screen.palette[i * 3 + 2];
    y[i] = static_cast<uint8_t>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    cb[i] = static_cast<uint8_t>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
    cr[i] = static_cast<uint8_t>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
  }
  scale_planes<uint8_t, 1>(screen, 0, kBlackY, {{{&y, planes[0], strides[0]}}});
  scale_planes<uint8_t, 2>(screen, 1, kBlackC, {{{&cb, planes[1], strides[1]}, {&cr, planes[2], strides[2]}}});
}

std::vector<uint8_t> PictureScaler::to_rgb(const hw::vga::Picture& screen) {
  std::vector<uint8_t> xrgb(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  to_xrgb(screen, xrgb.data(), static_cast<ptrdiff_t>(width_) * 4);
  std::vector<uint8_t> rgb(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
  for (size_t i = 0, n = xrgb.size() / 4; i < n; ++i) {
    uint32_t p;
    std::memcpy(&p, &xrgb[i * 4], 4);
    rgb[i * 3] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  return rgb;
}

}  // namespace host
