// Interrupt lines and the handlers hooked on them: the card's line while
// recording, the line under test during detection, and the timer's.
//
// Ref: Intel 8259A: a non-specific end-of-interrupt (0x20 to the command
// port) ends the highest line in service; a line of the slave (8..15)
// needs one to the slave and one to the master, which sees it as line 2.
#pragma once

#include <cstdint>

#include "hw/cpu.h"

namespace korval {

inline constexpr uint16_t kMasterPic = 0x20;
inline constexpr uint16_t kSlavePic = 0xA0;
inline constexpr uint8_t kEndOfInterrupt = 0x20;

// The vector and the interrupt controller's mask register and bit of an
// interrupt line 0..15: lines 0..7 on the master (vector 8 + n, 0x21),
// lines 8..15 on the slave (vector 0x70 + n - 8, 0xA1).
struct IrqLine {
  uint8_t vector;
  uint16_t mask_port;
  uint8_t mask_bit;
};
IrqLine irq_line(int16_t n);

// A handler on a vector, with what it replaced, so that unhooking puts the
// vector (and, for a line it unmasked, the mask register) back exactly.
struct IrqHook {
  bool hooked = false;
  bool unmasked = false;
  IrqLine line{};
  hw::Isr kept_vector = nullptr;
  uint8_t kept_mask = 0;
};

// Called with interrupts disabled. hook_irq also unmasks the line in the
// interrupt controller; hook_vector leaves the mask as it is (the timer's
// line, which the BIOS keeps unmasked).
void hook_irq(IrqHook& hook, int16_t n, hw::Isr handler);
void hook_vector(IrqHook& hook, uint8_t vector, hw::Isr handler);
// Called with interrupts disabled; nothing when not hooked.
void unhook(IrqHook& hook);

}  // namespace korval
