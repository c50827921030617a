#include "hw/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "hw/bios.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/pit.h"
#include "hw/ports.h"
#include "hw/vga.h"

namespace {

constexpr uint16_t kEmptyPort = 0x300;

std::vector<std::pair<char, hw::Nanos>> g_fired;

void host_fired(hw::Nanos due) { g_fired.push_back({'h', due}); }
void card_fired(hw::Nanos due) { g_fired.push_back({'c', due}); }
// Whether, as the card's event ran, the host's came in the same wake-up.
bool g_host_in_the_cards_wake = false;
void card_fired_asking(hw::Nanos due) {
  card_fired(due);
  g_host_in_the_cards_wake = hw::clock::comes_in_this_wake(hw::Event::host);
}

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::power_on({});
    g_fired.clear();
    hw::clock::set_handler(hw::Event::host, host_fired);
    hw::clock::set_handler(hw::Event::card, card_fired);
  }
};

TEST_F(Clock, VirtualPortAccessCostsFixedTime) {
  hw::Nanos before = hw::clock::now();
  for (int i = 0; i < 10; ++i) hw::inb(kEmptyPort);
  EXPECT_EQ(hw::clock::now() - before, 10 * hw::clock::kPortAccessNs);
}

TEST_F(Clock, EventFiresAtTheAccessThatReachesItsTime) {
  hw::clock::schedule(hw::Event::host, 10 * hw::clock::kPortAccessNs);
  for (int i = 0; i < 9; ++i) hw::inb(kEmptyPort);
  EXPECT_TRUE(g_fired.empty());
  hw::inb(kEmptyPort);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].second, 10 * hw::clock::kPortAccessNs);
  EXPECT_EQ(hw::clock::due(hw::Event::host), hw::kNever);
}

// Video stores and cli/sti cost no time and do not bring an event forward,
// however many of them come between the port accesses.
TEST_F(Clock, FreeAccessesNeitherAdvanceTimeNorMoveAnEvent) {
  hw::clock::schedule(hw::Event::host, 10 * hw::clock::kPortAccessNs);
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 1000; ++k) {
      hw::video_store8(static_cast<uint16_t>(k), 0);
      hw::cli();
      hw::restore_flags(false);
    }
    EXPECT_TRUE(g_fired.empty()) << "fired before port access " << i + 1;
    hw::inb(kEmptyPort);
  }
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(hw::clock::now(), 10 * hw::clock::kPortAccessNs);
}

TEST_F(Clock, IdleJumpsToTheNextEventAndEventsRunInTimeOrder) {
  hw::clock::schedule(hw::Event::card, 2'000'000);
  hw::clock::schedule(hw::Event::host, 1'000'000);
  hw::clock::idle();
  EXPECT_EQ(hw::clock::now(), 1'000'000);
  hw::clock::idle();
  EXPECT_EQ(hw::clock::now(), 2'000'000);
  EXPECT_EQ(g_fired, (std::vector<std::pair<char, hw::Nanos>>{{'h', 1'000'000}, {'c', 2'000'000}}));
}

// An event that may wait shares the wake-up of the next one in the real
// clock, and runs on time in the virtual clock.
TEST_F(Clock, AnEventWithSlackWaitsForTheNextOneOnlyInTheRealClock) {
  for (hw::ClockKind kind : {hw::ClockKind::virtual_time, hw::ClockKind::real}) {
    hw::MachineConfig config;
    config.clock = kind;
    hw::power_on(config);
    g_fired.clear();
    hw::clock::set_handler(hw::Event::host, host_fired);
    hw::clock::set_handler(hw::Event::card, card_fired);
    hw::clock::cancel(hw::Event::vga_frame);
    hw::clock::cancel(hw::Event::pit);
    hw::Nanos start = hw::clock::now();
    // Slack far beyond the card's 3 ms, so that a busy machine's late
    // wake-up cannot pass for it.
    hw::clock::set_slack(hw::Event::host, 5 * hw::kNanosPerSecond);
    hw::clock::schedule(hw::Event::host, start + 1'000'000);
    hw::clock::schedule(hw::Event::card, start + 3'000'000);
    hw::clock::idle();
    if (kind == hw::ClockKind::virtual_time) {
      EXPECT_EQ(g_fired, (std::vector<std::pair<char, hw::Nanos>>{{'h', start + 1'000'000}}));
    } else {
      EXPECT_EQ(g_fired, (std::vector<std::pair<char, hw::Nanos>>{{'h', start + 1'000'000},
                                                                  {'c', start + 3'000'000}}));
      EXPECT_LT(hw::clock::now(), start + 5 * hw::kNanosPerSecond) << "woken by the card, not the slack";
    }
  }
}

// The timer's tick may wait for the card's wake-up in the real clock; the
// tick that came late still counts from its own time, so the next one is
// due a period after that, not after the wake-up, and none is lost.
TEST_F(Clock, ALateTickKeepsTheTimersPeriod) {
  hw::MachineConfig config;
  config.clock = hw::ClockKind::real;
  hw::power_on(config);
  g_fired.clear();
  hw::clock::set_handler(hw::Event::card, card_fired);
  hw::clock::cancel(hw::Event::vga_frame);
  hw::Nanos tick = hw::clock::due(hw::Event::pit);
  ASSERT_NE(tick, hw::kNever);
  hw::clock::set_slack(hw::Event::pit, hw::pit::period() / 2);
  hw::clock::schedule(hw::Event::card, tick + hw::pit::period() / 4);
  hw::clock::idle();
  ASSERT_EQ(g_fired, (std::vector<std::pair<char, hw::Nanos>>{{'c', tick + hw::pit::period() / 4}}));
  EXPECT_EQ(hw::bios_ticks(), 1u) << "the tick rode on the card's wake-up";
  EXPECT_EQ(hw::clock::due(hw::Event::pit), tick + hw::pit::period());
}

