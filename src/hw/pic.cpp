// The cascaded 8259A pair.
//
// Ref: Intel 8259A data sheet. Command port (0x20/0xA0): a byte with bit 4
// set is ICW1 and starts the initialisation sequence (ICW2 vector base,
// ICW3 cascade wiring if ICW1 bit 1 is clear, ICW4 if ICW1 bit 0 is set, all
// on the data port); otherwise bit 3 set is OCW3 (bits 1-0: 10 read IRR,
// 11 read ISR on the command port), bit 3 clear is OCW2 (bits 7-5: 001
// non-specific EOI, 011 specific EOI of line bits 2-0; the rotating forms
// clear the same bit). The data port (0x21/0xA1) reads and writes the IMR.
// Priority stays fixed: rotation is not modelled.
#include "hw/pic.h"

#include <array>

#include "hw/clock.h"
#include "hw/ports.h"

namespace hw::pic {

namespace detail {
uint16_t requests = 0;
}

namespace {

constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;
constexpr uint8_t kIcw4AutoEoi = 0x02;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;
constexpr int kCascadeLine = 2;
constexpr int kSpuriousLine = 7;

// Where the next byte on the data port goes.
enum class Expect { imr, icw2, icw3, icw4 };

struct Chip {
  uint8_t irr = 0;
  uint8_t isr = 0;
  uint8_t imr = 0xFF;
  uint8_t vector_base = 0;
  bool read_isr = false;
  bool auto_eoi = false;
  bool needs_icw3 = false;
  bool needs_icw4 = false;
  Expect expect = Expect::imr;
};

struct State {
  std::array<Chip, 2> chip{};  // 0 master, 1 slave
};
State g;

Chip& master() { return g.chip[0]; }
Chip& slave() { return g.chip[1]; }

void note_requests() {
  detail::requests = static_cast<uint16_t>(master().irr | slave().irr << 8);
  cpu::detail::note_points();
}

// The highest-priority line of one chip that would interrupt now: requested,
// unmasked, and no line of equal or higher priority in service. -1 if none.
int deliverable(uint8_t requests, const Chip& c) {
  uint8_t open = requests & ~c.imr;
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = 1u << line;
    if (c.isr & bit) return -1;
    if (open & bit) return line;
  }
  return -1;
}

// The slave's INT output drives master line 2.
uint8_t master_requests() {
  uint8_t cascade = deliverable(slave().irr, slave()) >= 0 ? 1u << kCascadeLine : 0;
  return master().irr | cascade;
}

int highest_in_service(const Chip& c) {
  for (int line = 0; line < 8; ++line)
    if (c.isr & (1u << line)) return line;
  return -1;
}

void write_command(Chip& c, uint8_t value) {
  if (value & kIcw1) {
    // A new initialisation resets the edge detectors and the mask: the chip
    // starts afresh and waits for its ICW2.
    c = Chip{.imr = 0, .vector_base = c.vector_base};
    note_requests();
    c.needs_icw3 = !(value & kIcw1Single);
    c.needs_icw4 = value & kIcw1NeedsIcw4;
    c.expect = Expect::icw2;
  } else if (value & kOcw3) {
    if (value & kOcw3ReadRegister) c.read_isr = value & kOcw3ReadIsr;
  } else if (value & kOcw2Eoi) {
    int line = value & kOcw2Specific ? value & 7 : highest_in_service(c);
    if (line >= 0) c.isr &= ~(1u << line);
  }
  // An EOI or a fresh start may let a waiting request through.
  clock::request_attention();
}

void write_data(Chip& c, uint8_t value) {
  switch (c.expect) {
    case Expect::imr:
      c.imr = value;
      clock::request_attention();
      return;
    case Expect::icw2:
      c.vector_base = value & 0xF8;
      c.expect = c.needs_icw3 ? Expect::icw3 : c.needs_icw4 ? Expect::icw4 : Expect::imr;
      return;
    case Expect::icw3:
      c.expect = c.needs_icw4 ? Expect::icw4 : Expect::imr;
      return;
    case Expect::icw4:
      c.auto_eoi = value & kIcw4AutoEoi;
      c.expect = Expect::imr;
      return;
  }
}

// Moves the request on `line` into service unless the chip ends its own
// interrupts.
void take(Chip& c, int line) {
  c.irr &= ~(1u << line);
  note_requests();
  if (!c.auto_eoi) c.isr |= 1u << line;
}

}  // namespace

void reset() {
  g = {};
  master() = Chip{.imr = 0xB8, .vector_base = 0x08};
  slave() = Chip{.imr = 0xFF, .vector_base = 0x70};
  note_requests();
}

uint8_t read(uint16_t port) {
  Chip& c = g.chip[port >= 0xA0];
  if (port & 1) return c.imr;
  if (c.read_isr) return c.isr;
  return &c == &master() ? master_requests() : c.irr;
}

void write(uint16_t port, uint8_t value) {
  Chip& c = g.chip[port >= 0xA0];
  if (port & 1)
    write_data(c, value);
  else
    write_command(c, value);
}

void raise(int line) {
  if (line < 0 || line > 15) return;
  g.chip[line >= 8].irr |= 1u << (line & 7);
  note_requests();
  clock::request_attention();
}

void lower(int line) {
  if (line < 0 || line > 15) return;
  g.chip[line >= 8].irr &= ~(1u << (line & 7));
  note_requests();
}

bool pending() { return deliverable(master_requests(), master()) >= 0; }

uint8_t acknowledge() {
  int line = deliverable(master_requests(), master());
  if (line < 0) {
    // The request went away before INTA: the chip answers with line 7 and
    // sets no ISR bit.
    return master().vector_base + kSpuriousLine;
  }
  if (line == kCascadeLine) {
    int s = deliverable(slave().irr, slave());
    if (s >= 0) {
      // The master's own IR2 request, if any, stays latched.
      if (!master().auto_eoi) master().isr |= 1u << kCascadeLine;
      take(slave(), s);
      ports::trace_irq(8 + s);
      return slave().vector_base + s;
    }
  }
  take(master(), line);
  ports::trace_irq(line);
  return master().vector_base + line;
}

uint8_t irr(int controller) {
  return controller == 0 ? master_requests() : slave().irr;
}
uint8_t isr(int controller) { return g.chip[controller != 0].isr; }
uint8_t imr(int controller) { return g.chip[controller != 0].imr; }

}  // namespace hw::pic
