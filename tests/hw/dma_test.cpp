/*
 * Drives the emulated DMA controller as a program would, through its ports, and then plays the
 * device's part by offering or taking bytes. The helper program() sets up one channel, after which
 * write_memory or read_memory moves bytes until the count runs out and returns how many went
 * through. The tests then compare physical memory, the channel's address and its mask with
 * worked-out values. Each test begins with a power-on, and several rely on untouched memory
 * reading as zero.
 */
#include "hw/dma.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <utility>
#include <vector>

#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/ports.h"

namespace {

using hw::dma::Direction;

// Indexed by channel; the page ports don't follow channel order.
constexpr std::array<uint16_t, 4> kPagePort{0x87, 0x83, 0x81, 0x82};
// The low two bits are left zero in these modes, so program() can add the channel number.
constexpr uint8_t kRecord = 0x44;   // single, increment, write to memory
constexpr uint8_t kPlay = 0x48;     // single, increment, read from memory
constexpr uint8_t kAutoInit = 0x10;

class Dma : public ::testing::Test {
 protected:
  void SetUp() override { hw::power_on({}); }

  // The program's sequence: mask, flip-flop, mode, address, page, count,
  // unmask.
  static void program(int ch, uint8_t mode, uint32_t physical, uint16_t count) {
    // Bit 2 set means mask, so channel 1 sends 5 here and 1 at the end to unmask.
    hw::outb(0x0A, static_cast<uint8_t>(ch + 4));
    hw::outb(0x0C, 0);
    hw::outb(0x0B, static_cast<uint8_t>(mode + ch));
    hw::outb(static_cast<uint16_t>(2 * ch), physical & 0xFF);
    hw::outb(static_cast<uint16_t>(2 * ch), (physical >> 8) & 0xFF);
    hw::outb(kPagePort[ch], static_cast<uint8_t>(physical >> 16));
    hw::outb(static_cast<uint16_t>(2 * ch + 1), count & 0xFF);
    hw::outb(static_cast<uint16_t>(2 * ch + 1), count >> 8);
    hw::outb(0x0A, static_cast<uint8_t>(ch));
  }
  // Distinct rising bytes, so a value found in memory tells which offered byte landed there.
  // Starting at 1 keeps short ramps apart from untouched zeros.
  static std::vector<uint8_t> ramp(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
  }
  static uint8_t* mem() { return hw::memory::raw(); }
};

TEST_F(Dma, PowerOnEveryChannelMasked) {
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_TRUE(hw::dma::masked(ch));
    EXPECT_FALSE(hw::dma::ready(ch, Direction::to_memory));
  }
}

class DmaChannel : public Dma, public ::testing::WithParamInterface<int> {};

