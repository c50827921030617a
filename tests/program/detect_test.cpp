// Card detection against the machine: the port scan, the interrupt line
// alone and with the DMA channel, every failure code, and what detection
// leaves behind.
#include <array>
#include <set>
#include <string>

#include "config/settings.h"
#include "hw/cpu.h"
#include "hw/memory.h"
#include "hw/pic.h"
#include "program/startup_machine.h"
#include "sb/capture.h"
#include "sb/dsp.h"
#include "sb/irq.h"

namespace startup_test {
namespace {

using korval::settings;

// Unlike a fixture that powers on in SetUp, this one leaves it to start(), so that each test can
// choose its card and memory first.
class Detect : public MachineTest {
 protected:
  // The configuration must be complete before power_on. Tests that look at accesses() need trace
  // set to true. Loops call this once per round to begin with a fresh machine.
  void start(hw::CardKind kind, uint16_t port, int irq, int dma, bool trace = false) {
    config.card = hw::CardConfig{kind, port, irq, dma};
    config.trace = trace;
    power_on();
  }
  // The flags go into settings as well as into the call, so both places agree. A port, line or
  // channel that is to be taken as fixed must be stored in settings before this.
  korval::SbError init(int16_t port_flag, int16_t irq_flag, int16_t dma_flag) {
    settings.detect_port = port_flag;
    settings.detect_irq = irq_flag;
    settings.detect_dma = dma_flag;
    return korval::sb_init(port_flag, irq_flag, dma_flag);
  }
  // The lines tried, in order: each test hooks a vector with probe_isr.
  int probe_installs() const {
    // Ports 0x21 and 0xA1 are the mask registers of the two interrupt controllers. Each try writes
    // there twice, so 15 tries make 30 writes and the result is 15.
    int n = 0;
    for (const auto& a : accesses())
      if (a.out && (a.port == 0x21 || a.port == 0xA1)) ++n;
    return n / 2;  // unmask, then mask back
  }
};

TEST_F(Detect, ScanFindsTheCardAtEachBasePort) {
  for (uint16_t port : {0x210, 0x220, 0x240, 0x280}) {
    start(hw::CardKind::sb16, port, 5, 1);
    EXPECT_EQ(korval::sb_scan_port(), 0) << std::hex << port;
    EXPECT_EQ(settings.sb_port, port);
    // The scan also reads the DSP version, and a Sound Blaster 16 answers with major version 4.
    EXPECT_EQ(korval::dsp_major, 4);
  }
}

TEST_F(Detect, ScanOverEmptyPortsEndsAt280h) {
  start(hw::CardKind::none, 0x220, 5, 1);
  EXPECT_EQ(korval::sb_scan_port(), 1);
  // A failed scan still changes the setting: it is left at the last port tried.
  EXPECT_EQ(settings.sb_port, 0x280);
  EXPECT_EQ(init(1, 1, 1), korval::SB_NO_BASE);
}

TEST_F(Detect, FixedPortWithoutACardIsRefused) {
  start(hw::CardKind::sb16, 0x220, 5, 1);
  // The card answers at 0x220 only. With the port flag at 0 no scan may correct the setting, and
  // the error differs from the one for a scan that finds nothing.
  settings.sb_port = 0x230;
  EXPECT_EQ(init(0, 0, 0), korval::SB_NOT_AT_PORT);
}

// With line and channel fixed, nothing is tested: the card's line is hooked.
TEST_F(Detect, FixedResourcesNeedNoTest) {
  start(hw::CardKind::pro, 0x220, 7, 3);
  settings.sb_port = 0x220, settings.sb_irq = 7, settings.sb_dma = 3;
  hw::Nanos t0 = hw::clock::now();
  EXPECT_EQ(init(0, 0, 1), korval::SB_OK) << "detect_dma alone has no effect";
  // 50 ms is well below the 200 ms a single try takes, so passing means no line was tried.
  EXPECT_LT(hw::clock::now() - t0, 50'000'000);
  EXPECT_EQ(korval::sb_ready, 1);
  EXPECT_EQ(korval::is_sb16, 0);
  EXPECT_EQ(settings.sample_rate, 22000);
  EXPECT_EQ(hw::cpu::vector(0x0F), &korval::card_isr);
  EXPECT_EQ(hw::pic::imr(0) & 0x80, 0);
}

TEST_F(Detect, InterruptAloneFindsLine5OnTheThirdTry) {
  start(hw::CardKind::sb16, 0x220, 5, 1);
  // A rate different from the 22100 expected below, to show that detection replaces it.
  settings.sample_rate = 11025;
  hw::Nanos t0 = hw::clock::now();
  ASSERT_EQ(korval::sb_scan_port(), 0);
  hw::Nanos scanned = hw::clock::now();
  // sb_detect_irq is called directly here, so the test itself first finds the port and allocates
  // the buffers.
  for (auto& b : korval::capture_buffers) ASSERT_TRUE(korval::allocate_capture_buffer(b));
  EXPECT_EQ(korval::sb_detect_irq(0), 0);
  double seconds = static_cast<double>(hw::clock::now() - scanned) / 1e9;
  EXPECT_NEAR(seconds, 0.6, 0.02) << "three tries of a little over 200 ms";
  (void)t0;
  EXPECT_EQ(settings.sb_irq, 5);
  EXPECT_EQ(settings.sb_dma, 1);
  EXPECT_EQ(settings.sample_rate, 22100);
  EXPECT_EQ(korval::current_buffer, 1);
  // The pattern of the third candidate: (2 mod 5) x 10.
  for (uint16_t i : {0, 511, 1023}) EXPECT_EQ(hw::far_byte(korval::capture_buffers[0].data, i), 20);
  EXPECT_EQ(korval::capture_buffers[0].size, 1024);
}

struct Position {
  int irq;
  int dma;
  int pattern;  // (position mod line) x 10 of the try that succeeds
};

// Inherits start() and init() from Detect and adds only the parameter.
class DetectPosition : public Detect, public ::testing::WithParamInterface<Position> {};

TEST_P(DetectPosition, CombinedDetectionFindsLineAndChannel) {
  const Position p = GetParam();
  start(hw::CardKind::sb16, 0x220, p.irq, p.dma);
  EXPECT_EQ(init(1, 1, 1), korval::SB_OK);
  EXPECT_EQ(settings.sb_irq, p.irq);
  EXPECT_EQ(settings.sb_dma, p.dma);
  EXPECT_EQ(settings.sample_rate, 22100);
  EXPECT_EQ(korval::current_buffer, 1);
  EXPECT_EQ(hw::far_byte(korval::capture_buffers[0].data, 100), p.pattern);
  EXPECT_EQ(korval::is_sb16, 1) << "set again after the tests' Pro sequence";
  EXPECT_EQ(korval::sb_ready, 1);
  // The card's handler sits on the line's vector and the line is open.
  korval::IrqLine line = korval::irq_line(static_cast<int16_t>(p.irq));
  EXPECT_EQ(hw::cpu::vector(line.vector), &korval::card_isr);
  EXPECT_EQ(hw::pic::imr(p.irq < 8 ? 0 : 1) & line.mask_bit, 0);
  // Every other candidate's vector is back as it was: null on this machine.
  for (int16_t n : korval::irq_candidates) {
    // The detected line is left out because its vector now holds card_isr, as checked above.
    if (n != p.irq) {
      EXPECT_NE(hw::cpu::vector(korval::irq_line(n).vector), &korval::probe_isr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, DetectPosition,
                         ::testing::Values(Position{3, 0, 10}, Position{5, 1, 20}, Position{7, 1, 30},
                                           Position{11, 3, 40}, Position{5, 3, 20}),
                         [](const auto& info) {
                           return "Irq" + std::to_string(info.param.irq) + "Dma" + std::to_string(info.param.dma);
                         });

TEST_F(Detect, NoLineAmongTheCandidates) {
  start(hw::CardKind::sb16, 0x220, 10, 1, true);
  EXPECT_EQ(init(1, 1, 0), korval::SB_NO_IRQ);
  EXPECT_EQ(probe_installs(), 5);
}

TEST_F(Detect, NoChannelAmongTheCandidatesMakes15Tries) {
  start(hw::CardKind::sb16, 0x220, 5, 2, true);
  hw::Nanos t0 = hw::clock::now();
  EXPECT_EQ(init(1, 1, 1), korval::SB_NO_DMA);
  // Five lines times three channels are 15 tries, and at about 0.2 s each they take the 3.0 s
  // checked next.
  EXPECT_EQ(probe_installs(), 15);
  EXPECT_NEAR(static_cast<double>(hw::clock::now() - t0) / 1e9, 3.0, 0.1);
  EXPECT_EQ(settings.sb_dma, 0);
  // The flag is set in spite of the error, so the returned code tells whether detection succeeded.
  EXPECT_EQ(korval::sb_ready, 1);
}

// A line or channel the PC does not have: refused before any vector, mask
// register or DMA port is touched.
TEST_F(Detect, ResourcesOutsideThePcAreRefusedUntouched) {
  struct Case {
    int16_t irq, dma, detect_irq;
    korval::SbError result;
  };
  for (Case c : {Case{16, 1, 0, korval::SB_NO_IRQ}, Case{-1, 1, 0, korval::SB_NO_IRQ},
                 Case{5, 4, 0, korval::SB_NO_DMA}, Case{5, 7, 1, korval::SB_NO_DMA}}) {
    start(hw::CardKind::sb16, 0x220, 5, 1, true);
    settings.sb_port = 0x220, settings.sb_irq = c.irq, settings.sb_dma = c.dma;
    std::array<hw::Isr, 256> before{};
    // Taken after start(), so that it records the vectors as power-on left them.
    for (int v = 0; v < 256; ++v) before[v] = hw::cpu::vector(static_cast<uint8_t>(v));
    EXPECT_EQ(init(0, c.detect_irq, 0), c.result) << c.irq << " " << c.dma;
    for (int v = 0; v < 256; ++v) EXPECT_EQ(hw::cpu::vector(static_cast<uint8_t>(v)), before[v]);
    for (const auto& a : accesses()) {
      // Ports up to 0x0F are the first DMA controller and 0x80 to 0x8F the DMA page registers.
      // Only writes count, so reading them is allowed.
      bool touched = a.port <= 0x0F || (a.port >= 0x80 && a.port <= 0x8F) || a.port == 0x21 || a.port == 0xA1;
      EXPECT_FALSE(a.out && touched) << std::hex << a.port;
    }
    korval::capture_shutdown();
  }
}

TEST_F(Detect, BuffersNeverCrossA64KPage) {
  // Different amounts of free memory exercise different allocations. The smallest, 130 KB, is just
  // above the 128 KB that two buffers cost.
  for (uint32_t kb : {560u, 400u, 300u, 200u, 130u}) {
    config.free_memory_bytes = kb * 1024;
    start(hw::CardKind::sb16, 0x220, 5, 1);
    uint32_t free_before = hw::far_core_left();
    settings.sb_port = 0x220;
    ASSERT_EQ(init(0, 0, 0), korval::SB_OK) << kb;
    std::set<uint32_t> pages;
    for (const auto& b : korval::capture_buffers) {
      EXPECT_EQ(b.linear, hw::linear(b.data));
      // A linear address of 0x2A000 would split into page 2 and offset 0xA000.
      EXPECT_EQ(b.page, b.linear >> 16);
      EXPECT_EQ(b.offset, b.linear & 0xFFFF);
      // 0x10000 - 65534 = 2, so a block may start at most two bytes into its page.
      EXPECT_LE(b.offset + 65534u, 0x10000u) << kb << " KB: block crosses a page";
      pages.insert(b.page);
    }
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(free_before - hw::far_core_left(), 2u * 65536u) << "fillers are given back";
    korval::capture_shutdown();
    EXPECT_EQ(hw::far_core_left(), free_before);
  }
}

TEST_F(Detect, TooLittleMemoryForOneOrTwoBuffers) {
  struct Case {
    uint32_t kb;
    korval::SbError result;
  };
  // 50 KB cannot hold one 64 KB buffer, and 100 KB holds one but not the second, which has its own
  // error code.
  for (Case c : {Case{50, korval::SB_NO_MEMORY}, Case{100, korval::SB_NO_MEMORY_DOUBLE}}) {
    config.free_memory_bytes = c.kb * 1024;
    start(hw::CardKind::sb16, 0x220, 5, 1);
    settings.sb_port = 0x220;
    EXPECT_EQ(init(0, 0, 0), c.result) << c.kb;
    korval::capture_shutdown();
  }
}

}  // namespace
}  // namespace startup_test
