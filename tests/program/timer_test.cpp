// The 50 Hz timer: the chip's programming, the vector kept and put back,
// the tick handler's rate, and a null handler.
#include <string>

#include "hw/bios.h"
#include "hw/cpu.h"
#include "hw/pic.h"
#include "hw/pit.h"
#include "program/startup_machine.h"
#include "sb/timer.h"

namespace startup_test {
namespace {

int g_ticks = 0;
void count_tick() { ++g_ticks; }

class Timer : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    config.trace = true;
    power_on();
    g_ticks = 0;
  }
};

TEST_F(Timer, InstallProgramsFiftyHertzAndHooksVector8) {
  hw::Isr bios = hw::cpu::vector(8);
  korval::timer_install();
  EXPECT_EQ(writes_to(0x43), (std::vector<int>{0x36}));
  EXPECT_EQ(writes_to(0x40), (std::vector<int>{0x37, 0x5D}));
  hw::clock::delay(60'000'000);  // the new divisor starts with the next period
  EXPECT_EQ(hw::pit::divisor(), 23863u);
  EXPECT_EQ(hw::cpu::vector(8), &korval::timer_isr);
  EXPECT_TRUE(hw::cpu::interrupts_enabled());
  korval::timer_install();  // a second call only reprograms the divisor
  EXPECT_EQ(writes_to(0x40).size(), 4u);
  korval::timer_remove();
  EXPECT_EQ(writes_to(0x40), (std::vector<int>{0x37, 0x5D, 0x37, 0x5D, 0x00, 0x00}));
  hw::clock::delay(30'000'000);
  EXPECT_EQ(hw::pit::divisor(), 65536u);
  EXPECT_EQ(hw::cpu::vector(8), bios) << "the vector kept at the first installation";
  korval::timer_remove();  // not installed: the standard divisor again, the vector untouched
  EXPECT_EQ(writes_to(0x40).size(), 8u);
  EXPECT_EQ(hw::cpu::vector(8), bios);
}

TEST_F(Timer, TheHandlerRunsFiftyTimesASecond) {
  korval::timer_install();
  korval::set_tick_handler(count_tick);
  hw::clock::delay(2 * hw::kNanosPerSecond);
  EXPECT_NEAR(g_ticks, 100, 3);  // the new divisor starts with the next period
  uint32_t bios_ticks = hw::bios_ticks();
  hw::clock::delay(hw::kNanosPerSecond);
  EXPECT_EQ(hw::bios_ticks(), bios_ticks) << "the BIOS time of day stands still";
  korval::set_tick_handler(nullptr);
  korval::timer_remove();
}

TEST_F(Timer, ANullHandlerOnlySendsTheEndOfInterrupt) {
  korval::timer_install();
  std::size_t from = host.trace_lines.size();
  hw::clock::delay(100'000'000);
  int irqs = 0;
  std::vector<std::string> between;
  for (std::size_t i = from; i < host.trace_lines.size(); ++i) {
    const std::string& line = host.trace_lines[i];
    if (line.find(" irq 0") != std::string::npos) ++irqs;
    else if (line.find(" out ") != std::string::npos || line.find(" in ") != std::string::npos)
      between.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_GE(irqs, 3);
  EXPECT_EQ(between, std::vector<std::string>(static_cast<std::size_t>(irqs), "out 0020 20"));
  EXPECT_EQ(hw::pic::isr(0), 0);
}

}  // namespace
}  // namespace startup_test
