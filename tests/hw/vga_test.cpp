#include "hw/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace {

using hw::inb;
using hw::outb;
using hw::outw;
namespace vga = hw::vga;

struct FrameLog : hw::Host {
  std::vector<hw::Nanos> frames;
  void frame(hw::Nanos now) override { frames.push_back(now); }
};

class VgaTest : public testing::Test {
 protected:
  void SetUp() override { power_on(nullptr); }

  void power_on(const hw::TextFont* font, hw::Host* host = nullptr) {
    hw::MachineConfig config;
    config.font = font;
    config.host = host;
    hw::power_on(config);
  }

  // Mode 0x13 with chain-4 off, as a program builds its planar screens.
  void unchained(uint8_t max_scan_line) {
    vga::set_mode(0x13);
    outw(0x3C4, 0x0604);  // memory mode: chain-4 off, odd/even off
    outw(0x3D4, 0x0014);  // no double-word
    outw(0x3D4, 0xE317);  // byte mode
    outw(0x3D4, static_cast<uint16_t>(max_scan_line << 8 | 0x09));
  }

  vga::Picture render() {
    vga::Picture picture;
    vga::render(picture);
    return picture;
  }
};

TEST_F(VgaTest, TheDacAutoIncrementsAcrossEntries) {
  outb(0x3C8, 254);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 0xFF, 0x40, 0x7F};  // 254, 255, then 0
  for (uint8_t b : bytes) outb(0x3C9, b);
  EXPECT_EQ(vga::dac(254, 0), 1);
  EXPECT_EQ(vga::dac(254, 2), 3);
  EXPECT_EQ(vga::dac(255, 0), 4);
  EXPECT_EQ(vga::dac(255, 2), 6);
  EXPECT_EQ(vga::dac(0, 0), 63);  // low 6 bits kept
  EXPECT_EQ(vga::dac(0, 1), 0);
  EXPECT_EQ(vga::dac(0, 2), 63);
  EXPECT_EQ(inb(0x3C8), 1);  // the write index wrapped past 255

  outb(0x3C7, 255);
  EXPECT_EQ(inb(0x3C7) & 0x03, 0x03);  // DAC state: reading
  const uint8_t expected[] = {4, 5, 6, 63, 0, 63};
  for (uint8_t e : expected) EXPECT_EQ(inb(0x3C9), e);
}

TEST_F(VgaTest, APixelWrittenWithMapMask0x04ChangesOnlyPlane2) {
  unchained(0x40);
  struct Case {
    uint8_t mask;
    std::array<bool, 4> written;
  };
  const Case cases[] = {
      {0x04, {false, false, true, false}},
      {0x01, {true, false, false, false}},
      {0x0A, {false, true, false, true}},
      {0x0F, {true, true, true, true}},
      {0x00, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    outw(0x3C4, 0x0F02);
    for (uint16_t o = 1230; o < 1236; ++o) hw::video_store8(o, 0);
    outw(0x3C4, static_cast<uint16_t>(c.mask << 8 | 0x02));
    hw::video_store8(1233, 0x5A);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga::plane(p, 1233), c.written[p] ? 0x5A : 0) << "mask " << int(c.mask) << " plane " << p;
      EXPECT_EQ(vga::plane(p, 1232), 0);
      EXPECT_EQ(vga::plane(p, 1234), 0);
    }
  }
}

