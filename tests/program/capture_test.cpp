// Recording: the DMA and DSP sequences from the trace, blocks at the rate
// the time constant gives, which buffer the display reads, pause and
// resume, capture_stop and a null block handler, and shutdown.
#include <cmath>
#include <vector>

#include "config/settings.h"
#include "hw/cpu.h"
#include "hw/dma.h"
#include "hw/keyboard.h"
#include "hw/memory.h"
#include "hw/pic.h"
#include "hw/sblaster.h"
#include "program/console.h"
#include "program/startup_machine.h"
#include "sb/capture.h"
#include "sb/dsp.h"

namespace startup_test {
namespace {

using korval::settings;

// A sawtooth of 7 ms: every block of the recording looks different.
struct SawJack : hw::InputJack {
  // The value depends only on machine time, so any two reads of the same moment agree. i /
  // channels gives both samples of a stereo frame the same time and thus the same value.
  void sample(hw::Nanos start, uint32_t frames_per_second, int channels, std::span<int16_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      hw::Nanos t = start + static_cast<hw::Nanos>(i / channels) * hw::kNanosPerSecond / frames_per_second;
      // A ramp from -30000 to just under 30000: 3.5 ms into a period gives 0. A 1024-byte block
      // lasts about 47.1 ms, which is no multiple of 7 ms, so neighbouring blocks begin at
      // different points of the ramp.
      out[i] = static_cast<int16_t>((t % 7'000'000) * 60000 / 7'000'000 - 30000);
    }
  }
};

// What note_block found at one block interrupt. named is the value of current_buffer at that time;
// named_bytes come through sample_at, other_bytes straight from the memory of the other buffer.
struct BlockSeen {
  hw::Nanos time;
  int16_t named;
  std::vector<uint8_t> named_bytes;
  std::vector<uint8_t> other_bytes;
  bool quiet;  // no transfer wrote either buffer while the handler ran
};
std::vector<BlockSeen> g_blocks;

std::vector<uint8_t> bytes_of(int index, uint16_t n) {
  std::vector<uint8_t> b(n);
  for (uint16_t i = 0; i < n; ++i) b[i] = hw::far_byte(korval::capture_buffers[index].data, i);
  return b;
}

// Installed as the block handler. It copies both buffers, lets time pass, then reads both again.
// The size is taken from buffer 0, so both buffers must have the same size, as start sets them.
void note_block() {
  uint16_t n = korval::capture_buffers[0].size;
  BlockSeen seen{hw::clock::now(), korval::current_buffer, {}, bytes_of(1 - korval::current_buffer, n), true};
  for (uint16_t i = 0; i < n; ++i) seen.named_bytes.push_back(korval::sample_at(i));
  for (int i = 0; i < 50; ++i) hw::inb(0x80);  // the handler's own time passes
  // Which copy belongs to buffer 0 depends on named. As named_bytes came through sample_at, this
  // also fails if sample_at reads a buffer other than the named one while their contents differ.
  seen.quiet = bytes_of(0, n) == (seen.named == 0 ? seen.named_bytes : seen.other_bytes) &&
               bytes_of(1, n) == (seen.named == 1 ? seen.named_bytes : seen.other_bytes);
  g_blocks.push_back(std::move(seen));
}

class Capture : public MachineTest {
 protected:
  SawJack jack;

