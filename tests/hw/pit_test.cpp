#include "hw/pit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hw/bios.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/pic.h"
#include "hw/ports.h"

namespace {

std::vector<hw::Nanos> g_ticks;

// Stands in for a program's timer handler: notes when the tick came.
void tick_isr() {
  g_ticks.push_back(hw::clock::now());
  hw::outb(0x20, 0x20);
}

// Exact time of the end of `clocks` input clocks, in ns.
hw::Nanos clocks_ns(int64_t clocks) {
  return static_cast<hw::Nanos>(static_cast<__int128>(clocks) * hw::kNanosPerSecond / hw::pit::kInputHz);
}

class Pit : public ::testing::Test {
 protected:
  void SetUp() override { power_on({}); }
  void power_on(const hw::MachineConfig& config) {
    hw::power_on(config);
    // The timer alone drives time in these tests.
    hw::clock::cancel(hw::Event::vga_frame);
    hw::clock::cancel(hw::Event::card);
    g_ticks.clear();
  }
  static hw::MachineConfig at_time_of_day(uint32_t seconds_since_1970) {
    hw::MachineConfig config;
    config.start_time_of_day = seconds_since_1970;
    return config;
  }
  static void hook() { hw::cpu::set_vector(0x08, tick_isr); }
  static void program(uint8_t command, std::initializer_list<uint8_t> bytes) {
    hw::outb(0x43, command);
    for (uint8_t b : bytes) hw::outb(0x40, b);
  }
  // Runs until `n` more ticks have come.
  static void wait_ticks(size_t n) {
    size_t until = g_ticks.size() + n;
    while (g_ticks.size() < until) hw::clock::idle();
  }
};

TEST_F(Pit, PowerOnIsDivisor65536) {
  EXPECT_EQ(hw::pit::divisor(), 65536u);
  EXPECT_EQ(hw::pit::period(), 54'925'401);  // 18.2 Hz
  hook();
  wait_ticks(1);
  EXPECT_EQ(g_ticks[0], clocks_ns(65536));
}

struct PeriodCase {
  uint8_t low, high;
  uint32_t divisor;
};

class PitPeriod : public Pit, public ::testing::WithParamInterface<PeriodCase> {};

// Ticks come exactly every divisor clocks once the new divisor has taken
// over at the end of the running period, without drift over many periods.
TEST_P(PitPeriod, TicksFollowTheDivisorWithoutDrift) {
  auto c = GetParam();
  hook();
  program(0x36, {c.low, c.high});
  EXPECT_EQ(hw::pit::divisor(), 65536u) << "the running period ends first";
  wait_ticks(1);
  hw::Nanos start = g_ticks[0];
  EXPECT_EQ(start, clocks_ns(65536)) << "the running period was cut short";
  EXPECT_EQ(hw::pit::divisor(), c.divisor);
  constexpr int kPeriods = 2000;
  wait_ticks(kPeriods);
  EXPECT_EQ(g_ticks.back() - start, clocks_ns(int64_t{c.divisor} * kPeriods) + (start - clocks_ns(65536)));
  EXPECT_NEAR(static_cast<double>(g_ticks.back() - start) / kPeriods,
              static_cast<double>(hw::pit::period()), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Divisors, PitPeriod,
                         ::testing::Values(PeriodCase{0x37, 0x5D, 0x5D37},  // ~50 Hz
                                           PeriodCase{0x00, 0x00, 65536},   // 18.2 Hz
                                           PeriodCase{0x00, 0x10, 0x1000}),
                         [](const auto& info) { return "Divisor" + std::to_string(info.param.divisor); });

// Busy port loops see each tick up to one access late; the next tick must
// still be due from the previous due time, not from when it was seen.
TEST_F(Pit, BusyWaitingDoesNotShiftTheTicks) {
  program(0x36, {0x00, 0x10});
  hook();
  wait_ticks(1);
  size_t first = g_ticks.size();
  while (g_ticks.size() < first + 100) hw::inb(0x300);
  hw::Nanos span = g_ticks.back() - g_ticks[first - 1];
  EXPECT_NEAR(static_cast<double>(span), static_cast<double>(clocks_ns(0x1000 * 100)),
              static_cast<double>(hw::clock::kPortAccessNs));
}

TEST_F(Pit, FiftyHertzPeriodIsTwentyMilliseconds) {
  program(0x36, {0x37, 0x5D});
  hook();
  wait_ticks(2);
  EXPECT_EQ(hw::pit::period(), 19'999'464);  // 50.001 Hz
  EXPECT_NEAR(g_ticks[1] - g_ticks[0], 19'999'464, 1);
}

struct AccessCase {
  uint8_t command;
  std::vector<uint8_t> bytes;
  uint32_t divisor;
};

class PitAccess : public Pit, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(PitAccess, AccessModesLoadTheDivisor) {
  auto c = GetParam();
  hook();
  hw::outb(0x43, c.command);
  for (uint8_t b : c.bytes) hw::outb(0x40, b);
  wait_ticks(1);
  EXPECT_EQ(hw::pit::divisor(), c.divisor);
}

INSTANTIATE_TEST_SUITE_P(Modes, PitAccess,
                         ::testing::Values(AccessCase{0x36, {0x37, 0x5D}, 0x5D37},
                                           AccessCase{0x34, {0x00, 0x20}, 0x2000},  // mode 2
                                           AccessCase{0x16, {0x80}, 0x80},          // low byte only
                                           AccessCase{0x26, {0x5D}, 0x5D00},        // high byte only
                                           AccessCase{0x3E, {0x00, 0x30}, 0x3000},  // mode 7 = 3
                                           AccessCase{0x36, {0x37}, 65536}),        // half a count
                         [](const auto& info) {
                           char name[32];
                           int n = std::snprintf(name, sizeof name, "Command%02X_Bytes", info.param.command);
                           for (uint8_t b : info.param.bytes)
                             n += std::snprintf(name + n, sizeof name - static_cast<size_t>(n), "_%02X", b);
                           return std::string(name);
                         });

TEST_F(Pit, OneShotModeInterruptsOnce) {
  hook();
  program(0x30, {0x00, 0x10});  // mode 0, 4096 clocks
  hw::Nanos loaded = hw::clock::now();
  hw::clock::delay(100'000'000);
  ASSERT_EQ(g_ticks.size(), 1u);
  EXPECT_EQ(g_ticks[0], loaded + clocks_ns(4096));
}

TEST_F(Pit, LatchedCountReadsLowThenHighAndCountsDown) {
  program(0x34, {0x00, 0x80});  // mode 2 so that the count steps by one
  hook();
  wait_ticks(1);  // the new count has begun
  auto read_latched = [] {
    hw::outb(0x43, 0x00);
    uint8_t low = hw::inb(0x40);
    return static_cast<uint16_t>(low | hw::inb(0x40) << 8);
  };
  uint16_t first = read_latched();
  for (int i = 0; i < 1000; ++i) hw::inb(0x300);
  uint16_t second = read_latched();
  EXPECT_LE(first, 0x8000);
  EXPECT_GT(first, second);
  // 1000 + 3 accesses of 100 ns: about 120 input clocks.
  EXPECT_NEAR(first - second, 120, 2);
}

TEST_F(Pit, BiosTickCountRunsAt18Point2Hz) {
  hw::clock::delay(10 * hw::kNanosPerSecond);
  EXPECT_EQ(hw::bios_ticks(), 182u);  // 10 s x 18.2065 Hz
  EXPECT_EQ(hw::pic::isr(0), 0) << "the BIOS handler sends its EOI";
}

TEST_F(Pit, BiosTickCountStartsAtTheTimeOfDay) {
  power_on(at_time_of_day(20 * 86400 + 12 * 3600));  // noon, any day
  EXPECT_EQ(hw::bios_ticks(), 0x1800B0u / 2);
  const uint8_t* bda = hw::memory::raw() + 0x46C;
  EXPECT_EQ(bda[0] | bda[1] << 8 | bda[2] << 16 | bda[3] << 24, 0x1800B0 / 2);
}

TEST_F(Pit, BiosTickCountRollsOverAtMidnight) {
  power_on(at_time_of_day(86399));
  uint32_t start = hw::bios_ticks();
  uint32_t to_midnight = 0x1800B0 - start;
  hw::clock::delay(clocks_ns(65536LL * (to_midnight + 5)) + 1000);
  EXPECT_EQ(hw::bios_ticks(), 5u);
  EXPECT_EQ(hw::memory::raw()[0x470], 1) << "midnight flag";
}

TEST_F(Pit, WhileAProgramOwnsVector8TheBiosCountStands) {
  hook();
  program(0x36, {0x37, 0x5D});
  hw::clock::delay(hw::kNanosPerSecond);
  EXPECT_EQ(hw::bios_ticks(), 0u);
  EXPECT_GE(g_ticks.size(), 47u);
}

// On the real clock a tick may wait past its time for another wake-up.
// Ticks that came due together all reach the program, one after another,
// neither lost in one request nor waiting out their slack.
TEST_F(Pit, TicksDueTogetherOnTheRealClockAllReachTheProgram) {
  hw::MachineConfig config;
  config.clock = hw::ClockKind::real;
  power_on(config);
  hook();
  hw::clock::set_slack(hw::Event::pit, 5 * hw::kNanosPerSecond);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // four periods of 55 ms, and more
  while (g_ticks.size() < 4) hw::clock::idle();
  hw::Nanos now = hw::clock::now();
  // Each tick came as soon as the one before was taken: as many as
  // periods have passed, the one just due perhaps still to come.
  EXPECT_GE(g_ticks.size() + 1, static_cast<size_t>(now / hw::pit::period()));
}

}  // namespace
