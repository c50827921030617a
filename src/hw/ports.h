// The I/O bus: port reads and writes, routed to the devices.
//
// Every access is a point at which machine time advances and interrupts may
// be delivered. A port with nothing behind it reads 0xFF and ignores writes.
// With tracing on, each access becomes one line "TIME in|out PORT VALUE"
// (machine time in microseconds, hexadecimal lower case).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "hw/clock.h"
#include "hw/cpu.h"
#include "hw/vga.h"

namespace hw {

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);
// A 16-bit access is two byte accesses: low byte at port, high at port + 1.
uint16_t inw(uint16_t port);
inline void outw(uint16_t port, uint16_t value);
// pushf; cli; out dx, ax; mov es:[di], al; popf: a port write and the video
// store that belongs to it, with no handler between them, as one call (the
// program's pixel is a map mask write and its store). Exactly those five
// steps and their points for interrupts.
inline void outw_store8_uninterrupted(uint16_t port, uint16_t word, uint16_t offset, uint8_t value);
// Many of those in a row, as the program's loop over a line's pixels runs
// them: each step of an OutwStore8Run is one outw_store8_uninterrupted to
// its port, as long as nothing else reaches the machine while it lives.
class OutwStore8Run;

namespace ports {

using Range = std::pair<uint16_t, uint16_t>;  // inclusive

// Called by power-on. Empty ranges trace every port.
void reset(bool trace, std::vector<Range> trace_ranges);
// One trace line for a delivered interrupt (always traced when tracing).
void trace_irq(int line);

namespace detail {
extern bool trace;
// outw after its machine time: the trace lines, then the devices.
void outw_decode(uint16_t port, uint16_t value);
}  // namespace detail

}  // namespace ports

// Inline for the map mask write before every pixel: untraced, it goes
// straight to the sequencer.
inline void outw(uint16_t port, uint16_t value) {
  clock::port_access();
  if (port == vga::kSequencerIndexPort && !ports::detail::trace) [[likely]]
    return vga::detail::write_sequencer_word(value);
  ports::detail::outw_decode(port, value);
}

// Mostly none of the points can do anything: the countdown does not run
// out at the one access (nor is anything waiting at the others), no line
// waits for the flag that popf gives back, and nothing is traced. Then the
// steps are their effects alone, without a look at the clock between them;
// otherwise they go one by one.
inline void outw_store8_uninterrupted(uint16_t port, uint16_t word, uint16_t offset, uint8_t value) {
  // One branch for all of it: the conditions are cheaper than their jumps.
  bool quiet = (clock::detail::countdown >= 2) & !cpu::detail::points_busy;
  if (quiet && port == vga::kSequencerIndexPort) [[likely]] {
    --clock::detail::countdown;
    vga::detail::write_sequencer_word(word);
    vga::detail::store(offset, value);
    return;
  }
  bool was_enabled = save_flags_cli();
  outw(port, word);
  video_store8(offset, value);
  restore_flags(was_enabled);
}

// Inside a run, the quiet path's conditions other than the countdown
// cannot change: nothing is delivered and the flag comes back as it was.
// So they are looked at once, and again only after steps that went the
// long way; and when the countdown lasts for all of a group of steps, it
// is taken down once for the group, which then are their effects alone.
// The countdown is held here meanwhile, and goes back to the global
// before any step that goes the long way.
class OutwStore8Run {
 public:
  explicit OutwStore8Run(uint16_t port) : port_(port) { hold(); }
  ~OutwStore8Run() { release(); }
  OutwStore8Run(const OutwStore8Run&) = delete;
  OutwStore8Run& operator=(const OutwStore8Run&) = delete;

  // walk(step) calls step(word, offset, value) exactly `count` times.
  template <typename Walk>
  [[gnu::always_inline]] void steps(uint32_t count, Walk&& walk) {
    if (left_ > static_cast<int64_t>(count)) [[likely]] {
      left_ -= count;
      walk([](uint16_t word, uint16_t offset, uint8_t value) __attribute__((always_inline)) {
        vga::detail::write_sequencer_word(word);
        vga::detail::store(offset, value);
      });
      return;
    }
    release();
    walk([port = port_](uint16_t word, uint16_t offset, uint8_t value) {
      outw_store8_uninterrupted(port, word, offset, value);
    });
    hold();
  }

 private:
  void hold() {
    holding_ = !cpu::detail::points_busy & (port_ == vga::kSequencerIndexPort);
    left_ = holding_ ? clock::detail::countdown : 0;
  }
  void release() {
    if (holding_) clock::detail::countdown = left_;
  }

  uint16_t port_;
  bool holding_ = false;
  int64_t left_ = 0;  // the countdown while holding_, else 0
};

}  // namespace hw