// Count n moves n + 1 bytes to page:offset; then the channel masks itself.
TEST_P(DmaChannel, RecordLandsAtPageOffsetAndMasksAtTerminalCount) {
  int ch = GetParam();
  program(ch, kRecord, 0x5'1230, 9);
  EXPECT_TRUE(hw::dma::ready(ch, Direction::to_memory));
  EXPECT_EQ(hw::dma::remaining(ch), 10u);
  // Offers 16 bytes to a block of 10, so the controller has to cut the transfer short.
  auto bytes = ramp(16);
  EXPECT_EQ(hw::dma::write_memory(ch, bytes), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(mem()[0x5'1230 + i], i + 1) << i;
  EXPECT_EQ(mem()[0x5'123A], 0) << "one byte too many";
  EXPECT_TRUE(hw::dma::masked(ch));
  EXPECT_FALSE(hw::dma::ready(ch, Direction::to_memory));
  EXPECT_EQ(hw::dma::remaining(ch), 0u);
  EXPECT_EQ(hw::dma::current_address(ch), 0x5'123Au);
  EXPECT_EQ(hw::inb(0x08) & 0x0F, 1 << ch) << "terminal count status";
  EXPECT_EQ(hw::inb(0x08) & 0x0F, 0) << "reading the status clears it";
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaChannel, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Channel" + std::to_string(info.param); });

TEST_F(Dma, AddressWrapsInsideThePage) {
  // Four bytes from offset 0xFFFE: two fill the page's end, and the other two go to offsets 0 and
  // 1 of the same page, since the page register takes no carry.
  program(1, kRecord, 0x2'FFFE, 3);
  auto bytes = ramp(4, 0xA1);
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 4u);
  EXPECT_EQ(mem()[0x2'FFFE], 0xA1);
  EXPECT_EQ(mem()[0x2'FFFF], 0xA2);
  EXPECT_EQ(mem()[0x2'0000], 0xA3);
  EXPECT_EQ(mem()[0x2'0001], 0xA4);
  EXPECT_EQ(mem()[0x3'0000], 0) << "the page must not advance";
}

TEST_F(Dma, TransferStopsAtTerminalCountAcrossCalls) {
  program(1, kRecord, 0x1'0000, 4);
  auto bytes = ramp(3);
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 3u);
  EXPECT_EQ(hw::dma::remaining(1), 2u);
  // Count 4 means five bytes in all. Three went in the first call, so this one takes two of the
  // three offered and the next takes none.
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 2u);
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 0u);
}

TEST_F(Dma, DirectionMustMatchTheMode) {
  program(1, kRecord, 0x1'0000, 15);
  std::array<uint8_t, 4> out{};
  EXPECT_FALSE(hw::dma::ready(1, Direction::from_memory));
  EXPECT_EQ(hw::dma::read_memory(1, out), 0u);
  program(1, kPlay, 0x1'0000, 15);
  auto bytes = ramp(4);
  EXPECT_FALSE(hw::dma::ready(1, Direction::to_memory));
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 0u);
  EXPECT_EQ(mem()[0x1'0000], 0);
}

TEST_F(Dma, PlayReadsFromMemory) {
  auto src = ramp(8, 0x40);
  std::copy(src.begin(), src.end(), mem() + 0x3'4000);
  program(3, kPlay, 0x3'4000, 7);
  std::array<uint8_t, 12> out{};
  EXPECT_EQ(hw::dma::read_memory(3, out), 8u);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
  EXPECT_TRUE(hw::dma::masked(3));
}

TEST_F(Dma, MaskedChannelMovesNothing) {
  program(1, kRecord, 0x1'0000, 15);
  hw::outb(0x0A, 0x05);
  auto bytes = ramp(4);
  EXPECT_FALSE(hw::dma::ready(1, Direction::to_memory));
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 0u);
  // Unmasking is enough here: address and count survived the mask, so no new programming is
  // needed.
  hw::outb(0x0A, 0x01);
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 4u);
}

TEST_F(Dma, UnmaskAfterTerminalCountNeedsANewCount) {
  program(1, kRecord, 0x1'0000, 1);
  auto bytes = ramp(4);
  ASSERT_EQ(hw::dma::write_memory(1, bytes), 2u);
  hw::outb(0x0A, 0x01);
  EXPECT_FALSE(hw::dma::ready(1, Direction::to_memory)) << "the wrapped count is no block";
  program(1, kRecord, 0x1'0000, 1);
  EXPECT_TRUE(hw::dma::ready(1, Direction::to_memory));
}

TEST_F(Dma, AutoInitReloadsAndStaysUnmasked) {
  program(1, kRecord | kAutoInit, 0x1'0100, 3);
  auto bytes = ramp(6);
  EXPECT_EQ(hw::dma::write_memory(1, bytes), 6u);
  EXPECT_FALSE(hw::dma::masked(1));
  // The block is four bytes. Bytes 1 to 4 fill it, the reload goes back to 0x1'0100, and 5 and 6
  // overwrite the first two places, so the last still holds 4.
  EXPECT_EQ(hw::dma::current_address(1), 0x1'0102u);
  EXPECT_EQ(mem()[0x1'0100], 5);
  EXPECT_EQ(mem()[0x1'0103], 4);
}

// Where each byte of a ramp lands when a run of it crosses the address
// counter's wrap, terminal count with a reload, or the end of memory.
TEST_F(Dma, EveryByteLandsAtItsOwnAddress) {
  constexpr uint8_t kDecrement = 0x20;
  // One transfer on channel 1. The memory list also names places that must still be 0, next to
  // where a wrong carry or wrap would write.
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t physical;
    uint16_t count;
    size_t bytes;  // offered
    uint32_t moved;
    std::vector<std::pair<uint32_t, uint8_t>> memory;  // physical address, byte
    uint32_t address_after;
  };
  // In the second case a block is three bytes: 1 to 3, then 4 to 6 over them, then 7 and 8 over
  // the first two, which leaves 6 at 0x4'0000. In the third, count and address run on although no
  // byte is stored, and nothing folds back to address 0.
  const Case cases[] = {
      {"falling, wrapping below 0", kRecord | kDecrement, 0x2'0001, 3, 6, 4,
       {{0x2'0001, 1}, {0x2'0000, 2}, {0x2'FFFF, 3}, {0x2'FFFE, 4}, {0x1'FFFF, 0}}, 0x2'FFFD},
      {"auto-init reloads twice, then wraps", kRecord | kAutoInit, 0x4'FFFE, 2, 8, 8,
       {{0x4'FFFE, 7}, {0x4'FFFF, 8}, {0x4'0000, 6}, {0x5'0000, 0}}, 0x4'0000},
      {"past the end of memory nothing is stored", kRecord, 0x10'0000, 4, 5, 5,
       {{0x0'0000, 0}, {0x0'0004, 0}}, 0x10'0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Powers on again for each case, so bytes from the previous one can't satisfy or spoil the
    // zero checks.
    SetUp();
    program(1, c.mode, c.physical, c.count);
    auto bytes = ramp(c.bytes);
    EXPECT_EQ(hw::dma::write_memory(1, bytes), c.moved);
    for (auto [at, value] : c.memory) EXPECT_EQ(mem()[at], value) << std::hex << at;
    EXPECT_EQ(hw::dma::current_address(1), c.address_after);
  }
}

TEST_F(Dma, PlayPastTheEndOfMemoryReadsFloatingBus) {
  // Offsets FFFE, FFFF, 0 and 1 of page 0x1F all lie beyond memory. The transfer still counts all
  // four bytes.
  program(2, kPlay, 0x1F'FFFE, 3);
  std::array<uint8_t, 4> out{};
  EXPECT_EQ(hw::dma::read_memory(2, out), 4u);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Dma, RegistersReadBackThroughTheFlipFlop) {
  program(2, kRecord, 0x0'ABCD, 0x1234);
  // Sets the flip-flop to the low byte; reads toggle it just as writes do, so each register gives
  // low, then high.
  hw::outb(0x0C, 0);
  EXPECT_EQ(hw::inb(0x04), 0xCD);
  EXPECT_EQ(hw::inb(0x04), 0xAB);
  EXPECT_EQ(hw::inb(0x05), 0x34);
  EXPECT_EQ(hw::inb(0x05), 0x12);
  EXPECT_EQ(hw::inb(0x81), 0x00);
}

TEST_F(Dma, MasterClearAndMaskRegisters) {
  program(1, kRecord, 0x1'0000, 15);
  hw::outb(0x0D, 0);
  EXPECT_TRUE(hw::dma::masked(1));
  hw::outb(0x0E, 0);
  for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(hw::dma::masked(ch));
  // Writes all four mask bits at once: 0b1010 masks channels 1 and 3 and opens 0 and 2.
  hw::outb(0x0F, 0b1010);
  EXPECT_FALSE(hw::dma::masked(0));
  EXPECT_TRUE(hw::dma::masked(1));
  EXPECT_FALSE(hw::dma::masked(2));
  EXPECT_TRUE(hw::dma::masked(3));
}

TEST_F(Dma, ChannelsBeyondThreeAreNotOnThisController) {
  auto bytes = ramp(4);
  // Channel numbers outside 0 to 3, negative ones too, have to give false or 0 and not reach the
  // channel registers.
  EXPECT_FALSE(hw::dma::ready(5, Direction::to_memory));
  EXPECT_EQ(hw::dma::write_memory(5, bytes), 0u);
  EXPECT_EQ(hw::dma::remaining(-1), 0u);
}

}  // namespace
