/*
 * Drives the interrupt controller pair through its ports and through direct raise and lower calls,
 * then checks which handlers ran and in what order. The fixture powers the machine on, puts a
 * recording handler on each of the 16 lines and opens the master's mask. A raised line reaches its
 * handler when the CPU next takes interrupts, at a port access or at sti(), so tests follow a
 * raise with access() or gather requests between cli() and sti(). Handlers append to the shared
 * g_delivered, and g_send_eoi decides whether they leave their line in service.
 */
#include "hw/pic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/ports.h"

namespace {

constexpr uint16_t kEmptyPort = 0x300;
constexpr uint8_t kOcw3ReadIrr = 0x0A;
constexpr uint8_t kOcw3ReadIsr = 0x0B;

// Every line's handler records the line and, unless told not to, sends the
// EOIs a handler of that line would send.
std::vector<int> g_delivered;
bool g_send_eoi = true;

template <int Line>
void line_isr() {
  g_delivered.push_back(Line);
  if (!g_send_eoi) return;
  if (Line >= 8) hw::outb(0xA0, 0x20);
  hw::outb(0x20, 0x20);
}

template <int... Lines>
void install(std::integer_sequence<int, Lines...>) {
  ((hw::cpu::set_vector(Lines < 8 ? 0x08 + Lines : 0x70 + Lines - 8, line_isr<Lines>)), ...);
}

struct TraceHost : hw::Host {
  std::vector<std::string> lines;
  void trace(std::string_view line) override { lines.emplace_back(line); }
};

class Pic : public ::testing::Test {
 protected:
  void SetUp() override { power_on({}); }
  void power_on(hw::MachineConfig config) {
    hw::power_on(config);
    g_delivered.clear();
    g_send_eoi = true;
    install(std::make_integer_sequence<int, 16>{});
    hw::outb(0x21, 0x00);  // all master lines open; the slave stays as set
  }
  static void access() { hw::inb(kEmptyPort); }
  // The OCW3 selects which register the next read of the same command port returns, so the write
  // must come first.
  static uint8_t read_register(uint16_t command_port, uint8_t ocw3) {
    hw::outb(command_port, ocw3);
    return hw::inb(command_port);
  }
};

TEST_F(Pic, PowerOnMasksAsTheBiosLeftThem) {
  // Powers on again because SetUp has already overwritten the master mask.
  hw::power_on({});
  EXPECT_EQ(hw::inb(0x21), 0xB8);
  EXPECT_EQ(hw::inb(0xA1), 0xFF);
  EXPECT_EQ(hw::pic::irr(0), 0);
  EXPECT_EQ(hw::pic::isr(0), 0);
}

TEST_F(Pic, IrqRaisedWhileMaskedIsDeliveredOnceWhenUnmasked) {
  hw::outb(0x21, 1 << 3);
  hw::pic::raise(3);
  for (int i = 0; i < 5; ++i) access();
  EXPECT_TRUE(g_delivered.empty());
  EXPECT_EQ(hw::pic::irr(0), 1 << 3) << "the request stays latched while masked";
  hw::outb(0x21, 0x00);
  for (int i = 0; i < 5; ++i) access();
  EXPECT_EQ(g_delivered, std::vector<int>{3});
}

TEST_F(Pic, SecondRequestWhilePendingIsOneRequest) {
  hw::cli();
  hw::pic::raise(5);
  hw::pic::raise(5);
  hw::sti();
  for (int i = 0; i < 5; ++i) access();
  EXPECT_EQ(g_delivered, std::vector<int>{5});
}

TEST_F(Pic, RequestWhileInServiceWaitsForTheEoi) {
  g_send_eoi = false;
  hw::pic::raise(5);
  access();
  hw::pic::raise(5);
  access();
  EXPECT_EQ(g_delivered, std::vector<int>{5});
  hw::outb(0x20, 0x20);
  access();
  EXPECT_EQ(g_delivered, (std::vector<int>{5, 5}));
}

TEST_F(Pic, FixedPriorityWithTheSlaveInPlaceOfLineTwo) {
  hw::outb(0xA1, 0x00);
  hw::cli();
  for (int line : {7, 4, 12, 8, 3, 1}) hw::pic::raise(line);
  hw::sti();
  EXPECT_EQ(g_delivered, (std::vector<int>{1, 8, 12, 3, 4, 7}));
}

TEST_F(Pic, HandlerWithoutEoiBlocksEqualAndLowerPriorities) {
  g_send_eoi = false;
  hw::pic::raise(4);
  access();
  ASSERT_EQ(g_delivered, std::vector<int>{4});
  // This second request stays latched behind the first and accounts for the later 4 in the final
  // list.
  hw::pic::raise(4);
  hw::pic::raise(6);
  for (int i = 0; i < 5; ++i) access();
  EXPECT_EQ(g_delivered, std::vector<int>{4}) << "equal and lower lines must wait";
  hw::pic::raise(1);
  access();
  EXPECT_EQ(g_delivered, (std::vector<int>{4, 1})) << "a higher line still gets through";
  // Line 1's handler ended without EOI too; two EOIs free 1, then 4.
  g_send_eoi = true;
  hw::outb(0x20, 0x20);
  access();
  EXPECT_EQ(g_delivered, (std::vector<int>{4, 1})) << "4 is still in service";
  hw::outb(0x20, 0x20);
  access();
  EXPECT_EQ(g_delivered, (std::vector<int>{4, 1, 4, 6}));
}

TEST_F(Pic, SlaveRequestSetsMasterLineTwoAndGivesVector0x70Base) {
  hw::outb(0xA1, static_cast<uint8_t>(~(1 << 3)));  // line 11 open
  hw::cli();
  hw::pic::raise(11);
  EXPECT_EQ(read_register(0xA0, kOcw3ReadIrr), 1 << 3);
  EXPECT_EQ(read_register(0x20, kOcw3ReadIrr), 1 << 2);
  g_send_eoi = false;
  hw::sti();
  EXPECT_EQ(g_delivered, std::vector<int>{11}) << "vector 0x73 must run line 11's handler";
  EXPECT_EQ(read_register(0xA0, kOcw3ReadIsr), 1 << 3);
  EXPECT_EQ(read_register(0x20, kOcw3ReadIsr), 1 << 2);
  EXPECT_EQ(hw::pic::irr(0), 0);
}

TEST_F(Pic, NonSpecificEoiClearsTheHighestInServiceBitOfItsChip) {
  hw::outb(0xA1, 0x00);
  g_send_eoi = false;
  hw::pic::raise(9);
  access();
  hw::pic::raise(0);
  access();  // line 0 is above the cascade, so it nests at the chip
  ASSERT_EQ(hw::pic::isr(0), 0b101);
  ASSERT_EQ(hw::pic::isr(1), 0b010);
  hw::outb(0xA0, 0x20);
  EXPECT_EQ(hw::pic::isr(1), 0);
  EXPECT_EQ(hw::pic::isr(0), 0b101);
  hw::outb(0x20, 0x20);
  EXPECT_EQ(hw::pic::isr(0), 0b100);
  hw::outb(0x20, 0x20);
  EXPECT_EQ(hw::pic::isr(0), 0);
}

TEST_F(Pic, SpecificEoiClearsTheNamedLine) {
  g_send_eoi = false;
  hw::pic::raise(5);
  access();
  hw::pic::raise(3);
  access();
  ASSERT_EQ(hw::pic::isr(0), (1 << 5) | (1 << 3));
  hw::outb(0x20, 0x60 | 5);
  EXPECT_EQ(hw::pic::isr(0), 1 << 3);
}

TEST_F(Pic, LowerWithdrawsARequestNotYetTaken) {
  hw::cli();
  hw::pic::raise(5);
  hw::pic::lower(5);
  hw::sti();
  access();
  EXPECT_TRUE(g_delivered.empty());
  EXPECT_EQ(hw::pic::irr(0), 0);
}

TEST_F(Pic, ImrReadsBackAndMasksTheSlaveThroughItsOwnRegister) {
  hw::outb(0xA1, 0xFF);
  hw::pic::raise(10);
  access();
  EXPECT_TRUE(g_delivered.empty());
  EXPECT_EQ(hw::pic::irr(0) & 4, 0) << "a masked slave line must not reach the master";
  hw::outb(0xA1, 0xFB);
  EXPECT_EQ(hw::inb(0xA1), 0xFB);  // the CPU takes line 10 at this access
  EXPECT_EQ(g_delivered, std::vector<int>{10});
}

TEST_F(Pic, InitialisationSequenceSetsTheVectorBase) {
  hw::cli();
  // After ICW1 the next three writes to 0x21 are taken as ICW2 to ICW4; only then does that port
  // set the mask again.
  hw::outb(0x20, 0x11);  // ICW1: cascade, ICW4 follows
  hw::outb(0x21, 0x50);  // ICW2: vectors 0x50..0x57
  hw::outb(0x21, 0x04);  // ICW3: slave on line 2
  hw::outb(0x21, 0x01);  // ICW4: 8086 mode
  EXPECT_EQ(hw::inb(0x21), 0x00) << "ICW1 clears the mask";
  hw::outb(0x21, 0xFF & ~(1 << 3));
  EXPECT_EQ(hw::inb(0x21), 0xF7);
  hw::cpu::set_vector(0x53, line_isr<100>);
  hw::pic::raise(3);
  hw::sti();
  EXPECT_EQ(g_delivered, std::vector<int>{100});
}

TEST_F(Pic, AutoEoiLeavesNothingInService) {
  hw::cli();
  hw::outb(0x20, 0x11);
  // Keeps the base at 0x08 so that the fixture's handlers still match their lines.
  hw::outb(0x21, 0x08);
  hw::outb(0x21, 0x04);
  hw::outb(0x21, 0x03);  // ICW4: auto EOI
  hw::outb(0x21, 0x00);
  g_send_eoi = false;
  hw::pic::raise(4);
  hw::sti();
  hw::pic::raise(4);
  access();
  EXPECT_EQ(g_delivered, (std::vector<int>{4, 4}));
  EXPECT_EQ(hw::pic::isr(0), 0);
}

TEST_F(Pic, AcknowledgeTracesTheLine) {
  TraceHost host;
  hw::MachineConfig config;
  config.host = &host;
  config.trace = true;
  // Tracing port 0x300 alone keeps the mask write and the handler's EOIs out of the expected
  // lines.
  config.trace_ranges = {{0x300, 0x300}};
  power_on(config);
  hw::outb(0xA1, 0x00);
  hw::pic::raise(10);
  access();
  // The interrupt is taken at the access, before its own trace line.
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0], "0 irq 10");
  EXPECT_EQ(host.lines[1], "0 in 0300 ff");
}

}  // namespace