TEST_F(Clock, IdleWithOnlyTheTimerRunsTheBiosTick) {
  hw::clock::cancel(hw::Event::vga_frame);
  hw::clock::cancel(hw::Event::card);
  hw::clock::idle();
  // Time jumped to the tick; the BIOS handler's EOI is one port access more.
  EXPECT_EQ(hw::clock::now(), hw::pit::period() + hw::clock::kPortAccessNs);
  EXPECT_EQ(hw::bios_ticks(), 1u);
}

TEST_F(Clock, CancelledEventDoesNotFire) {
  hw::clock::schedule(hw::Event::host, 1'000);
  hw::clock::cancel(hw::Event::host);
  hw::clock::delay(10'000);
  EXPECT_TRUE(g_fired.empty());
}

// A host wait whose input has come for the next five seconds, at once.
int64_t g_waited_until = 0;
int g_waits = 0;
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t input_for_five_seconds(int64_t until) {
  g_waited_until = until;
  ++g_waits;
  return steady_ns() + 5 * hw::kNanosPerSecond;
}
int64_t no_input(int64_t) { return steady_ns() - 1; }

// The events whose input the host has run at its wake-up, in order and at
// their own times; the machine then keeps that lead and goes on at the
// host's pace (a loop that polls a port does not stand still), and the
// next idle wait, with nothing come, runs nothing early. An event run
// early knows which others share its wake-up (the window shows only the
// last of its frames).
TEST_F(Clock, EventsWhoseInputHasComeRunAtTheHostsWakeUp) {
  hw::MachineConfig config;
  config.clock = hw::ClockKind::real;
  hw::power_on(config);
  g_fired.clear();
  g_waits = 0;
  hw::clock::set_handler(hw::Event::host, host_fired);
  hw::clock::set_handler(hw::Event::card, card_fired_asking);
  hw::clock::cancel(hw::Event::vga_frame);
  hw::clock::cancel(hw::Event::pit);
  hw::clock::set_host_wait(input_for_five_seconds);
  hw::Nanos start = hw::clock::now();
  int64_t asked = steady_ns();
  hw::clock::schedule(hw::Event::card, start + 2 * hw::kNanosPerSecond);
  hw::clock::schedule(hw::Event::host, start + 3 * hw::kNanosPerSecond);
  hw::clock::idle();
  EXPECT_EQ(g_waits, 1);
  EXPECT_GT(g_waited_until, asked) << "a wait, not a look";
  EXPECT_LE(g_waited_until, asked + 2 * hw::kNanosPerSecond) << "until the card's time at the latest";
  EXPECT_EQ(g_fired, (std::vector<std::pair<char, hw::Nanos>>{{'c', start + 2 * hw::kNanosPerSecond},
                                                              {'h', start + 3 * hw::kNanosPerSecond}}));
  EXPECT_TRUE(g_host_in_the_cards_wake);
  hw::clock::schedule(hw::Event::host, hw::clock::now() + hw::kNanosPerSecond);
  EXPECT_FALSE(hw::clock::comes_in_this_wake(hw::Event::host)) << "outside an idle wait";
  hw::clock::cancel(hw::Event::host);
  hw::Nanos ahead = hw::clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 1'000; ++i) hw::inb(kEmptyPort);
  EXPECT_GE(hw::clock::now(), ahead + 20'000'000);

  hw::clock::set_host_wait(no_input);
  g_fired.clear();
  hw::clock::schedule(hw::Event::card, hw::clock::now() + 60 * hw::kNanosPerSecond);
  hw::clock::idle();
  EXPECT_TRUE(g_fired.empty());
  hw::clock::set_host_wait(nullptr);
}

TEST_F(Clock, DelayRunsEventsAndInterruptsOnTheWay) {
  hw::clock::schedule(hw::Event::host, 300'000'000);
  hw::clock::delay(hw::kNanosPerSecond);
  EXPECT_EQ(hw::clock::now(), hw::kNanosPerSecond);
  EXPECT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(hw::bios_ticks(), 18u);  // 18.2 Hz
}

// An event handler that schedules its own slot again.
void host_every_ms(hw::Nanos due) {
  g_fired.push_back({'h', due});
  hw::clock::schedule(hw::Event::host, due + 1'000'000);
}

std::vector<hw::Nanos> g_ticks;
void tick_isr() {
  g_ticks.push_back(hw::clock::now());
  hw::inb(kEmptyPort);
  hw::outb(0x20, 0x20);
}

// A mixed run: busy port accesses, idle waits and delays, with the timer at
// 50 Hz and an event every millisecond.
std::vector<hw::Nanos> run_scenario() {
  hw::power_on({});
  g_fired.clear();
  g_ticks.clear();
  hw::cpu::set_vector(0x08, tick_isr);
  hw::clock::set_handler(hw::Event::host, host_every_ms);
  hw::clock::schedule(hw::Event::host, 500'000);
  hw::outb(0x43, 0x36);
  hw::outb(0x40, 0x37);
  hw::outb(0x40, 0x5D);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 3'000; ++i) hw::inb(kEmptyPort);
    hw::clock::idle();
    hw::clock::delay(7'000'000);
  }
  std::vector<hw::Nanos> trail = g_ticks;
  for (auto [who, due] : g_fired) trail.push_back(due);
  trail.push_back(hw::clock::now());
  return trail;
}

TEST(ClockDeterminism, SameInputsGiveTheSameTimeline) {
  auto first = run_scenario();
  auto second = run_scenario();
  EXPECT_GT(first.size(), 100u);
  EXPECT_EQ(first, second);
}

}  // namespace