// The store path keeps the plane of a one-plane map mask: it has to follow
// every way the mask and the memory mode can be written.
TEST_F(VgaTest, StoresFollowTheMapMaskAndMemoryModeHoweverTheyAreWritten) {
  struct Write {
    bool word;
    uint8_t index, data;
  };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    uint16_t address;
    uint16_t offset;
    std::array<bool, 4> written;
  };
  const Case cases[] = {
      {"mask by word", {{true, 0x02, 0x04}}, 1233, 1233, {false, false, true, false}},
      {"mask by index and data bytes", {{false, 0x02, 0x08}}, 1233, 1233, {false, false, false, true}},
      {"one plane, then a second", {{true, 0x02, 0x04}, {true, 0x02, 0x06}}, 1233, 1233, {false, true, true, false}},
      {"one plane, then chain-4", {{true, 0x02, 0x04}, {true, 0x04, 0x0E}}, 1234, 1232, {false, false, true, false}},
      {"one plane, then chain-4 by bytes", {{true, 0x02, 0x01}, {false, 0x04, 0x0E}}, 1234, 1232, {false, false, false, false}},
      {"chain-4, then planar", {{true, 0x04, 0x0E}, {true, 0x02, 0x04}, {true, 0x04, 0x06}}, 1233, 1233, {false, false, true, false}},
      {"one plane, then odd/even", {{true, 0x02, 0x02}, {true, 0x04, 0x02}}, 1233, 1232, {false, true, false, false}},
      {"another register between", {{true, 0x02, 0x08}, {true, 0x01, 0x01}}, 1233, 1233, {false, false, false, true}},
  };
  for (const Case& c : cases) {
    unchained(0x40);
    outw(0x3C4, 0x0F02);
    for (uint16_t o = 1228; o < 1240; ++o) hw::video_store8(o, 0);
    for (const Write& w : c.writes) {
      if (w.word) {
        outw(0x3C4, static_cast<uint16_t>(w.data << 8 | w.index));
      } else {
        outb(0x3C4, w.index);
        outb(0x3C5, w.data);
      }
    }
    hw::video_store8(c.address, 0x5A);
    for (int p = 0; p < 4; ++p)
      for (uint16_t o = 1228; o < 1240; ++o)
        EXPECT_EQ(vga::plane(p, o), o == c.offset && c.written[p] ? 0x5A : 0) << c.what << ": plane " << p << " offset " << o;
  }
}

TEST_F(VgaTest, ChainFourSendsAddressToPlaneAddressModFour) {
  vga::set_mode(0x13);
  ASSERT_EQ(vga::seq_reg(0x04) & 0x08, 0x08);
  const uint16_t addresses[] = {0, 1, 2, 3, 321, 63999, 0xFFFF};
  for (uint16_t a : addresses) {
    hw::video_store8(a, static_cast<uint8_t>(0x80 | (a & 0x7F)));
    EXPECT_EQ(vga::plane(a & 3, static_cast<uint16_t>(a & ~3)), 0x80 | (a & 0x7F)) << a;
  }
  EXPECT_EQ(vga::plane(1, 0), 0x81);
  EXPECT_EQ(vga::plane(0, 1), 0);  // nothing at the plane's own offset 1
  // The map mask still gates the chained plane.
  outw(0x3C4, 0x0102);
  hw::video_store8(642, 0x77);
  EXPECT_EQ(vga::plane(2, 640), 0);
}

TEST_F(VgaTest, SixteenBitStoreAtTheLastOffsetWrapsToZero) {
  unchained(0x40);
  outw(0x3C4, 0x0F02);
  hw::video_store16(0xFFFF, 0xBBAA);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga::plane(p, 0xFFFF), 0xAA);
    EXPECT_EQ(vga::plane(p, 0x0000), 0xBB);
  }
}

