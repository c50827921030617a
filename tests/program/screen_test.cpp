// The drawing primitives, read back from the VGA model's planes and DAC.
#include "views_fixture.h"

#include <cstdlib>

#include "hw/bios.h"
#include "hw/clock.h"
#include "hw/cpu.h"

namespace views_test {
namespace {

using korval::put_pixel;
using Points = std::vector<std::pair<int, int>>;

class ScreenTest : public ViewsTest {};

struct Address {
  int16_t x, y;
  int plane;
  uint16_t offset;
};

// Column 320 is column 0 of the next line; negative x is its 16-bit
// pattern; lines outside 0..399 land in the memory that is never shown.
TEST_F(ScreenTest, PutPixelFollowsTheAddressRuleWithItsWrap) {
  const Address cases[] = {
      {0, 0, 0, 0},          {5, 3, 1, 241},          {319, 399, 3, 31999},
      {320, 10, 0, 880},     {-94, 10, 2, 800 + 16360}, {0, -1, 0, 65456},
      {3, -54, 3, 61216},    {0, 400, 0, 32000},      {100, 820, 0, (65600 + 25) & 0xFFFF},
  };
  for (const Address& a : cases) {
    korval::clear_screen(0);
    put_pixel(a.x, a.y, 0x5A);
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(hw::vga::plane(p, a.offset), p == a.plane ? 0x5A : 0) << a.x << "," << a.y << " plane " << p;
  }
}

// One port access on the bus, traced as its two bytes, and one store: the
// same machine time and the same pixel whether the trace is on or not.
TEST_F(ScreenTest, PutPixelIsOneMapMaskWordAndOneStoreTracedOrNot) {
  for (bool trace : {false, true}) {
    power_on(trace);
    korval::clear_screen(0);
    host.lines.clear();
    hw::Nanos before = hw::clock::now();
    put_pixel(6, 3, 0x5A);
    put_pixel(7, 3, 0x3C);
    EXPECT_EQ(hw::clock::now() - before, 2 * hw::clock::kPortAccessNs);
    EXPECT_EQ(pixel(6, 3), 0x5A);
    EXPECT_EQ(pixel(7, 3), 0x3C);
    Planes all = planes();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](uint8_t b) { return b != 0; }), 2);
    if (!trace) {
      EXPECT_TRUE(host.lines.empty());
      continue;
    }
    auto at = [&](hw::Nanos t) { return std::to_string(t / 1000) + " "; };
    std::vector<std::string> expected = {
        at(before + 100) + "out 03c4 02", at(before + 100) + "out 03c5 04",
        at(before + 200) + "out 03c4 02", at(before + 200) + "out 03c5 08",
    };
    EXPECT_EQ(host.lines, expected);
  }
}

TEST_F(ScreenTest, PutPixelLeavesTheInterruptFlagAsItFoundIt) {
  put_pixel(1, 1, 3);
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  hw::cli();
  put_pixel(1, 1, 3);
  korval::set_dac_entry(3, 1, 2, 3);
  EXPECT_FALSE(hw::cpu::interrupts_enabled());
  hw::sti();
}

// A timer interrupt whose handler draws and writes the palette, as on_tick
// does, arrives every 4 us while the main flow plots and writes entries:
// each main-flow pixel lands in its own plane and each entry gets its own
// three bytes.
int g_handler_runs = 0;
void drawing_tick() {
  ++g_handler_runs;
  put_pixel(319, 399, 0x77);
  korval::set_dac_entry(250, 1, 2, 3);
  hw::outb(0x20, 0x20);
}

TEST_F(ScreenTest, HandlerDrawingBetweenTheStepsCannotMisplaceAPixelOrAnEntry) {
  hw::cpu::set_vector(8, drawing_tick);
  hw::outb(0x43, 0x36);
  hw::outb(0x40, 5);
  hw::outb(0x40, 0);
  hw::clock::delay(60'000'000);  // the BIOS's period ends first
  g_handler_runs = 0;

  auto colour_of = [](int x, int y) { return static_cast<uint8_t>(1 + (x & 3) + 4 * (y & 7)); };
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 320; ++x) put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour_of(x, y));
  int misplaced = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 320; ++x) misplaced += pixel(x, y) != colour_of(x, y);
  EXPECT_EQ(misplaced, 0);

  for (int pass = 0; pass < 20; ++pass)
    for (int i = 0; i < 200; ++i)
      korval::set_dac_entry(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63), static_cast<uint8_t>(pass),
                            static_cast<uint8_t>(63 - (i & 63)));
  int wrong_entries = 0;
  for (int i = 0; i < 200; ++i)
    wrong_entries += hw::vga::dac(i, 0) != (i & 63) || hw::vga::dac(i, 1) != 19 || hw::vga::dac(i, 2) != 63 - (i & 63);
  EXPECT_EQ(wrong_entries, 0);

  // The picture's palette: one index write and 768 bytes.
  load_picture(16, 16);
  int picture_wrong = 0;
  for (int pass = 0; pass < 20; ++pass) {
    korval::draw_background();
    for (int i = 0; i < 250; ++i)
      for (int c = 0; c < 3; ++c) picture_wrong += hw::vga::dac(i, c) != (3 * i + c) / 12;
  }
  EXPECT_EQ(picture_wrong, 0);

  EXPECT_GT(g_handler_runs, 500) << "the timer interrupted the main flow";
  EXPECT_EQ(pixel(319, 399), 0x77);
}

