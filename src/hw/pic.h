// The two 8259A interrupt controllers, master at 0x20/0x21 and slave at
// 0xA0/0xA1, cascaded on master line 2.
//
// Ref: Intel 8259A data sheet. Edge triggered: a rising request sets its IRR
// bit; one request per line can be pending. The CPU's acknowledge moves the
// highest-priority unmasked request into ISR; lines of equal or lower
// priority wait until a non-specific EOI (0x20) clears it. Priority is fixed:
// 0 highest, the slave's 8..15 in place of master line 2. The BIOS has
// initialised them with vector bases 0x08 and 0x70.
#pragma once

#include <cstdint>

namespace hw::pic {

// Power-on: IRR and ISR clear; master IMR 0xB8 (lines 0, 1, 2 and 6 open),
// slave IMR 0xFF.
void reset();

uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

// Devices: a rising edge on line 0..15, and the line going low again before
// the CPU took the request (the request is withdrawn).
void raise(int line);
void lower(int line);

// The CPU: is there a request it would take now?
bool pending();
// INTA: the vector of the highest-priority request, now in service. Traces
// the line delivered (ports::trace_irq).
uint8_t acknowledge();

// For tests and the trace.
uint8_t irr(int controller);
uint8_t isr(int controller);
uint8_t imr(int controller);

namespace detail {
// Every line that has asked and not been taken: the master's IRR in the
// low byte, the slave's in the high one. Without any, nothing can be
// waiting for the CPU's flag (sti, in cpu.h, looks).
extern uint16_t requests;
}  // namespace detail

}  // namespace hw::pic