// rep stosw leaves the planes and the stored range as the same stores one
// by one do, in every memory mode, under any mask, across the wrap.
TEST_F(VgaTest, AFillIsItsStoresOneByOne) {
  struct Case {
    const char* what;
    uint16_t memory_mode, map_mask;
    uint16_t offset, value;
    uint32_t count;
  };
  const Case cases[] = {
      {"the whole screen, all planes", 0x06, 0x0F, 0, 0x3737, 65535},
      {"two colours, one plane", 0x06, 0x04, 100, 0x12AB, 300},
      {"two colours across the wrap", 0x06, 0x0B, 0xFFF1, 0x0102, 40},
      {"one colour across the wrap", 0x06, 0x05, 0xFF00, 0x4444, 200},
      {"more than the plane holds", 0x06, 0x0F, 7, 0x9A5C, 40000},
      {"a whole plane from its middle", 0x06, 0x03, 0x8000, 0x6161, 32768},
      {"no plane", 0x06, 0x00, 0, 0x7777, 500},
      {"nothing", 0x06, 0x0F, 10, 0x7777, 0},
      {"chain-4", 0x0E, 0x0F, 3, 0xC3D4, 700},
      {"odd/even", 0x02, 0x0F, 5, 0x5566, 700},
  };
  for (const Case& c : cases) {
    std::array<std::vector<uint8_t>, 2> planes;
    std::array<vga::Changes, 2> changes;
    for (int by_fill = 0; by_fill < 2; ++by_fill) {
      unchained(0x40);
      outw(0x3C4, 0x0F02);
      for (uint32_t o = 0; o < 0x10000; ++o) hw::video_store8(static_cast<uint16_t>(o), static_cast<uint8_t>(o * 7));
      outw(0x3C4, static_cast<uint16_t>(c.memory_mode << 8 | 0x04));
      outw(0x3C4, static_cast<uint16_t>(c.map_mask << 8 | 0x02));
      vga::take_changes();
      if (by_fill) {
        hw::video_fill16(c.offset, c.value, c.count);
      } else {
        uint16_t o = c.offset;
        for (uint32_t n = 0; n < c.count; ++n, o += 2) hw::video_store16(o, c.value);
      }
      changes[by_fill] = vga::take_changes();
      for (int p = 0; p < 4; ++p)
        for (uint32_t o = 0; o < 0x10000; ++o) planes[by_fill].push_back(vga::plane(p, static_cast<uint16_t>(o)));
    }
    EXPECT_TRUE(planes[0] == planes[1]) << c.what;
    EXPECT_EQ(changes[0].low, changes[1].low) << c.what;
    EXPECT_EQ(changes[0].high, changes[1].high) << c.what;
  }
}

// An interrupt waiting when a fill begins runs before its first store, and
// the handler's map mask holds for the rest of the fill, as between single
// stores.
TEST_F(VgaTest, AFillTakesAWaitingInterruptBeforeItsFirstStore) {
  unchained(0x40);
  static uint8_t seen_by_handler;
  hw::cpu::set_vector(0x0B, [] {  // line 3
    seen_by_handler = vga::plane(0, 0);
    outw(0x3C4, 0x0202);
    outb(0x20, 0x20);
  });
  outb(0x21, 0xB8 & ~(1 << 3));
  outw(0x3C4, 0x0F02);
  hw::video_fill16(0, 0x1111, 8);
  hw::pic::raise(3);
  hw::video_fill16(0, 0x2222, 8);
  EXPECT_EQ(seen_by_handler, 0x11);
  EXPECT_EQ(vga::plane(0, 0), 0x11);
  EXPECT_EQ(vga::plane(1, 0), 0x22);
  EXPECT_EQ(vga::plane(1, 15), 0x22);
}

TEST_F(VgaTest, OddEvenModeSplitsBytesBetweenPlanePairs) {
  vga::set_mode(0x03);
  outw(0x3C4, 0x0F02);
  hw::video_store16(100, 0x1E41);
  EXPECT_EQ(vga::plane(0, 100), 0x41);
  EXPECT_EQ(vga::plane(2, 100), 0x41);
  EXPECT_EQ(vga::plane(1, 100), 0x1E);
  EXPECT_EQ(vga::plane(3, 100), 0x1E);
  EXPECT_EQ(vga::plane(0, 101), 0);
}

// The status read sees the time after its own access.
TEST_F(VgaTest, RetraceBitFollowsMachineTime) {
  struct Case {
    hw::Nanos at;
    bool retrace;
  };
  const Case cases[] = {
      {vga::kFrameNs, true},
      {vga::kFrameNs + vga::kRetraceNs - 200, true},
      {vga::kFrameNs + vga::kRetraceNs, false},
      {vga::kFrameNs + vga::kFrameNs / 2, false},
      {2 * vga::kFrameNs - 200, false},
      {2 * vga::kFrameNs + 1000, true},
  };
  for (const Case& c : cases) {
    ASSERT_LT(hw::clock::now(), c.at);
    hw::clock::delay(c.at - hw::clock::kPortAccessNs - hw::clock::now());
    bool retrace = inb(0x3DA) & 0x08;
    EXPECT_EQ(retrace, c.retrace) << c.at;
    EXPECT_EQ(retrace, vga::in_vertical_retrace(hw::clock::now()));
  }
}

