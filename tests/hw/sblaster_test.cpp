#include "hw/sblaster.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/clock.h"
#include "hw/dma.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace {

using hw::CardKind;
using hw::Nanos;

// Time constant 0xD2: 46 us a byte, 21,739 bytes a second.
constexpr uint8_t kTc = 0xD2;
constexpr Nanos kByteNs = 46'000;

// A jack that counts the frames it gives (left = 28 + count mod 200, in
// the mixer's byte scale; right mirrored around 128) and keeps each call.
struct CountingJack : hw::InputJack {
  struct Call {
    Nanos start;
    uint32_t fps;
    size_t frames;
  };
  std::vector<Call> calls;
  uint32_t count = 0;
  void sample(Nanos start, uint32_t fps, int channels, std::span<int16_t> out) override {
    size_t frames = out.size() / channels;
    calls.push_back({start, fps, frames});
    for (size_t f = 0; f < frames; ++f, ++count) {
      auto v = static_cast<int16_t>((count % 200 - 100) * 256);
      out[f * channels] = v;
      if (channels == 2) out[f * channels + 1] = static_cast<int16_t>(-v);
    }
  }
};

uint8_t counted_byte(uint32_t k) { return static_cast<uint8_t>(28 + k % 200); }

struct DmaPorts {
  uint8_t address, count, page;
};
constexpr DmaPorts kDmaPorts[4] = {{0x00, 0x01, 0x87}, {0x02, 0x03, 0x83}, {0x04, 0x05, 0x81}, {0x06, 0x07, 0x82}};

class Card : public ::testing::Test {
 protected:
  void power(hw::CardConfig card) {
    config_.card = card;
    config_.input = &jack_;
    hw::power_on(config_);
    base_ = card.port;
  }
  void SetUp() override { power({}); }

