/*
 * Carries byte and word port accesses to the device that answers them and, with tracing on,
 * reports each one to the host as text. An access first calls clock::port_access(), so the device
 * sees the time after that step, and then goes through decode_read or decode_write. A word access
 * makes that clock call once and then handles its low byte before its high byte. The trace flag is
 * tested by the callers, and the port ranges only once a line is about to be made.
 */
#include "hw/ports.h"

#include <cstdio>

#include "hw/clock.h"
#include "hw/dma.h"
#include "hw/keyboard.h"
#include "hw/machine.h"
#include "hw/pic.h"
#include "hw/pit.h"
#include "hw/sblaster.h"
#include "hw/vga.h"

namespace hw {
namespace ports {

namespace detail {
bool trace = false;
}

namespace {

struct State {
  std::vector<Range> ranges;
};
State g;

bool traced(uint16_t port) {
  if (g.ranges.empty()) return true;
  for (auto [lo, hi] : g.ranges)
    if (port >= lo && port <= hi) return true;
  return false;
}

void trace_line(const char* what, uint16_t port, uint8_t value) {
  if (!traced(port) || !config().host) return;
  // Room for the longest line: 20 characters of time, 4 for " out", 5 for the port, 3 for the
  // value and the terminator make 33.
  char line[48];
  std::snprintf(line, sizeof line, "%lld %s %04x %02x",
                static_cast<long long>(clock::now() / 1000), what, port, value);
  config().host->trace(line);
}

uint8_t decode_read(uint16_t port) {
  // The VGA and the sound card are asked first, so a port they claim wins over the fixed numbers
  // below. decode_write keeps the same order.
  if (vga::claims(port)) return vga::read(port);
  if (sblaster::claims(port)) return sblaster::read(port);
  if (port <= 0x0F || (port >= 0x80 && port <= 0x8F)) return dma::read(port);
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: return pic::read(port);
    case 0x40: case 0x41: case 0x42: case 0x43: return pit::read(port);
    case 0x60: case 0x61: case 0x64: return keyboard::read(port);
    default: return 0xFF;
  }
}

void decode_write(uint16_t port, uint8_t value) {
  if (vga::claims(port)) return vga::write(port, value);
  if (sblaster::claims(port)) return sblaster::write(port, value);
  if (port <= 0x0F || (port >= 0x80 && port <= 0x8F)) return dma::write(port, value);
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1: return pic::write(port, value);
    case 0x40: case 0x41: case 0x42: case 0x43: return pit::write(port, value);
    case 0x60: case 0x61: case 0x64: return keyboard::write(port, value);
    default: return;
  }
}

}  // namespace

void reset(bool trace, std::vector<Range> trace_ranges) {
  detail::trace = trace;
  // outw_store8_uninterrupted checks points_busy and not detail::trace before its short path, so
  // the cpu side has to learn of tracing too.
  cpu::detail::points_traced = trace;
  cpu::detail::note_points();
  g = State{std::move(trace_ranges)};
}

void trace_irq(int line) {
  if (!detail::trace || !config().host) return;
  char text[32];
  std::snprintf(text, sizeof text, "%lld irq %d", static_cast<long long>(clock::now() / 1000), line);
  config().host->trace(text);
}

}  // namespace ports

uint8_t inb(uint16_t port) {
  clock::port_access();
  uint8_t value = ports::decode_read(port);
  // Traced after the decode, since the value is only known then; outb traces before the device
  // acts.
  if (ports::detail::trace) ports::trace_line("in", port, value);
  return value;
}

void outb(uint16_t port, uint8_t value) {
  clock::port_access();
  if (ports::detail::trace) ports::trace_line("out", port, value);
  ports::decode_write(port, value);
}

// A 16-bit access is one instruction: one point for interrupts, two bytes
// on the bus.
uint16_t inw(uint16_t port) {
  clock::port_access();
  // The cast wraps: a word at port 0xFFFF has its high byte at port 0x0000.
  auto high_port = static_cast<uint16_t>(port + 1);
  // Separate statements fix the order, which matters because a read can change a device, as when
  // the card's status read lowers its interrupt line.
  uint8_t low = ports::decode_read(port);
  uint8_t high = ports::decode_read(high_port);
  if (ports::detail::trace) {
    ports::trace_line("in", port, low);
    ports::trace_line("in", high_port, high);
  }
  return static_cast<uint16_t>(low | high << 8);
}

void ports::detail::outw_decode(uint16_t port, uint16_t value) {
  auto high_port = static_cast<uint16_t>(port + 1);
  if (trace) {
    trace_line("out", port, static_cast<uint8_t>(value));
    trace_line("out", high_port, static_cast<uint8_t>(value >> 8));
  }
  // The VGA's index/data pairs take the word in one decode: the map mask
  // write before every pixel is the hottest port access there is.
  if (vga::claims(port) && vga::claims(high_port)) return vga::write_word(port, value);
  // For example, 0x0F02 sends 0x02 to port, then 0x0F to port + 1.
  decode_write(port, static_cast<uint8_t>(value));
  decode_write(high_port, static_cast<uint8_t>(value >> 8));
}

}  // namespace hw