Points walked(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  Points points;
  korval::walk_line(x1, y1, x2, y2, [&](int16_t x, int16_t y) { points.emplace_back(x, y); });
  return points;
}

struct LineCase {
  int16_t x1, y1, x2, y2;
  Points points;
};

// The examples of the line rules and one line per octant: x is the major
// axis unless dy > dx, and the line ends exactly on its second point.
const LineCase kLines[] = {
    {5, 5, 5, 5, {{5, 5}}},
    {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
    {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
    {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
    {0, 0, -3, 1, {{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}}},
    {0, 0, -1, 3, {{0, 0}, {0, 1}, {-1, 2}, {-1, 3}}},
    {0, 0, -3, -1, {{0, 0}, {-1, 0}, {-2, -1}, {-3, -1}}},
    {0, 0, -1, -3, {{0, 0}, {0, -1}, {-1, -2}, {-1, -3}}},
    {0, 0, 3, -1, {{0, 0}, {1, 0}, {2, -1}, {3, -1}}},
    {0, 0, 1, -3, {{0, 0}, {0, -1}, {1, -2}, {1, -3}}},
    {0, 0, -4, 0, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}}},
};

TEST_F(ScreenTest, LinesWalkTheirPointsInOrder) {
  for (const LineCase& c : kLines)
    EXPECT_EQ(walked(c.x1, c.y1, c.x2, c.y2), c.points) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
}

// Bresenham as the rules state it, one error test per point, for the
// shapes walk_line takes short cuts on (columns, steep lines one column
// across) and the ones it does not.
Points bresenham(int x1, int y1, int x2, int y2) {
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
  bool y_major = dy > dx;
  int major = y_major ? dy : dx, minor = y_major ? dx : dy;
  int x = x1, y = y1, err = 2 * minor - major;
  Points points;
  for (int n = 0; n < major; ++n) {
    points.emplace_back(x, y);
    while (err >= 0) {
      if (y_major) x += sx; else y += sy;
      err -= 2 * major;
    }
    if (y_major) y += sy; else x += sx;
    err += 2 * minor;
  }
  points.emplace_back(x2, y2);
  return points;
}

TEST_F(ScreenTest, LinesOfEveryShapeWalkAsBresenham) {
  for (int dx = -9; dx <= 9; ++dx)
    for (int dy = -13; dy <= 13; ++dy)
      EXPECT_EQ(walked(3, 4, static_cast<int16_t>(3 + dx), static_cast<int16_t>(4 + dy)), bresenham(3, 4, 3 + dx, 4 + dy))
          << "3,4 to " << 3 + dx << "," << 4 + dy;
}

TEST_F(ScreenTest, DrawLinePlotsExactlyItsPoints) {
  for (const LineCase& c : kLines) {
    korval::clear_screen(0);
    constexpr int16_t kOrigin = 20;
    korval::draw_line(static_cast<int16_t>(c.x1 + kOrigin), static_cast<int16_t>(c.y1 + kOrigin),
                      static_cast<int16_t>(c.x2 + kOrigin), static_cast<int16_t>(c.y2 + kOrigin), 9);
    Points expected;
    for (auto [x, y] : c.points) expected.emplace_back(x + kOrigin, y + kOrigin);
    std::sort(expected.begin(), expected.end(),
              [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(pixels_not(0), expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST_F(ScreenTest, BoxesAndFramesTakeTheirCornersInAnyOrder) {
  korval::fill_box(5, 5, 3, 3, 4);
  Points box = pixels_not(0);
  korval::clear_screen(0);
  korval::fill_box(3, 3, 5, 5, 4);
  EXPECT_EQ(pixels_not(0), box);
  EXPECT_EQ(box.size(), 9u);
  EXPECT_EQ(box.front(), std::pair(3, 3));
  EXPECT_EQ(box.back(), std::pair(5, 5));

  korval::clear_screen(0);
  korval::draw_frame(8, 6, 2, 2, 4);
  Points frame = pixels_not(0);
  EXPECT_EQ(frame.size(), 2u * 7 + 2u * 3);
  for (auto [x, y] : frame) EXPECT_TRUE(x == 2 || x == 8 || y == 2 || y == 6) << x << "," << y;
  korval::clear_screen(0);
  korval::draw_frame(2, 2, 8, 6, 4);
  EXPECT_EQ(pixels_not(0), frame);
}

TEST_F(ScreenTest, ClearScreenSetsAllOfVideoMemory) {
  put_pixel(1, 1, 3);
  put_pixel(2, 500, 3);
  korval::clear_screen(0xA5);
  Planes all = planes();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0xA5), 4 * 65536);
}

TEST_F(ScreenTest, UnchainedModeZeroesMemoryAndShowsFourHundredLines) {
  korval::clear_screen(0x33);
  korval::set_unchained_mode();
  Planes all = planes();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0), 4 * 65536);
  EXPECT_EQ(hw::vga::seq_reg(0x04) & 0x0C, 0x04);  // chain-4 off, odd/even off
  EXPECT_EQ(hw::vga::crtc_reg(0x14) & 0x40, 0);
  EXPECT_EQ(hw::vga::crtc_reg(0x17) & 0x40, 0x40);
  EXPECT_EQ(hw::vga::crtc_reg(0x09), 0x41);
  korval::set_400_lines();
  EXPECT_EQ(hw::vga::crtc_reg(0x09), 0x40);
  EXPECT_EQ(hw::vga::dac(1, 2), 42);  // the BIOS palette's dark blue

  put_pixel(7, 399, 15);
  hw::vga::Picture picture;
  hw::vga::render(picture);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(picture.index[399 * 320 + 7], 15);
  EXPECT_EQ(picture.index[398 * 320 + 7], 0);
}

TEST_F(ScreenTest, ScreenEnableBlanksAndShows) {
  put_pixel(10, 10, 15);
  korval::screen_enable(0);
  EXPECT_EQ(hw::vga::seq_reg(0x01), 0x21);
  hw::vga::Picture picture;
  hw::vga::render(picture);
  EXPECT_EQ(std::count(picture.index.begin(), picture.index.end(), 0),
            static_cast<long>(picture.index.size()));
  korval::screen_enable(1);
  EXPECT_EQ(hw::vga::seq_reg(0x01), 0x01);
  hw::vga::render(picture);
  EXPECT_EQ(picture.index[10 * 320 + 10], 15);
}

TEST_F(ScreenTest, DacEntriesTakeThreeBytesAndKeepSixBits) {
  korval::set_dac_entry(200, 1, 2, 3);
  korval::set_dac_entry(201, 0xFF, 64, 63);
  EXPECT_EQ(hw::vga::dac(200, 0), 1);
  EXPECT_EQ(hw::vga::dac(200, 1), 2);
  EXPECT_EQ(hw::vga::dac(200, 2), 3);
  EXPECT_EQ(hw::vga::dac(201, 0), 63);
  EXPECT_EQ(hw::vga::dac(201, 1), 0);
  EXPECT_EQ(hw::vga::dac(201, 2), 63);
}

// Outside a retrace one read per loop; inside one, until it ends.
TEST_F(ScreenTest, WaitRetraceOnlyWaitsForARetraceInProgress) {
  while (hw::vga::in_vertical_retrace(hw::clock::now())) hw::clock::delay(1000);
  hw::Nanos before = hw::clock::now();
  korval::wait_retrace();
  EXPECT_EQ(hw::clock::now() - before, 2 * hw::clock::kPortAccessNs);

  while (!hw::vga::in_vertical_retrace(hw::clock::now())) hw::clock::delay(1000);
  before = hw::clock::now();
  korval::wait_retrace();
  EXPECT_FALSE(hw::vga::in_vertical_retrace(hw::clock::now()));
  EXPECT_GT(hw::clock::now() - before, 2 * hw::clock::kPortAccessNs);
  EXPECT_LE(hw::clock::now() - before, hw::vga::kRetraceNs + 3 * hw::clock::kPortAccessNs);
}

}  // namespace
}  // namespace views_test