  void dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) hw::outb(base_ + 0x0C, b);
  }
  void reset_pulse() {
    hw::outb(base_ + 0x06, 1);
    hw::outb(base_ + 0x06, 0);
  }
  // The program's order: mask, flip-flop, mode, address, page, count.
  void program_dma(int ch, bool record, uint8_t page, uint16_t offset, uint16_t length) {
    const DmaPorts& p = kDmaPorts[ch];
    uint16_t count = length - 1;
    hw::outb(0x0A, static_cast<uint8_t>(4 + ch));
    hw::outb(0x0C, 0);
    hw::outb(0x0B, static_cast<uint8_t>((record ? 0x44 : 0x48) + ch));
    hw::outb(p.address, offset & 0xFF);
    hw::outb(p.address, offset >> 8);
    hw::outb(p.page, page);
    hw::outb(p.count, count & 0xFF);
    hw::outb(p.count, count >> 8);
  }
  void unmask(int ch) { hw::outb(0x0A, static_cast<uint8_t>(ch)); }

  // The Pro sequence (both cards know it); returns the machine time of the
  // command that starts the block.
  Nanos start_pro_record(uint16_t length) {
    uint16_t count = length - 1;
    dsp({0x40, kTc, 0x48, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
    dsp({0x99});
    return hw::clock::now();
  }

  bool irq_requested(int line) {
    return line < 8 ? hw::pic::irr(0) >> line & 1 : hw::pic::irr(1) >> (line - 8) & 1;
  }
  uint8_t at(uint8_t page, uint16_t offset) { return hw::memory::raw()[page << 16 | offset]; }

  hw::MachineConfig config_;
  CountingJack jack_;
  uint16_t base_ = 0x220;
};

TEST_F(Card, ResetAnswersOnlyAfterOneThenZero) {
  EXPECT_EQ(hw::inb(0x22E) & 0x80, 0);  // nothing waiting at power-on
  hw::outb(0x226, 0);                   // 0 without a 1 before: no reset
  EXPECT_EQ(hw::inb(0x22E) & 0x80, 0);
  hw::outb(0x226, 1);
  EXPECT_EQ(hw::inb(0x22E) & 0x80, 0);  // held in reset: still nothing
  hw::outb(0x226, 0);
  EXPECT_EQ(hw::inb(0x22E) & 0x80, 0x80);
  EXPECT_EQ(hw::inb(0x22A), 0xAA);
  EXPECT_EQ(hw::inb(0x22E) & 0x80, 0);
  EXPECT_EQ(hw::inb(0x22A), 0xFF);  // empty
}

TEST_F(Card, VersionAndIdentity) {
  struct Case {
    CardKind kind;
    uint8_t major, minor;
  };
  for (Case c : {Case{CardKind::sb16, 4, 5}, Case{CardKind::pro, 3, 2}}) {
    power({.kind = c.kind});
    reset_pulse();
    EXPECT_EQ(hw::inb(0x22A), 0xAA);
    dsp({0xE1});
    EXPECT_EQ(hw::inb(0x22A), c.major);
    EXPECT_EQ(hw::inb(0x22A), c.minor);
    dsp({0xE0, 0x5A});
    EXPECT_EQ(hw::inb(0x22A), 0xA5);
  }
}

TEST_F(Card, NoCardLeavesEveryPortEmpty) {
  power({.kind = CardKind::none});
  EXPECT_FALSE(hw::sblaster::claims(0x22E));
  reset_pulse();
  for (uint16_t p = 0x220; p <= 0x22F; ++p) EXPECT_EQ(hw::inb(p), 0xFF) << std::hex << p;
}

TEST_F(Card, TimeConstantSetsByteRate) {
  dsp({0x40, kTc});
  EXPECT_EQ(hw::sblaster::byte_rate(), 21'739u);
  dsp({0x40, 0xE9});
  EXPECT_EQ(hw::sblaster::byte_rate(), 43'478u);
}

// A record transfer of n bytes at time constant 0xD2 takes n / 21,739 s of
// machine time, raises the configured line and lands its bytes at
// page:offset, wrapping inside the page; wherever the card sits.
TEST_F(Card, RecordTakesItsTimeAndLandsInThePage) {
  struct Case {
    hw::CardConfig card;
    uint8_t page;
    uint16_t offset;
    uint16_t length;
  };
  const Case cases[] = {
      {{CardKind::sb16, 0x220, 5, 1}, 0x02, 0xFE00, 1024},  // wraps at 0x2FFFF to 0x20000
      {{CardKind::pro, 0x240, 7, 3}, 0x05, 0x1000, 512},
      {{CardKind::sb16, 0x280, 10, 0}, 0x07, 0x0000, 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card.port);
    jack_ = {};
    power(c.card);
    program_dma(c.card.dma, true, c.page, c.offset, c.length);
    Nanos t0 = start_pro_record(c.length);
    unmask(c.card.dma);
    Nanos span = c.length * kByteNs;
    hw::clock::delay(t0 + span - 1'000 - hw::clock::now());
    EXPECT_TRUE(hw::sblaster::transfer_running());
    EXPECT_FALSE(irq_requested(c.card.irq));
    hw::clock::delay(2'000);
    EXPECT_FALSE(hw::sblaster::transfer_running());
    EXPECT_TRUE(irq_requested(c.card.irq));
    for (uint32_t k = 0; k < c.length; ++k)
      ASSERT_EQ(at(c.page, static_cast<uint16_t>(c.offset + k)), counted_byte(k)) << k;
    // The next page is untouched: the address counter does not carry.
    EXPECT_EQ(at(c.page + 1, 0), 0);
    // Sampled from the block's own start, at its byte rate.
    ASSERT_FALSE(jack_.calls.empty());
    EXPECT_EQ(jack_.calls.front().start, t0);
    EXPECT_EQ(jack_.calls.front().fps, 21'739u);
    EXPECT_EQ(jack_.count, c.length);
  }
}

TEST_F(Card, Sb16StereoInputInterleavesAtHalfTheFrameRate) {
  program_dma(1, true, 0x03, 0, 1088);
  dsp({0x40, kTc, 0xC9, 0x20, 0x3F, 0x04});
  Nanos t0 = hw::clock::now();
  unmask(1);
  hw::clock::delay(1088 * kByteNs + 1'000);
  ASSERT_TRUE(irq_requested(5));
  EXPECT_EQ(jack_.calls.front().start, t0);
  EXPECT_EQ(jack_.calls.front().fps, 10'869u);
  EXPECT_EQ(jack_.count, 544u);
  for (uint32_t k = 0; k < 1088; k += 2) {
    uint8_t left = counted_byte(k / 2);
    ASSERT_EQ(at(3, k), left) << k;
    ASSERT_EQ(at(3, k + 1), 256 - left) << k;
  }
}

TEST_F(Card, ProDoesNotKnowTheSb16Command) {
  power({.kind = CardKind::pro});
  program_dma(1, true, 0x03, 0, 1088);
  dsp({0x40, kTc, 0xC9, 0x00, 0x3F, 0x04});
  unmask(1);
  EXPECT_FALSE(hw::sblaster::transfer_running());
  hw::clock::delay(hw::kNanosPerSecond);
  EXPECT_FALSE(irq_requested(5));
  EXPECT_EQ(at(3, 0), 0);
}

TEST_F(Card, HaltedTransferNeverCompletesAndContinueResumes) {
  program_dma(1, true, 0x03, 0, 1024);
  Nanos t0 = start_pro_record(1024);
  unmask(1);
  hw::clock::delay(100 * kByteNs - (hw::clock::now() - t0));
  dsp({0xD0});
  EXPECT_FALSE(hw::sblaster::transfer_running());
  hw::clock::delay(5 * hw::kNanosPerSecond);
  EXPECT_FALSE(irq_requested(5));
  EXPECT_EQ(at(3, 99), counted_byte(99));  // the bytes of its time so far
  EXPECT_EQ(at(3, 100), 0);                          // nothing after the halt
  dsp({0xD4});
  Nanos resumed = hw::clock::now();
  EXPECT_TRUE(hw::sblaster::transfer_running());
  hw::clock::delay(923 * kByteNs);
  EXPECT_FALSE(irq_requested(5));
  hw::clock::delay(2 * kByteNs);
  EXPECT_TRUE(irq_requested(5));
  EXPECT_EQ(at(3, 1023), counted_byte(1023));
  // Byte 100's time had come 0.1 us before the halt; the block's clock
  // stood still while halted.
  EXPECT_EQ(jack_.calls.front().start, t0);
  EXPECT_EQ(jack_.calls.back().start, resumed - 100);
  EXPECT_EQ(jack_.calls.back().frames, 924u);
  EXPECT_EQ(jack_.count, 1024u);
}

TEST_F(Card, WrongDmaChannelNeverCompletes) {
  // The card is on channel 1; detection tries channel 0 first.
  program_dma(0, false, 0x03, 0, 1024);
  dsp({0x40, kTc, 0x48, 0xFF, 0x03, 0x91});
  unmask(0);
  hw::clock::delay(2 * hw::kNanosPerSecond);
  EXPECT_FALSE(irq_requested(5));
  EXPECT_EQ(hw::dma::remaining(0), 1024u);
}

TEST_F(Card, PlayReadsTheBlockThroughTheChannel) {
  program_dma(1, false, 0x03, 0, 1024);
  dsp({0x40, kTc, 0x48, 0xFF, 0x03, 0x91});
  unmask(1);
  hw::clock::delay(1024 * kByteNs + 1'000);
  EXPECT_TRUE(irq_requested(5));
  EXPECT_TRUE(hw::dma::masked(1));  // single cycle: masked at terminal count
}

TEST_F(Card, ChannelUnmaskedLateStartsTheBlockLate) {
  program_dma(1, true, 0x03, 0, 512);
  start_pro_record(512);
  hw::clock::delay(100'000'000);
  EXPECT_EQ(at(3, 0), 0);  // masked: the time does not count
  unmask(1);
  hw::clock::delay(512 * kByteNs - 1'000'000);
  EXPECT_FALSE(irq_requested(5));
  hw::clock::delay(2'000'000);
  EXPECT_TRUE(irq_requested(5));
}

// The program starts the block before it unmasks the channel. On the real
// clock the host then sleeps once, to the block's end, not first for the
// card's look at the channel, and the jack is asked for the whole block in
// one request that ends at the present (a live input holds only recent
// frames); the block counts from the unmask. On the virtual clock the look
// comes on time.
TEST_F(Card, ABlockStartedBeforeTheUnmaskCostsTheHostOneWakeUp) {
  for (hw::ClockKind kind : {hw::ClockKind::virtual_time, hw::ClockKind::real}) {
    SCOPED_TRACE(kind == hw::ClockKind::real ? "real" : "virtual");
    jack_ = {};
    config_.clock = kind;
    power({});
    hw::clock::cancel(hw::Event::vga_frame);
    hw::clock::cancel(hw::Event::pit);
    constexpr uint16_t kLength = 128;  // 5.9 ms
    program_dma(1, true, 0x03, 0, kLength);
    Nanos t0 = start_pro_record(kLength);
    unmask(1);
    Nanos opened = hw::clock::now();
    hw::clock::idle();
    if (kind == hw::ClockKind::virtual_time) {
      EXPECT_LT(hw::clock::now(), t0 + kLength * kByteNs) << "the look at the channel, on time";
      while (!irq_requested(5)) hw::clock::idle();
    } else {
      EXPECT_TRUE(irq_requested(5)) << "one sleep, to the block's end";
      ASSERT_EQ(jack_.calls.size(), 1u) << "one request for the block";
      EXPECT_GE(jack_.calls.front().start, t0);
      EXPECT_LE(jack_.calls.front().start, opened);
      EXPECT_LE(jack_.calls.front().start + kLength * kByteNs, hw::clock::now());
    }
    EXPECT_GE(hw::clock::now(), t0 + kLength * kByteNs);
    EXPECT_EQ(jack_.count, kLength);
    for (uint32_t k = 0; k < kLength; ++k) ASSERT_EQ(at(3, static_cast<uint16_t>(k)), counted_byte(k)) << k;
  }
}

TEST_F(Card, ResetPulseStopsTheTransferAndWithdrawsTheRequest) {
  program_dma(1, true, 0x03, 0, 512);
  start_pro_record(512);
  unmask(1);
  hw::clock::delay(10 * kByteNs);
  reset_pulse();
  EXPECT_FALSE(hw::sblaster::transfer_running());
  hw::clock::delay(hw::kNanosPerSecond);
  EXPECT_FALSE(irq_requested(5));
  EXPECT_EQ(at(3, 20), 0);

  // A completed block's request goes when the program reads the status.
  program_dma(1, true, 0x03, 0, 64);
  start_pro_record(64);
  unmask(1);
  hw::clock::delay(64 * kByteNs + 1'000);
  ASSERT_TRUE(irq_requested(5));
  hw::inb(0x22E);
  EXPECT_FALSE(irq_requested(5));
}

TEST_F(Card, IrqTestRaisesTheLine) {
  dsp({0xF2});
  EXPECT_TRUE(irq_requested(5));
}

}  // namespace