  // A card found as sb_init finds it, with the block size of a display mode.
  void start(hw::CardKind kind, int dma = 1, uint16_t block = 1024, bool trace = false) {
    config.card = hw::CardConfig{kind, 0x220, 5, dma};
    config.input = &jack;
    config.trace = trace;
    power_on();
    // g_blocks is global and outlives a test, so blocks of an earlier machine must go before this
    // one records.
    g_blocks.clear();
    settings.sb_port = 0x220, settings.sb_irq = 5, settings.sb_dma = static_cast<int16_t>(dma);
    ASSERT_EQ(korval::sb_init(0, 0, 0), korval::SB_OK);
    for (auto& b : korval::capture_buffers) b.size = block;
  }
  // capture_stop and transfer_mode are globals that other tests change, so both are set again
  // before the start.
  void record() {
    korval::capture_stop = 0;
    korval::transfer_mode = korval::TRANSFER_RECORD;
    ASSERT_EQ(korval::start_transfer(korval::transfer_mode), 0);
  }
  void run_for(double seconds) { hw::clock::delay(static_cast<hw::Nanos>(seconds * 1e9)); }
};

// The channel is masked first, and 0x0C resets the low/high byte order before address and count go
// out low byte first. The count is one less than the block: 1024 - 1 = 0x03FF, sent as 0xFF, 0x03.
TEST_F(Capture, RecordingOnChannel1ProgramsTheDmaInOrder) {
  start(hw::CardKind::sb16, 1, 1024, true);
  std::size_t from = host.trace_lines.size();
  record();
  const auto& b = korval::capture_buffers[0];
  std::vector<std::pair<int, int>> expected = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x45}, {0x02, b.offset & 0xFF}, {0x02, b.offset >> 8},
      {0x83, b.page}, {0x03, 0xFF}, {0x03, 0x03}};
  std::vector<std::pair<int, int>> dma, after_dsp;
  bool dsp_seen = false;
  for (const auto& a : accesses(from)) {
    if (!a.out) continue;
    bool dma_port = a.port <= 0x0F || (a.port >= 0x80 && a.port <= 0x8F);
    if (a.port == 0x22C) dsp_seen = true;
    // The first DSP write divides the list. The only DMA write after it must be the unmasking,
    // 0x01 to port 0x0A for channel 1.
    if (dma_port) (dsp_seen ? after_dsp : dma).push_back({a.port, a.value});
  }
  EXPECT_EQ(dma, expected);
  EXPECT_EQ(after_dsp, (std::vector<std::pair<int, int>>{{0x0A, 0x01}}));
}

struct ChannelCase {
  int channel, address, count, page;
};

TEST_F(Capture, EachChannelHasItsPortsAndModes) {
  for (ChannelCase c : {ChannelCase{0, 0x00, 0x01, 0x87}, ChannelCase{1, 0x02, 0x03, 0x83},
                        ChannelCase{2, 0x04, 0x05, 0x81}, ChannelCase{3, 0x06, 0x07, 0x82}}) {
    for (korval::TransferMode mode : {korval::TRANSFER_PLAY, korval::TRANSFER_RECORD}) {
      config.trace = true;
      power_on();
      settings.sb_dma = static_cast<int16_t>(c.channel);
      std::size_t from = host.trace_lines.size();
      EXPECT_EQ(korval::dma_program(0x0003, 0x1234, 0x03FF, mode), 0);
      // The base byte carries the direction and the channel is added: recording on channel 3 gives
      // 0x44 + 3 = 0x47.
      int mode_byte = (mode == korval::TRANSFER_PLAY ? 0x48 : 0x44) + c.channel;
      std::vector<std::pair<int, int>> expected = {{0x0A, 4 + c.channel}, {0x0C, 0},      {0x0B, mode_byte},
                                                   {c.address, 0x34},     {c.address, 0x12}, {c.page, 0x03},
                                                   {c.count, 0xFF},       {c.count, 0x03}};
      std::vector<std::pair<int, int>> seen;
      for (const auto& a : accesses(from))
        if (a.out) seen.push_back({a.port, a.value});
      EXPECT_EQ(seen, expected) << "channel " << c.channel << " mode " << mode;
    }
  }
}

// The mode is rejected after the mask and the byte-order reset have been written. With 0x05 as the
// sole write to 0x0A, nothing opens the channel again.
TEST_F(Capture, AnUnknownModeLeavesTheChannelMasked) {
  config.trace = true;
  power_on();
  settings.sb_dma = 1;
  EXPECT_EQ(korval::dma_program(0, 0, 0, 3), 1);
  EXPECT_EQ(writes_to(0x0A), (std::vector<int>{0x05}));
  EXPECT_EQ(writes_to(0x0C), (std::vector<int>{0x00}));
  EXPECT_TRUE(writes_to(0x0B).empty());
}

struct SequenceCase {
  hw::CardKind kind;
  int16_t stereo;
  uint16_t block;
  std::vector<int> dsp;
};

