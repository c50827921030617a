/*
 * Follows key presses from the controller through interrupt 9 into the BIOS buffer, and checks
 * what the ports and the Ctrl-Break vector show on the way. A press only queues the key; it moves
 * on when the machine next gets to deliver an interrupt, at a port access or when interrupts are
 * turned back on. Tests therefore press, call access(), then look at the buffer. The break
 * handlers record what they saw in g_breaks, which SetUp clears after powering on.
 */
#include "hw/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace {

// BIOS key words: the scan code in the high byte, the ASCII code in the low one. F1 has no
// character, so its low byte is 0.
constexpr uint16_t kKeyA = 0x1E61;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kF1 = 0x3B00;

struct BreakCall {
  bool flag = true;
  bool in_interrupt = false;
  int buffered = -1;
};
std::vector<BreakCall> g_breaks;

void break_isr() {
  // Recorded inside the handler, since the flag and the buffer may differ once it has returned.
  g_breaks.push_back({hw::cpu::interrupts_enabled(), hw::cpu::in_interrupt(), hw::keyboard::waiting()});
}
void exiting_break_isr() {
  break_isr();
  throw hw::ProgramExit{254};
}

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::power_on({});
    g_breaks.clear();
  }
  // The value read does not matter; the access gives a pending interrupt its chance to run.
  static void access() { hw::inb(0x300); }
  static std::vector<uint16_t> drain() {
    std::vector<uint16_t> keys;
    while (auto k = hw::keyboard::take()) keys.push_back(*k);
    return keys;
  }
};

TEST_F(Keyboard, PressReachesTheBiosBufferThroughVector9) {
  hw::keyboard::press(kKeyA);
  EXPECT_FALSE(hw::keyboard::peek()) << "only the interrupt moves the key";
  EXPECT_EQ(hw::keyboard::waiting(), 1);
  access();
  EXPECT_EQ(hw::keyboard::peek(), kKeyA);
  EXPECT_EQ(hw::keyboard::peek(), kKeyA) << "peek must not take";
  EXPECT_EQ(hw::keyboard::take(), kKeyA);
  EXPECT_FALSE(hw::keyboard::take());
  EXPECT_EQ(hw::keyboard::waiting(), 0);
  EXPECT_EQ(hw::pic::isr(0), 0) << "the BIOS handler sends its EOI";
}

TEST_F(Keyboard, KeysPressedTogetherArriveInOrder) {
  for (uint16_t k : {kKeyA, kF1, kEsc}) hw::keyboard::press(k);
  EXPECT_EQ(hw::keyboard::waiting(), 3);
  for (int i = 0; i < 5; ++i) access();
  EXPECT_EQ(drain(), (std::vector<uint16_t>{kKeyA, kF1, kEsc}));
}

TEST_F(Keyboard, KeysWaitWhileInterruptsAreOff) {
  hw::cli();
  hw::keyboard::press(kKeyA);
  for (int i = 0; i < 5; ++i) access();
  EXPECT_FALSE(hw::keyboard::peek());
  // Turning interrupts on delivers the waiting key by itself, with no port access in between.
  hw::sti();
  EXPECT_EQ(hw::keyboard::peek(), kKeyA);
}

TEST_F(Keyboard, FullBufferDropsFurtherKeys) {
  // Keys 0x1000 to 0x100F fill the 16 places; the last four are lost, and the older ones stay.
  for (int i = 0; i < 20; ++i) hw::keyboard::press(static_cast<uint16_t>(0x1000 + i));
  for (int i = 0; i < 30; ++i) access();
  auto keys = drain();
  ASSERT_EQ(keys.size(), 16u);
  EXPECT_EQ(keys.front(), 0x1000);
  EXPECT_EQ(keys.back(), 0x100F);
}

TEST_F(Keyboard, PortsShowTheScanCodeAndTheOutputBuffer) {
  EXPECT_EQ(hw::inb(0x64) & 0x01, 0);
  // Holds the key at the controller, so that the full output buffer, bit 0 of port 0x64, can be
  // seen.
  hw::cli();
  hw::keyboard::press(kF1);
  EXPECT_EQ(hw::inb(0x64) & 0x01, 1);
  EXPECT_EQ(hw::inb(0x60), 0x3B);
  hw::sti();
  EXPECT_EQ(hw::inb(0x64) & 0x01, 0);
  EXPECT_EQ(hw::inb(0x60), 0x3B) << "the last scan code stays";
  EXPECT_EQ(hw::inb(0x61), 0);
}

TEST_F(Keyboard, CtrlBreakEmptiesTheBufferAndCalls1BhWithTheFlagClear) {
  hw::cpu::set_vector(0x1B, break_isr);
  hw::keyboard::press(kKeyA);
  hw::keyboard::press(kF1);
  access();
  access();
  hw::keyboard::press(0, true);
  access();
  ASSERT_EQ(g_breaks.size(), 1u);
  EXPECT_FALSE(g_breaks[0].flag);
  EXPECT_TRUE(g_breaks[0].in_interrupt);
  EXPECT_EQ(g_breaks[0].buffered, 0) << "the buffer is emptied before 1Bh";
  // The buffer was empty during the handler, so this marker is put in after 1Bh returns.
  EXPECT_EQ(drain(), std::vector<uint16_t>{hw::keyboard::kCtrlBreak});
  EXPECT_EQ(hw::pic::isr(0), 0);
}

TEST_F(Keyboard, BreakHandlerThatEndsTheProgramIsFine) {
  hw::cpu::set_vector(0x1B, exiting_break_isr);
  hw::keyboard::press(0, true);
  hw::keyboard::press(kKeyA);
  try {
    access();
    FAIL() << "the break handler's program end did not come through";
  } catch (const hw::ProgramExit& e) {
    EXPECT_EQ(e.code, 254);
  }
  EXPECT_EQ(g_breaks.size(), 1u);
  // The exception leaves through the interrupt code, which still has to restore the interrupt flag
  // and its nesting state.
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  EXPECT_FALSE(hw::cpu::in_interrupt());
  // Never acknowledged, as on the real machine: line 1 stays in service.
  EXPECT_EQ(hw::pic::isr(0), 1 << 1);
}

TEST_F(Keyboard, DefaultBreakVectorIgnoresCtrlBreak) {
  hw::keyboard::press(kKeyA);
  access();
  hw::keyboard::press(0, true);
  access();
  EXPECT_EQ(drain(), std::vector<uint16_t>{hw::keyboard::kCtrlBreak});
}

}  // namespace
