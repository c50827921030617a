#include "sb/timer.h"

#include "hw/cpu.h"
#include "hw/dos.h"
#include "hw/ports.h"
#include "sb/irq.h"

namespace korval {

TickHandler tick_handler;

namespace {

constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitCommand = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t kChannel0Mode3 = 0x36;
constexpr uint8_t kTimerVector = 8;
IrqHook g_timer;

void program_divisor(uint16_t divisor) {
  hw::outb(kPitCommand, kChannel0Mode3);
  hw::outb(kPitChannel0, static_cast<uint8_t>(divisor));
  hw::outb(kPitChannel0, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

void timer_install() {
  hw::cli();
  program_divisor(kTimerDivisor50Hz);
  if (!g_timer.hooked) hook_vector(g_timer, kTimerVector, timer_isr);
  hw::sti();
}

void timer_remove() {
  hw::cli();
  program_divisor(0);
  unhook(g_timer);
  hw::sti();
}

void set_tick_handler(TickHandler handler) { tick_handler = handler; }

// The tick is not passed on to the BIOS handler: while installed, the
// BIOS time of day stands still.
void timer_isr() {
  if (tick_handler) tick_handler();
  hw::outb(kMasterPic, kEndOfInterrupt);
}

}  // namespace korval