// Lengths are again one less than the block, low byte first: 1088 - 1 = 0x043F goes out as 0x3F,
// 0x04. The SB16 sequence has a mode byte before the length, 0x20 for stereo and 0x00 for mono.
TEST_F(Capture, DspSequencesOfBothFamilies) {
  for (const SequenceCase& c : {SequenceCase{hw::CardKind::pro, 0, 1024, {0x40, 0xD2, 0x48, 0xFF, 0x03, 0x99}},
                                SequenceCase{hw::CardKind::sb16, 1, 1088, {0x40, 0xD2, 0xC9, 0x20, 0x3F, 0x04}},
                                SequenceCase{hw::CardKind::sb16, 0, 512, {0x40, 0xD2, 0xC9, 0x00, 0xFF, 0x01}}}) {
    start(c.kind, 1, c.block, true);
    settings.stereo = c.stereo;
    std::size_t from = host.trace_lines.size();
    record();
    EXPECT_EQ(writes_to(0x22C, from), c.dsp);
    // The card is filling buffer 0, yet current_buffer already names 1: a successful start moves
    // it on to the buffer the next transfer will use.
    EXPECT_EQ(korval::current_buffer, 1);
  }
}

// sb_init has not run here. The refusal must come before any port access and must leave
// current_buffer where it was.
TEST_F(Capture, StartIsRefusedWhileTheCardIsNotReady) {
  config.trace = true;
  power_on();
  EXPECT_EQ(korval::start_transfer(korval::TRANSFER_RECORD), 1);
  EXPECT_TRUE(accesses().empty());
  EXPECT_EQ(korval::current_buffer, 0);
}

// 1024 bytes at time constant 0xD2: 1,000,000 / 46 bytes a second.
TEST_F(Capture, BlocksArriveAtTheRateOfTheTimeConstant) {
  start(hw::CardKind::sb16);
  korval::set_block_handler(note_block);
  record();
  run_for(1.0);
  ASSERT_GE(g_blocks.size(), 20u);
  // 1024 bytes at 46 microseconds each take 47.104 ms, so one second holds 21 whole blocks. The 1
  // % tolerance leaves about 0.47 ms for the handler and the restart.
  double expected = 1024.0 / (1'000'000.0 / 46.0);
  for (std::size_t k = 1; k < g_blocks.size(); ++k) {
    double gap = static_cast<double>(g_blocks[k].time - g_blocks[k - 1].time) / 1e9;
    EXPECT_NEAR(gap, expected, expected * 0.01) << "block " << k;
  }
}

TEST_F(Capture, TheHandlerReadsTheBufferNamedOneBlockBehind) {
  start(hw::CardKind::sb16);
  korval::set_block_handler(note_block);
  record();
  run_for(0.5);
  ASSERT_GE(g_blocks.size(), 5u);
  for (std::size_t k = 0; k < g_blocks.size(); ++k) {
    // The first transfer went into buffer 0; block k sits in buffer k mod 2.
    EXPECT_EQ(g_blocks[k].named, static_cast<int16_t>((k + 1) % 2)) << k;
    EXPECT_TRUE(g_blocks[k].quiet) << "a transfer wrote during block_handler " << k;
    // At block 3, for example, the new data is in buffer 1 and the named buffer 0 holds block 2,
    // which was the other buffer one interrupt earlier. Block 0 has no predecessor to compare
    // with.
    if (k > 0) {
      EXPECT_EQ(g_blocks[k].named_bytes, g_blocks[k - 1].other_bytes) << k;
      EXPECT_NE(g_blocks[k].named_bytes, g_blocks[k].other_bytes) << k;
    }
  }
}

TEST_F(Capture, PauseHaltsTheBlocksAndResumeContinuesThem) {
  start(hw::CardKind::sb16);
  korval::set_block_handler(note_block);
  record();
  run_for(0.2);
  std::size_t before = g_blocks.size();
  ASSERT_GT(before, 0u);
  korval::pause_capture();
  // Without the pause, one second would bring about 21 more blocks.
  run_for(1.0);
  EXPECT_EQ(g_blocks.size(), before);
  korval::resume_capture();
  run_for(0.2);
  EXPECT_GT(g_blocks.size(), before + 2);
}