TEST_F(VgaTest, DisplayDisabledBitIsSetThroughVerticalBlanking) {
  hw::clock::delay(vga::kFrameNs / 449 * 10);  // line 10: between retrace and the picture
  EXPECT_EQ(inb(0x3DA) & 0x01, 0x01);
}

TEST_F(VgaTest, FrameEventCallsTheHostAtEveryRetraceStart) {
  FrameLog log;
  power_on(nullptr, &log);
  hw::clock::delay(3 * vga::kFrameNs + 1000);
  ASSERT_EQ(log.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.frames[i], static_cast<hw::Nanos>(i + 1) * vga::kFrameNs);
    EXPECT_TRUE(vga::in_vertical_retrace(log.frames[i]));
  }
}

TEST_F(VgaTest, StatusReadResetsTheAttributeFlipFlop) {
  outb(0x3C0, 0x01);  // index 1 ...
  inb(0x3DA);         // ... forgotten: the next write is an index again
  outb(0x3C0, 0x02);
  outb(0x3C0, 0x2A);
  EXPECT_EQ(inb(0x3C1), 0x2A);
  outb(0x3C0, 0x01);
  EXPECT_EQ(inb(0x3C1), 0x01);  // mode 3's palette register 1 unchanged
}

TEST_F(VgaTest, RegistersReadBackAndIgnoreIndicesBeyondTheirCount) {
  outw(0x3D4, 0x5518);
  EXPECT_EQ(vga::crtc_reg(0x18), 0x55);
  outb(0x3D4, 0x19);
  outb(0x3D5, 0x66);
  EXPECT_EQ(inb(0x3D5), 0xFF);
  outw(0x3C4, 0x0302);
  EXPECT_EQ(vga::seq_reg(0x02), 0x03);
  EXPECT_EQ(inb(0x3C5), 0x03);
  EXPECT_EQ(inb(0x3BA), 0xFF);  // monochrome status: not decoded in colour mode
}

// Graphics pictures: a recognisable pattern through each way the CRTC can
// scan the planes out.
TEST_F(VgaTest, RendersEachGraphicsScreen) {
  // Mode 0x13: pixel (x, y) is address 320 y + x, each line shown twice.
  vga::set_mode(0x13);
  hw::video_store8(320 * 199 + 319, 9);
  hw::video_store8(320 * 5 + 6, 7);
  vga::Picture p = render();
  ASSERT_TRUE(p.graphics);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.index[10 * 320 + 6], 7);
  EXPECT_EQ(p.index[11 * 320 + 6], 7);
  EXPECT_EQ(p.index[12 * 320 + 6], 0);
  EXPECT_EQ(p.index[399 * 320 + 319], 9);
  EXPECT_EQ(p.palette[1 * 3 + 2], 42 * 4 + 42 / 16);  // dark blue as 8 bits

  // Unchained, doubled: memory line y on scan lines 2y and 2y + 1.
  unchained(0x41);  // as mode 0x13 leaves it
  outw(0x3C4, 0x0402);     // plane 2: column 4k + 2
  hw::video_store8(80 * 100 + 3, 5);  // pixel (14, 100)
  p = render();
  EXPECT_EQ(p.index[200 * 320 + 14], 5);
  EXPECT_EQ(p.index[201 * 320 + 14], 5);
  EXPECT_EQ(p.index[100 * 320 + 14], 0);

  // Unchained, 400 lines: pixel (x, y) = plane x & 3 at 80 y + x / 4.
  outw(0x3D4, 0x4009);
  p = render();
  EXPECT_EQ(p.index[100 * 320 + 14], 5);
  EXPECT_EQ(p.index[200 * 320 + 14], 0);
  EXPECT_EQ(p.index[101 * 320 + 14], 0);

  // Blanked: black, whatever memory holds; the timing goes on.
  outw(0x3C4, 0x2101);
  p = render();
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(std::count(p.index.begin(), p.index.end(), 0), 320 * 400);
  EXPECT_TRUE(std::all_of(p.palette.begin(), p.palette.end(), [](uint8_t v) { return v == 0; }));
  hw::Nanos before = hw::clock::now();
  hw::clock::delay(vga::kFrameNs);
  EXPECT_EQ(hw::clock::now() - before, vga::kFrameNs);
}

