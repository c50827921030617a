// The 8253/8254 timer, channel 0 (line 0). Channels 1 and 2 (refresh and
// speaker) are not modelled: their ports read 0xFF and ignore writes.
//
// Ref: Intel 8254 data sheet. Control word on 0x43: bits 7-6 channel (11 is
// the 8254 read-back command), bits 5-4 access (00 latch the count, 01 low
// byte, 10 high byte, 11 low then high), bits 3-1 mode, bit 0 BCD (counted
// as binary here). Modes 2 and 3 repeat every `divisor` input clocks; 0
// and 4 end once after the count; 1 and 5 wait for a rising gate, which
// never comes on channel 0 (its gate is tied high). The line rises once per
// period, so the period is all the interrupt controller sees.
#include "hw/pit.h"

#include <algorithm>

#include "hw/pic.h"

namespace hw::pit {
namespace {

constexpr uint16_t kChannel0 = 0x40;
constexpr uint16_t kControl = 0x43;
constexpr int kLine = 0;

enum class Access : uint8_t { latch = 0, low = 1, high = 2, low_high = 3 };

struct State {
  uint8_t mode = 3;
  Access access = Access::low_high;
  uint32_t divisor = 65536;
  uint32_t next_divisor = 0;    // written while counting, taken at the period's end
  bool counting = true;         // an event is scheduled for the period's end
  bool write_high = false;      // low byte of a low-then-high count written
  uint8_t low_written = 0;
  bool read_high = false;
  bool latched = false;
  uint16_t latch = 0;
  Nanos period_start = 0;       // machine time the current count began
  int64_t due_fraction = 0;     // of the next due time, in 1 / kInputHz ns
  Nanos tick_due = kNever;      // the running period's end, also while its tick is held
  Nanos held_since = kNever;    // when the held tick began to wait; kNever: none held
};
State g;

// How soon a held tick looks again whether the CPU has taken the one before.
constexpr Nanos kHoldNs = 1'000;

bool periodic(uint8_t mode) { return mode == 2 || mode == 3; }
bool one_shot(uint8_t mode) { return mode == 0 || mode == 4; }

// The end of `clocks` input clocks after `from`, kept exact: the fraction of
// a nanosecond carries into the next period, so periods never drift.
Nanos after_clocks(Nanos from, uint32_t clocks) {
  int64_t total = int64_t{clocks} * kNanosPerSecond;
  g.due_fraction += total % kInputHz;
  Nanos whole = total / kInputHz + g.due_fraction / kInputHz;
  g.due_fraction %= kInputHz;
  return from + whole;
}

void schedule_tick(Nanos due) {
  g.tick_due = due;
  clock::schedule(Event::pit, due);
}

// On the real clock a tick may wait past its time for another event's
// wake-up (its slack), so that several can come due at one wake-up. Each
// that finds the request of the one before still unanswered waits for the
// CPU to take it instead of being lost in that request. A masked line, or
// interrupts held off for a whole period, lose ticks as the PC does (and
// as the virtual clock does, where ticks come on time).
bool hold_tick() {
  Nanos now = clock::now();
  bool waiting = clock::kind() == ClockKind::real && (pic::irr(0) & 1u << kLine) && !(pic::imr(0) & 1u << kLine);
  if (waiting && g.held_since == kNever) g.held_since = now;
  if (!waiting || now - g.held_since >= period()) {
    g.held_since = kNever;
    return false;
  }
  clock::schedule_look(Event::pit, now + kHoldNs);
  return true;
}

void on_due(Nanos) {
  if (hold_tick()) return;
  Nanos due = g.tick_due;
  pic::raise(kLine);
  if (!periodic(g.mode)) {
    g.counting = false;
    return;
  }
  g.period_start = due;
  if (g.next_divisor) {
    g.divisor = g.next_divisor;
    g.next_divisor = 0;
  }
  schedule_tick(after_clocks(due, g.divisor));
}

void start_count(uint32_t count) {
  g.divisor = count;
  g.next_divisor = 0;
  g.period_start = clock::now();
  g.due_fraction = 0;
  g.counting = true;
  schedule_tick(after_clocks(g.period_start, count));
}

void load(uint16_t value) {
  uint32_t count = value ? value : 65536;
  if (periodic(g.mode) && g.counting)
    g.next_divisor = count;
  else if (periodic(g.mode) || one_shot(g.mode))
    start_count(count);
}

// The counter as the chip would show it now.
uint16_t current_count() {
  if (!g.counting) return 0;
  int64_t elapsed = (clock::now() - g.period_start) * kInputHz / kNanosPerSecond;
  elapsed = std::clamp<int64_t>(elapsed, 0, g.divisor - 1);
  // Mode 3 counts down by two, twice a period.
  if (g.mode == 3 && g.divisor >= 2) {
    uint32_t half = g.divisor / 2;
    return static_cast<uint16_t>(g.divisor - 2 * (elapsed % half));
  }
  return static_cast<uint16_t>(g.divisor - elapsed);
}

void latch_count() {
  if (g.latched) return;
  g.latch = current_count();
  g.latched = true;
  g.read_high = false;
}

void write_control(uint8_t value) {
  int channel = value >> 6;
  if (channel == 3) {
    // Read-back: bit 5 clear latches the count of the counters selected in
    // bits 3-1; the status latch is not modelled.
    if (!(value & 0x20) && (value & 0x02)) latch_count();
    return;
  }
  if (channel != 0) return;
  auto access = static_cast<Access>((value >> 4) & 3);
  if (access == Access::latch) return latch_count();
  g.access = access;
  g.mode = (value >> 1) & 7;
  if (g.mode > 5) g.mode -= 4;  // 6 and 7 are 2 and 3
  g.write_high = false;
  g.read_high = false;
  g.latched = false;
  // A running period carries on until a count is written; any other mode
  // stops the channel until then.
  if (!(periodic(g.mode) && g.counting)) {
    g.counting = false;
    g.next_divisor = 0;
    clock::cancel(Event::pit);
  }
}

void write_count(uint8_t value) {
  switch (g.access) {
    case Access::low: return load(value);
    case Access::high: return load(static_cast<uint16_t>(value << 8));
    case Access::low_high:
      if (!g.write_high) {
        g.low_written = value;
        g.write_high = true;
        return;
      }
      g.write_high = false;
      return load(static_cast<uint16_t>(g.low_written | value << 8));
    case Access::latch: return;
  }
}

uint8_t read_count() {
  uint16_t value = g.latched ? g.latch : current_count();
  uint8_t byte = 0;
  switch (g.access) {
    case Access::low: byte = value & 0xFF; g.latched = false; break;
    case Access::high: byte = value >> 8; g.latched = false; break;
    case Access::low_high:
    case Access::latch:
      byte = g.read_high ? value >> 8 : value & 0xFF;
      if (g.read_high) g.latched = false;
      g.read_high = !g.read_high;
      break;
  }
  return byte;
}

}  // namespace

// The BIOS has programmed channel 0 for mode 3 with divisor 0.
void reset() {
  g = {};
  clock::set_handler(Event::pit, on_due);
  schedule_tick(after_clocks(0, g.divisor));
}

uint8_t read(uint16_t port) {
  return port == kChannel0 ? read_count() : 0xFF;
}

void write(uint16_t port, uint8_t value) {
  if (port == kChannel0)
    write_count(value);
  else if (port == kControl)
    write_control(value);
}

uint32_t divisor() { return g.divisor; }

Nanos period() {
  return (int64_t{g.divisor} * kNanosPerSecond + kInputHz / 2) / kInputHz;
}

}  // namespace hw::pit
