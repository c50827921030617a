/*
 * Swaps a handler into an interrupt vector, keeping the old vector and mask in the hook so that
 * unhooking can restore them.
 */
#include "sb/irq.h"

#include "hw/dos.h"
#include "hw/ports.h"

namespace korval {

IrqLine irq_line(int16_t n) {
  if (n < 8) return {static_cast<uint8_t>(8 + n), 0x21, static_cast<uint8_t>(1u << n)};
  return {static_cast<uint8_t>(0x70 + n - 8), 0xA1, static_cast<uint8_t>(1u << (n - 8))};
}

void hook_irq(IrqHook& hook, int16_t n, hw::Isr handler) {
  hook.line = irq_line(n);
  // Hooking again without unhook would keep our own handler as the old vector.
  hook.kept_vector = hw::dos_get_vector(hook.line.vector);
  hook.kept_mask = hw::inb(hook.line.mask_port);
  hw::dos_set_vector(hook.line.vector, handler);
  hw::outb(hook.line.mask_port, static_cast<uint8_t>(hook.kept_mask & ~hook.line.mask_bit));
  hook.unmasked = true;
  hook.hooked = true;
}

void hook_vector(IrqHook& hook, uint8_t vector, hw::Isr handler) {
  hook.line = {vector, 0, 0};
  hook.kept_vector = hw::dos_get_vector(vector);
  hw::dos_set_vector(vector, handler);
  hook.unmasked = false;
  hook.hooked = true;
}

void unhook(IrqHook& hook) {
  // Shutdown also passes hooks that were never set, whose kept vector is null.
  if (!hook.hooked) return;
  if (hook.unmasked) hw::outb(hook.line.mask_port, hook.kept_mask);
  hw::dos_set_vector(hook.line.vector, hook.kept_vector);
  hook.hooked = false;
}

}  // namespace korval
