// The CPU as the program sees it: the interrupt flag and the 256 vectors.
//
// Program code and interrupt handlers share one thread. An interrupt is
// delivered only inside a call into hw/ and only while the flag is set; its
// handler runs to the end with the flag clear, and a second one is never
// delivered while a handler runs (nested delivery is impossible). Returning
// from the handler sets the flag again, as IRET restores the flags.
#pragma once

#include <cstdint>

#include "hw/clock.h"
#include "hw/pic.h"

namespace hw {

// A vector holds a routine pointer; null vectors are ignored on delivery.
using Isr = void (*)();

namespace cpu {

// Called by power-on: flag set, every vector null.
void reset();

bool interrupts_enabled();
bool in_interrupt();  // a handler is running

Isr vector(uint8_t n);
void set_vector(uint8_t n, Isr isr);

// INT n: runs the vector's routine with the flag clear, then puts the flag
// back. Used by the BIOS for 1Bh and by DOS for 24h.
void software_interrupt(uint8_t n);

// The clock, after events: take one interrupt from the PIC if the flag is
// set and no handler runs; repeat while more are deliverable.
void deliver_pending();

// Register AL, through which a critical-error handler (24h) answers DOS.
uint8_t al();
void set_al(uint8_t value);

namespace detail {
// The interrupt flag. Inline below: put_pixel brackets every pixel with
// pushf; cli ... popf.
extern bool interrupt_flag;
// Whether a point may have something to do besides counting down the
// clock: a line has asked (pic::detail::requests != 0) while the flag is
// set, or every port access is traced. put_pixel's quiet path needs no
// more of them than this, in one load; kept in step by every change of the
// flag, of the PIC's requests and of the trace.
extern bool points_busy;
extern bool points_traced;
inline void note_points() {
  points_busy = points_traced | (interrupt_flag & (pic::detail::requests != 0));
}
inline void set_interrupt_flag(bool on) {
  interrupt_flag = on;
  note_points();
}
}  // namespace detail

}  // namespace cpu

// cli / sti. Both are points where pending interrupts may be delivered:
// the point comes before cli clears the flag and after sti sets it.
inline void cli() {
  clock::free_access();
  cpu::detail::set_interrupt_flag(false);
}
// Only a line that has asked can be waiting for the flag; without one
// there is nothing to deliver now, and events are looked at when the
// countdown runs out, as at every other point. So put_pixel's popf in the
// main flow costs no look at the queue.
inline void sti() {
  cpu::detail::set_interrupt_flag(true);
  if (pic::detail::requests != 0) clock::request_attention();
  clock::free_access();
}
// pushf; cli ... popf: restore_flags puts the flag back as it was.
inline bool save_flags_cli() {
  bool was = cpu::detail::interrupt_flag;
  cli();
  return was;
}
inline void restore_flags(bool interrupts_were_enabled) {
  if (interrupts_were_enabled)
    sti();
  else
    cli();
}

}  // namespace hw
