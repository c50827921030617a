#include "host/window_scale.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(WindowScale, LetterboxIsCentredAndFourByThree) {
  struct Case {
    int width, height;
    Area area;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},    // exactly 4:3
      {1280, 720, {160, 0, 960, 720}},  // wide: bars left and right
      {800, 1000, {0, 200, 800, 600}},  // tall: bars above and below
      {1000, 700, {33, 0, 933, 700}},   // rounded down; the odd pixel of the bars goes right
  };
  for (const Case& c : cases)
    EXPECT_EQ(letterbox(c.width, c.height), c.area) << c.width << "x" << c.height;
}

// Every window pixel shows exactly one picture pixel, the one the nearest
// map names, so a band of changed picture rows redraws exactly the window
// rows that show them: no row left stale, none drawn twice.
TEST(WindowScale, SpansOfThePictureTileTheWindowAsTheMapSays) {
  struct Case {
    int source, shown;
  } cases[] = {{400, 720}, {320, 960}, {640, 960}, {400, 400}, {400, 240}, {320, 1279}, {400, 1}};
  for (const Case& c : cases) {
    std::vector<int> map = nearest_map(c.source, c.shown);
    ASSERT_EQ(static_cast<int>(map.size()), c.shown);
    int next = 0;
    for (int s = 0; s < c.source; ++s) {
      Span span = shown_span(s, s + 1, c.source, c.shown);
      EXPECT_EQ(span.first, next) << c.source << " -> " << c.shown << " row " << s;
      for (int d = span.first; d < span.end; ++d) EXPECT_EQ(map[d], s) << d;
      next = span.end;
    }
    EXPECT_EQ(next, c.shown) << c.source << " -> " << c.shown;
    Span band = shown_span(c.source / 4, c.source / 2, c.source, c.shown);
    EXPECT_EQ(band.first, shown_span(c.source / 4, c.source / 4 + 1, c.source, c.shown).first);
    EXPECT_EQ(band.end, shown_span(c.source / 2 - 1, c.source / 2, c.source, c.shown).end);
  }
}

// A small picture: 8 x 6, row y in colour y, entry y red y.
hw::vga::Picture rows_in_colours() {
  hw::vga::Picture p;
  p.width = 8;
  p.height = 6;
  for (int y = 0; y < p.height; ++y) p.index.insert(p.index.end(), 8, static_cast<uint8_t>(y));
  for (int i = 0; i < 256; ++i) p.palette[i * 3] = static_cast<uint8_t>(i);
  return p;
}

TEST(WindowScale, ChangedRowsAreTheOnesThatLookDifferent) {
  struct Case {
    const char* what;
    void (*change)(hw::vga::Picture&);
    Span rows;
  } cases[] = {
      {"nothing", [](hw::vga::Picture&) {}, {6, 6}},
      {"one pixel", [](hw::vga::Picture& p) { p.index[2 * 8 + 7] = 9; }, {2, 3}},
      {"the first and the last row", [](hw::vga::Picture& p) { p.index[0] = 9; p.index[47] = 9; }, {0, 6}},
      {"an entry two rows use",
       [](hw::vga::Picture& p) {
         p.index[1 * 8 + 3] = 4;
         p.palette[4 * 3 + 2] = 63;
       },
       {1, 5}},
      {"an entry no row uses", [](hw::vga::Picture& p) { p.palette[200 * 3 + 1] = 1; }, {6, 6}},
  };
  for (const Case& c : cases) {
    hw::vga::Picture before = rows_in_colours(), now = before;
    c.change(now);
    Span rows = changed_rows(now, before, {0, now.height});
    if (c.rows.first == c.rows.end) {
      EXPECT_EQ(rows.first, rows.end) << c.what;
    } else {
      EXPECT_EQ(rows.first, c.rows.first) << c.what;
      EXPECT_EQ(rows.end, c.rows.end) << c.what;
    }
  }
}

}  // namespace
}  // namespace host
