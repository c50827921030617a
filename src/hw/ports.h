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
#include "hw/vga.h"

namespace hw {

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);
// A 16-bit access is two byte accesses: low byte at port, high at port + 1.
uint16_t inw(uint16_t port);
inline void outw(uint16_t port, uint16_t value);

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

}  // namespace hw
