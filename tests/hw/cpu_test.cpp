/*
 * Checks when the emulated CPU lets an interrupt handler run and what state it leaves behind. A
 * test raises a line on the PIC and then makes a hw call such as a port read, sti or
 * restore_flags, since a waiting request turns into a handler call only there. The handlers write
 * what they saw into file-level globals, which the test body reads afterwards. SetUp powers the
 * machine on again and empties both logs, so nothing recorded by one test reaches the next.
 */
#include "hw/cpu.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/machine.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace {

// Line 3 is free on the machine and masked at power-on; vector 0x0B.
constexpr int kLine = 3;
constexpr uint8_t kVector = 0x08 + kLine;
// Read for the access alone: the value is dropped, and the call gives the CPU a point at which to
// deliver.
constexpr uint16_t kEmptyPort = 0x300;

struct Entry {
  bool flag = false;
  bool in_interrupt = false;
};
std::vector<Entry> g_entries;
std::vector<int> g_order;

void record_isr() {
  g_entries.push_back({hw::cpu::interrupts_enabled(), hw::cpu::in_interrupt()});
  hw::outb(0x20, 0x20);
}

class Cpu : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::power_on({});
    g_entries.clear();
    g_order.clear();
    hw::cpu::set_vector(kVector, record_isr);
    hw::outb(0x21, 0xB8 & ~(1 << kLine));
  }
};

TEST_F(Cpu, HandlerRunsOnlyInsideHwCallAndNeverWhileFlagIsClear) {
  hw::cli();
  hw::pic::raise(kLine);
  EXPECT_TRUE(g_entries.empty()) << "a device request alone runs no handler";
  for (int i = 0; i < 100; ++i) hw::inb(kEmptyPort);
  EXPECT_TRUE(g_entries.empty()) << "delivered while the flag was clear";
  hw::sti();
  ASSERT_EQ(g_entries.size(), 1u);
  EXPECT_FALSE(g_entries[0].flag) << "handler must run with the flag clear";
  EXPECT_TRUE(g_entries[0].in_interrupt);
  EXPECT_TRUE(hw::cpu::interrupts_enabled()) << "IRET puts the flag back";
  EXPECT_FALSE(hw::cpu::in_interrupt());
}

TEST_F(Cpu, RequestIsDeliveredAtTheNextPortAccess) {
  hw::pic::raise(kLine);
  hw::inb(kEmptyPort);
  EXPECT_EQ(g_entries.size(), 1u);
}

void line3_raises_line1() {
  g_order.push_back(kLine);
  hw::pic::raise(1);  // higher priority than 3
  hw::sti();          // even with the flag set again, no nesting
  for (int i = 0; i < 10; ++i) hw::inb(kEmptyPort);
  g_order.push_back(-kLine);
  hw::outb(0x20, 0x20);
}
void line1_isr() {
  g_order.push_back(1);
  hw::outb(0x20, 0x20);
}

TEST_F(Cpu, NestedDeliveryIsImpossible) {
  hw::cpu::set_vector(kVector, line3_raises_line1);
  hw::cpu::set_vector(0x09, line1_isr);
  hw::pic::raise(kLine);
  hw::inb(kEmptyPort);
  EXPECT_EQ(g_order, (std::vector<int>{kLine, -kLine, 1}));
}

void throwing_isr() { throw hw::ProgramExit{7}; }

TEST_F(Cpu, ExceptionFromHandlerLeavesCpuSane) {
  hw::cpu::set_vector(kVector, throwing_isr);
  hw::pic::raise(kLine);
  try {
    hw::inb(kEmptyPort);
    FAIL() << "the handler's exception did not come out of the port access";
  } catch (const hw::ProgramExit& e) {
    EXPECT_EQ(e.code, 7);
  }
  // The unwinding has to restore what an IRET would. With the flag left clear, the port read at
  // the end of this test would deliver nothing.
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  EXPECT_FALSE(hw::cpu::in_interrupt());
  // The line was never acknowledged with an EOI; after one, delivery works.
  hw::cpu::set_vector(kVector, record_isr);
  hw::outb(0x20, 0x20);
  hw::pic::raise(kLine);
  hw::inb(kEmptyPort);
  EXPECT_EQ(g_entries.size(), 1u);
}

// Starts as true, so the false expected later also proves that soft_isr ran.
bool g_soft_flag = true;
// Sends no EOI: INT n reaches the vector without the PIC, so nothing is in service for it.
void soft_isr() {
  g_soft_flag = hw::cpu::interrupts_enabled();
  hw::pic::raise(kLine);
  hw::inb(kEmptyPort);  // a hw call inside: nothing may be delivered here
}