TEST_F(VgaTest, RendersTextCellsWithTheFontInBothHeights) {
  static hw::TextFont font;
  font.rows16['A' * 16 + 3] = 0x81;  // left and right dots on line 3
  font.rows8['A' * 8 + 7] = 0x01;
  power_on(&font);
  vga::text_cell(0) = 0x1E41;       // yellow on blue
  vga::text_cell(80 + 1) = 0x4F41;  // row 1, column 1: white on red
  vga::Picture p = render();
  ASSERT_FALSE(p.graphics);
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.index[3 * 640 + 0], 62);  // EGA yellow is DAC entry 0x3E
  EXPECT_EQ(p.index[3 * 640 + 7], 62);
  EXPECT_EQ(p.index[3 * 640 + 1], 1);
  EXPECT_EQ(p.index[0], 1);
  EXPECT_EQ(p.index[(16 + 3) * 640 + 8], 63);
  EXPECT_EQ(p.index[(16 + 4) * 640 + 8], 4);
  EXPECT_EQ(p.index[20 * 640 + 20], 0);  // blank cell: black background
  EXPECT_EQ(p.palette[62 * 3 + 0], 255);

  vga::set_text_rows(50);
  EXPECT_EQ(vga::text_rows(), 50);
  p = render();
  EXPECT_EQ(p.index[7 * 640 + 7], 62);
  EXPECT_EQ(p.index[7 * 640 + 6], 1);
  EXPECT_EQ(p.index[(8 + 7) * 640 + 15], 63);  // row 1 starts at scan line 8
}

TEST_F(VgaTest, WithoutAFontTextCellsAreSolidBlocks) {
  vga::text_cell(2) = 0x0758;
  vga::text_cell(3) = 0x7020;
  vga::Picture p = render();
  for (int y : {0, 15})
    for (int x = 16; x < 24; ++x) EXPECT_EQ(p.index[y * 640 + x], 7);
  EXPECT_EQ(p.index[5 * 640 + 24], 7);  // the space shows its background
  EXPECT_EQ(p.index[5 * 640 + 8], 0);
}

// The window's frame is the screenshot's picture through its palette.
TEST_F(VgaTest, XrgbFrameMatchesThePictureOnEveryScreen) {
  auto same = [this](const char* what) {
    vga::Picture p = render();
    vga::Frame f;
    vga::render_xrgb(f);
    ASSERT_EQ(f.width, p.width) << what;
    ASSERT_EQ(f.height, p.height) << what;
    ASSERT_EQ(f.pixels.size(), p.index.size()) << what;
    for (size_t i = 0; i < p.index.size(); ++i) {
      const uint8_t* rgb = &p.palette[p.index[i] * 3];
      ASSERT_EQ(f.pixels[i], uint32_t{rgb[0]} << 16 | rgb[1] << 8 | rgb[2]) << what << " pixel " << i;
    }
  };
  vga::text_cell(0) = 0x1E41;
  same("text");
  vga::set_mode(0x13);
  for (uint16_t a = 0; a < 2000; ++a) hw::video_store8(static_cast<uint16_t>(a * 37), static_cast<uint8_t>(a));
  same("mode 0x13");
  unchained(0x40);
  for (uint16_t a = 0; a < 2000; ++a) hw::video_store8(static_cast<uint16_t>(a * 37), static_cast<uint8_t>(a));
  same("320 x 400");
  outw(0x3C4, 0x2101);
  same("blank");
  vga::Frame f;
  vga::render_xrgb(f);
  EXPECT_EQ(f.pixels[0], 0u);
}

