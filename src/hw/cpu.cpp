#include "hw/cpu.h"

#include <array>

#include "hw/clock.h"
#include "hw/pic.h"

namespace hw {
namespace cpu {

namespace detail {
bool interrupt_flag = true;
bool points_busy = false;
bool points_traced = false;
}

namespace {

using detail::interrupt_flag;

struct State {
  bool in_handler = false;
  uint8_t al = 0;
  std::array<Isr, 256> vectors{};
};
State g;

// Runs a handler as the CPU enters it: flag clear, no further delivery;
// leaving it (IRET, or an exception ending the program) puts both back.
void enter(uint8_t vector) {
  struct Frame {
    bool flag = interrupt_flag;
    bool nested = g.in_handler;
    ~Frame() {
      detail::set_interrupt_flag(flag);
      g.in_handler = nested;
    }
  } frame;
  detail::set_interrupt_flag(false);
  g.in_handler = true;
  if (Isr isr = g.vectors[vector]) isr();
}

}  // namespace

void reset() {
  g = State{};
  detail::set_interrupt_flag(true);
}

bool interrupts_enabled() { return interrupt_flag; }
bool in_interrupt() { return g.in_handler; }

Isr vector(uint8_t n) { return g.vectors[n]; }
void set_vector(uint8_t n, Isr isr) { g.vectors[n] = isr; }

// Requests that came in while the routine ran (it may have done port I/O)
// are looked at once its IRET has put the flag back.
void software_interrupt(uint8_t n) {
  enter(n);
  if (interrupt_flag && !g.in_handler) clock::request_attention();
}

void deliver_pending() {
  while (interrupt_flag && !g.in_handler && pic::pending()) {
    enter(pic::acknowledge());
  }
}

uint8_t al() { return g.al; }
void set_al(uint8_t value) { g.al = value; }

}  // namespace cpu
}  // namespace hw