TEST_F(Capture, CaptureStopCallsTheHandlerOnceMoreAndStartsNothing) {
  start(hw::CardKind::sb16);
  korval::set_block_handler(note_block);
  record();
  // 10 ms is well inside the first block of 47.1 ms, so the stop is set while that transfer still
  // runs. Its completion accounts for the single handler call, and with no new start
  // current_buffer stays put.
  run_for(0.01);
  korval::capture_stop = 1;
  int16_t named = korval::current_buffer;
  run_for(1.0);
  ASSERT_EQ(g_blocks.size(), 1u);
  EXPECT_EQ(korval::current_buffer, named);
}

TEST_F(Capture, ANullHandlerOnlyRestarts) {
  start(hw::CardKind::sb16, 1, 1024, true);
  record();
  run_for(0.5);
  int irqs = 0;
  for (const auto& line : host.trace_lines)
    if (line.find(" irq 5") != std::string::npos) ++irqs;
  // Half a second holds ten whole blocks; nine leaves room for the restarts. Every interrupt after
  // the first block needs a restart, even with no handler set.
  EXPECT_GE(irqs, 9);
  EXPECT_TRUE(g_blocks.empty());
  EXPECT_TRUE(hw::sblaster::transfer_running());
}

TEST_F(Capture, WaitForBlockReturnsAfterOneBlockOrAtEsc) {
  start(hw::CardKind::sb16);
  record();
  int16_t before = korval::current_buffer;
  hw::Nanos t0 = hw::clock::now();
  korval::wait_for_block();
  EXPECT_NE(korval::current_buffer, before);
  // One block takes about 47.1 ms, so 60 ms allows one and rules out two.
  EXPECT_LT(hw::clock::now() - t0, 60'000'000);
  korval::pause_capture();  // no block will ever come
  press_at(static_cast<double>(hw::clock::now()) / 1e9 + 0.3, 0x011B);
  korval::wait_for_block();
  EXPECT_GE(hw::clock::now() - t0, 300'000'000);
}

// Before recording starts (only detection's test transfers have run) and
// after capture_stop no block will come: the wait returns at once and
// leaves a waiting key alone.
TEST_F(Capture, WaitForBlockReturnsAtOnceWhileNothingRecords) {
  for (korval::TransferMode mode : {korval::TransferMode{0}, korval::TRANSFER_PLAY, korval::TRANSFER_RECORD}) {
    start(hw::CardKind::sb16);
    korval::transfer_mode = mode;
    // Only the recording case sets capture_stop. In the other two it is 0, so transfer_mode alone
    // has to end the wait.
    korval::capture_stop = mode == korval::TRANSFER_RECORD ? 1 : 0;
    hw::keyboard::press(0x1E61);  // 'a'
    hw::Nanos t0 = hw::clock::now();
    korval::wait_for_block();
    EXPECT_LT(hw::clock::now() - t0, 1'000'000) << mode;
    EXPECT_TRUE(korval::key_waiting()) << mode;
  }
}

TEST_F(Capture, ShutdownPutsBackVectorMaskAndMemory) {
  config.card = hw::CardConfig{hw::CardKind::sb16, 0x220, 11, 1};
  power_on();
  uint32_t free_before = hw::far_core_left();
  hw::Isr kept = hw::cpu::vector(0x73);
  uint8_t slave_mask = hw::pic::imr(1);
  settings.sb_port = 0x220, settings.sb_irq = 11, settings.sb_dma = 1;
  ASSERT_EQ(korval::sb_init(0, 0, 0), korval::SB_OK);
  EXPECT_EQ(hw::cpu::vector(0x73), &korval::card_isr);
  EXPECT_EQ(hw::pic::imr(1), slave_mask & ~0x08);
  korval::capture_shutdown();
  EXPECT_EQ(hw::cpu::vector(0x73), kept);
  EXPECT_EQ(hw::pic::imr(1), slave_mask);
  EXPECT_EQ(hw::far_core_left(), free_before);
  EXPECT_TRUE(korval::capture_buffers[0].data.null());
  korval::capture_shutdown();  // a second time finds nothing to release
  EXPECT_EQ(hw::far_core_left(), free_before);
}

}  // namespace
}  // namespace startup_test