TEST_F(Cpu, SoftwareInterruptRunsWithFlagClearAndDeliversWaitingRequestsAfter) {
  hw::cpu::set_vector(0x1B, soft_isr);
  hw::cpu::software_interrupt(0x1B);
  EXPECT_FALSE(g_soft_flag);
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  EXPECT_TRUE(g_entries.empty());
  hw::inb(kEmptyPort);
  EXPECT_EQ(g_entries.size(), 1u) << "request raised inside INT n was lost";
}

TEST_F(Cpu, SoftwareInterruptKeepsAClearFlagClear) {
  hw::cpu::set_vector(0x1B, soft_isr);
  hw::cli();
  hw::cpu::software_interrupt(0x1B);
  EXPECT_FALSE(hw::cpu::interrupts_enabled());
  hw::inb(kEmptyPort);
  EXPECT_TRUE(g_entries.empty());
}

TEST_F(Cpu, SaveFlagsCliAndRestore) {
  bool was = hw::save_flags_cli();
  EXPECT_TRUE(was);
  bool inner = hw::save_flags_cli();
  EXPECT_FALSE(inner);
  hw::pic::raise(kLine);
  // Puts back the inner, clear state, so the request keeps waiting. The outer restore sets the
  // flag and delivers at once, with no port read between.
  hw::restore_flags(inner);
  EXPECT_TRUE(g_entries.empty());
  hw::restore_flags(was);
  EXPECT_EQ(g_entries.size(), 1u);
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
}

TEST_F(Cpu, NullVectorIsIgnored) {
  hw::cpu::set_vector(kVector, nullptr);
  hw::pic::raise(kLine);
  hw::inb(kEmptyPort);
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  // The PIC's in-service bit is set (1 << 3 is 8) although no handler was there to call.
  EXPECT_EQ(hw::pic::isr(0), 1 << kLine) << "acknowledged, waiting for an EOI";
}

}  // namespace

// The pixel's quiet path trusts one flag for "a line has asked while the
// flag is set, or the ports are traced": it must agree with the flag, the
// PIC and the trace after whatever changed one of them, inside a handler
// and after its IRET too. Line 4 stays masked, so its request waits.
bool g_busy_in_handler = true;
void busy_isr() {
  hw::pic::raise(4);
  g_busy_in_handler = hw::cpu::detail::points_busy;
  hw::outb(0x20, 0x20);
}

TEST_F(Cpu, ThePointsFlagFollowsTheFlagTheRequestsAndTheTrace) {
  auto agrees = [](bool traced) {
    return hw::cpu::detail::points_busy ==
           (traced || (hw::cpu::interrupts_enabled() && hw::pic::detail::requests != 0));
  };
  struct Step {
    const char* what;
    void (*run)();
    bool busy;
  };
  // The steps build on each other: each starts from the flag and requests its predecessor left, so
  // their order matters. A masked request counts as busy too, because the rule looks at raw
  // requests and not at what the PIC would pass on.
  const Step steps[] = {
      {"power-on", [] {}, false},
      {"a masked request", [] { hw::pic::raise(4); }, true},
      {"cli", [] { hw::cli(); }, false},
      {"sti", [] { hw::sti(); }, true},
      {"the request withdrawn", [] { hw::pic::lower(4); }, false},
      {"a handler that leaves a masked request", [] {
         hw::cpu::set_vector(kVector, busy_isr);
         hw::pic::raise(kLine);
         hw::inb(kEmptyPort);
       }, true},
      {"the request withdrawn again", [] { hw::pic::lower(4); }, false},
      {"INT n that leaves a masked request", [] {
         hw::cpu::set_vector(0x1B, [] { hw::pic::raise(4); });
         hw::cpu::software_interrupt(0x1B);
       }, true},
      {"saved flags, cli", [] { hw::save_flags_cli(); }, false},
      {"flags restored", [] { hw::restore_flags(true); }, true},
  };
  for (const Step& s : steps) {
    s.run();
    EXPECT_EQ(hw::cpu::detail::points_busy, s.busy) << s.what;
    EXPECT_TRUE(agrees(false)) << s.what;
  }
  EXPECT_FALSE(g_busy_in_handler) << "the flag is clear in a handler";
  // Tracing alone keeps the points busy, with no request and with the flag clear. The untraced
  // round shows the same steps giving false.
  for (bool trace : {true, false}) {
    hw::MachineConfig config;
    config.trace = trace;
    hw::power_on(config);
    EXPECT_EQ(hw::cpu::detail::points_busy, trace) << "power-on, trace " << trace;
    hw::pic::raise(4);
    hw::cli();
    EXPECT_EQ(hw::cpu::detail::points_busy, trace) << "flag clear, trace " << trace;
    EXPECT_TRUE(agrees(trace));
  }
}