// The window draws only what the picture may have changed: everything that
// can change it says so, and looking at the adapter does not. A store says
// which plane offset it reached.
TEST_F(VgaTest, EverythingThatChangesThePictureIsNoticed) {
  enum Kind { none, stores, registers };
  struct Case {
    const char* what;
    void (*act)();
    Kind kind;
  } cases[] = {
      {"nothing", [] {}, none},
      {"reading input status", [] { inb(0x3DA); }, none},
      {"a store", [] { hw::video_store8(100, 7); }, stores},
      {"a store through one plane", [] { outw(0x3C4, 0x0402); hw::video_store8(100, 7); }, stores},
      {"a DAC entry", [] { outb(0x3C8, 9); outb(0x3C9, 63); outb(0x3C9, 0); outb(0x3C9, 0); }, registers},
      {"the screen off", [] { outw(0x3C4, 0x2101); }, registers},
      {"a CRTC register", [] { outw(0x3D4, 0x000C); }, registers},
      {"a mode", [] { vga::set_mode(0x13); }, registers},
      {"text rows", [] { vga::set_text_rows(50); }, registers},
      {"a text cell", [] { vga::text_cell(3) = 0x0741; }, registers},
  };
  for (const Case& c : cases) {
    vga::take_changes();
    c.act();
    vga::Changes changes = vga::take_changes();
    EXPECT_EQ(changes.any(), c.kind != none) << c.what;
    EXPECT_EQ(changes.registers, c.kind == registers) << c.what;
    if (c.kind == stores) {
      EXPECT_LE(changes.low, 100) << c.what;
      EXPECT_GE(changes.high, 100) << c.what;
    }
    EXPECT_FALSE(vga::take_changes().any()) << c.what << ": taken once";
  }
}

// Stores are marked for the changed lines only once something takes the
// changes: a window that begins to look after power-on (or after another
// one) hears that everything may have changed, and from then on which
// stores came.
TEST_F(VgaTest, TheFirstLookAtTheChangesSeesEverything) {
  for (int power_on = 0; power_on < 2; ++power_on) {
    hw::power_on({});
    unchained(0x40);
    vga::Picture shown = render();
    hw::video_store8(0x1F41, 0x11);
    vga::Changes first = vga::take_changes();
    EXPECT_TRUE(first.registers) << power_on;
    vga::render_changes(shown, first);
    EXPECT_EQ(shown.index, render().index) << power_on;
    hw::video_store8(0x2000, 0x22);
    vga::Changes next = vga::take_changes();
    EXPECT_FALSE(next.registers) << power_on;
    EXPECT_LE(next.low, 0x2000) << power_on;
    EXPECT_GE(next.high, 0x2000) << power_on;
  }
}

// Rendering only the lines stores reached gives the whole picture, on every
// graphics screen, and leaves the other lines alone.
TEST_F(VgaTest, RenderingTheChangedLinesGivesTheWholePicture) {
  struct Case {
    const char* what;
    std::function<void()> screen;
  } cases[] = {
      {"mode 0x13", [] { vga::set_mode(0x13); }},
      {"320 x 400", [this] { unchained(0x40); }},
      {"320 x 200, lines doubled", [this] { unchained(0x41); }},
  };
  for (const Case& c : cases) {
    c.screen();
    for (uint16_t a = 0; a < 4000; ++a) hw::video_store8(static_cast<uint16_t>(a * 13), static_cast<uint8_t>(a));
    vga::Picture shown = render();
    vga::take_changes();
    for (uint16_t a : {0x0000, 0x1F41, 0x1F42, 0xFFFF}) {
      outw(0x3C4, static_cast<uint16_t>(0x100 << (a & 3) | 0x02));  // map mask: the plane a & 3
      hw::video_store8(a, 0xEE);
    }
    vga::Lines lines = vga::render_changes(shown, vga::take_changes());
    vga::Picture whole = render();
    EXPECT_EQ(shown.index, whole.index) << c.what;
    EXPECT_EQ(lines.first, 0) << c.what;
    EXPECT_GT(lines.end, 0) << c.what;
    outw(0x3C4, 0x0F02);
    hw::video_store8(0x1F41, 0x11);
    lines = vga::render_changes(shown, vga::take_changes());
    EXPECT_GT(lines.first, 0) << c.what << ": one store in the middle";
    EXPECT_LT(lines.end, 400) << c.what << ": one store in the middle";
    EXPECT_EQ(shown.index, render().index) << c.what;
  }
}

}  // namespace
