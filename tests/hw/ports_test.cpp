#include "hw/ports.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/machine.h"
#include "hw/pic.h"
#include "hw/vga.h"

namespace {

// Line 3 is free on the machine; vector 0x0B.
constexpr int kLine = 3;
constexpr uint8_t kVector = 0x08 + kLine;
constexpr uint16_t kEmptyPort = 0x300;
constexpr uint16_t kOffset = 0x1234;

// Everything the machine did, in order: trace lines, events, handlers.
std::vector<std::string> g_log;

void log(const std::string& what) { g_log.push_back(std::to_string(hw::clock::now()) + " " + what); }

struct Recorder : hw::Host {
  void trace(std::string_view line) override { log("trace " + std::string(line)); }
};
Recorder g_recorder;

// The machine on the unchained screen, its host event logged, `isr` on
// line 3.
void start_unchained(bool trace, hw::Isr isr) {
  hw::MachineConfig config;
  config.host = &g_recorder;
  config.trace = trace;
  hw::power_on(config);
  hw::clock::set_handler(hw::Event::host, [](hw::Nanos due) { log("event due " + std::to_string(due)); });
  hw::vga::set_mode(0x13);
  hw::outw(0x3C4, 0x0604);
  hw::cpu::set_vector(kVector, isr);
  hw::outb(0x21, 0xB8 & ~(1 << kLine));
}

// The handler sees which plane the map mask selects and what the store
// left at the offset.
void handler() {
  log("handler map mask " + std::to_string(hw::vga::seq_reg(0x02)) + " byte " +
      std::to_string(hw::vga::plane(1, kOffset)));
  hw::outb(0x20, 0x20);
}

struct Outcome {
  std::vector<std::string> log;
  hw::Nanos now;
  bool flag;
  uint8_t map_mask, byte;
  bool changed_there;
};

// The unchained screen, a handler on line 3, then `before`, the pixel (map
// mask of plane 1, one store) and an access after it.
Outcome plot(bool trace, const std::function<void()>& before, bool as_one_call) {
  start_unchained(trace, handler);
  hw::vga::take_changes();
  g_log.clear();
  before();
  if (as_one_call) {
    hw::outw_store8_uninterrupted(0x3C4, 0x0202, kOffset, 0x5A);
  } else {
    bool was_enabled = hw::save_flags_cli();
    hw::outw(0x3C4, 0x0202);
    hw::video_store8(kOffset, 0x5A);
    hw::restore_flags(was_enabled);
  }
  bool flag = hw::cpu::interrupts_enabled();
  hw::inb(kEmptyPort);
  hw::vga::Changes changes = hw::vga::take_changes();
  return {g_log, hw::clock::now(), flag, hw::vga::seq_reg(0x02), hw::vga::plane(1, kOffset),
          changes.low <= kOffset && kOffset <= changes.high};
}

// What comes before the pixels: an event scheduled some port accesses
// ahead, a request, the trace.
std::function<void()> due_in(int accesses) {
  return [accesses] { hw::clock::schedule(hw::Event::host, hw::clock::now() + accesses * hw::clock::kPortAccessNs); };
}

struct Case {
  const char* what;
  bool trace;
  std::function<void()> before;
};

// The pixel as one call does what its five steps do one by one, wherever
// an event, a request or the trace meets it.
TEST(Ports, ThePixelAsOneCallIsItsStepsOneByOne) {
  Case cases[] = {
      {"nothing waits", false, [] {}},
      {"an event due at the port write", false, due_in(1)},
      {"an event due at the access after", false, due_in(2)},
      {"an event due now", false, due_in(0)},
      {"a request with the flag set", false, [] { hw::pic::raise(kLine); }},
      {"a request with the flag clear", false, [] {
         hw::cli();
         hw::pic::raise(kLine);
       }},
      {"the flag clear, an event at the port write", false, [] {
         hw::cli();
         due_in(1)();
       }},
      {"tracing", true, [] {}},
      {"tracing, an event at the port write", true, due_in(1)},
  };
  for (const Case& c : cases) {
    Outcome steps = plot(c.trace, c.before, false);
    Outcome one = plot(c.trace, c.before, true);
    EXPECT_EQ(one.log, steps.log) << c.what;
    EXPECT_EQ(one.now, steps.now) << c.what;
    EXPECT_EQ(one.flag, steps.flag) << c.what;
    EXPECT_EQ(one.map_mask, 0x02) << c.what;
    EXPECT_EQ(one.byte, 0x5A) << c.what;
    EXPECT_TRUE(one.changed_there) << c.what;
  }
}

// Six pixels down a column, alternating planes 1 and 2, in groups of 1, 3
// and 2 steps of one run, or as six calls. The log has what each handler
// saw of the map mask and the column.
constexpr int kRunPixels = 6;
constexpr uint32_t kRunGroups[] = {1, 3, 2};

uint16_t run_word(int i) { return static_cast<uint16_t>((i % 2 == 0 ? 0x02 : 0x04) << 8 | 0x02); }
uint16_t run_offset(int i) { return static_cast<uint16_t>(kOffset + 80 * i); }

void column_handler() {
  std::string column;
  for (int i = 0; i < kRunPixels; ++i)
    column += " " + std::to_string(hw::vga::plane(1 + i % 2, run_offset(i)));
  log("handler map mask " + std::to_string(hw::vga::seq_reg(0x02)) + column);
  hw::outb(0x20, 0x20);
}

Outcome plot_column(bool trace, const std::function<void()>& before, bool as_run) {
  start_unchained(trace, column_handler);
  g_log.clear();
  before();
  if (as_run) {
    hw::OutwStore8Run run(0x3C4);
    int i = 0;
    for (uint32_t group : kRunGroups)
      run.steps(group, [&](auto step) {
        for (uint32_t k = 0; k < group; ++k, ++i) step(run_word(i), run_offset(i), static_cast<uint8_t>(0x50 + i));
      });
  } else {
    for (int i = 0; i < kRunPixels; ++i)
      hw::outw_store8_uninterrupted(0x3C4, run_word(i), run_offset(i), static_cast<uint8_t>(0x50 + i));
  }
  bool flag = hw::cpu::interrupts_enabled();
  hw::inb(kEmptyPort);
  return {g_log, hw::clock::now(), flag, hw::vga::seq_reg(0x02), hw::vga::plane(2, run_offset(kRunPixels - 1)), true};
}

// A run is its steps one by one, wherever an event, a request or the
// trace meets it: before a group, inside one, at its last step.
TEST(Ports, ARunOfPixelsIsItsCallsOneByOne) {
  auto raise_in = [](int accesses) {
    return [accesses] {
      hw::clock::set_handler(hw::Event::host, [](hw::Nanos due) {
        log("event due " + std::to_string(due));
        hw::pic::raise(kLine);
      });
      hw::clock::schedule(hw::Event::host, hw::clock::now() + accesses * hw::clock::kPortAccessNs);
    };
  };
  Case cases[] = {
      {"nothing waits", false, [] {}},
      {"an event due at the first write", false, due_in(1)},
      {"an event due at the second write", false, due_in(2)},
      {"an event due inside the second group", false, due_in(3)},
      {"an event due at the end of the second group", false, due_in(4)},
      {"an event due at the last write", false, due_in(6)},
      {"an event due at the access after", false, due_in(7)},
      {"an interrupt raised inside the second group", false, raise_in(3)},
      {"an interrupt raised at the last write", false, raise_in(6)},
      {"a request with the flag set", false, [] { hw::pic::raise(kLine); }},
      {"a request with the flag clear", false, [] {
         hw::cli();
         hw::pic::raise(kLine);
       }},
      {"tracing", true, [] {}},
      {"tracing, an event inside a group", true, due_in(3)},
  };
  for (const Case& c : cases) {
    Outcome calls = plot_column(c.trace, c.before, false);
    Outcome run = plot_column(c.trace, c.before, true);
    EXPECT_EQ(run.log, calls.log) << c.what;
    EXPECT_EQ(run.now, calls.now) << c.what;
    EXPECT_EQ(run.flag, calls.flag) << c.what;
    EXPECT_EQ(run.map_mask, 0x04) << c.what;
    EXPECT_EQ(run.byte, 0x55) << c.what;
  }
}

}  // namespace
