// The BIOS's power-on work and its interrupt handlers: the time of day on
// vector 8, the keyboard on vector 9 (keyboard.cpp) and an empty Ctrl-Break
// routine on 1Bh. The video services live in bios_video.cpp.
//
// Ref: IBM PC/AT technical reference, BIOS data area: 0040:006C the 32-bit
// tick count since midnight, 0040:0070 the midnight flag. A day has
// 0x1800B0 ticks of 65536 / 1,193,182 s (18.2 Hz).
#include "hw/bios.h"

#include "hw/cpu.h"
#include "hw/keyboard.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/ports.h"

namespace hw {
namespace {

constexpr uint32_t kTickCount = 0x46C;
constexpr uint32_t kMidnightFlag = 0x470;
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint32_t kSecondsPerDay = 86400;

void store_ticks(uint32_t ticks) {
  uint8_t* bda = memory::raw();
  for (int i = 0; i < 4; ++i) bda[kTickCount + i] = static_cast<uint8_t>(ticks >> (8 * i));
}

// Vector 8: one more tick of the day, then the EOI to the master.
void time_of_day_isr() {
  uint32_t ticks = bios_ticks() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    memory::raw()[kMidnightFlag] = 1;
  }
  store_ticks(ticks);
  outb(0x20, 0x20);
}

// Vector 1Bh until a program installs its own: Ctrl-Break is ignored.
void break_isr() {}

}  // namespace

uint32_t bios_ticks() {
  const uint8_t* bda = memory::raw();
  uint32_t ticks = 0;
  for (int i = 0; i < 4; ++i) ticks |= uint32_t{bda[kTickCount + i]} << (8 * i);
  return ticks;
}

namespace bios {

// The chips are already in their power-on state (divisor 0 on the timer,
// lines 0 and 1 open); the BIOS only installs its handlers, sets the clock
// from the time of day and puts the screen in text mode.
void reset() {
  cpu::set_vector(0x08, time_of_day_isr);
  cpu::set_vector(0x09, keyboard::bios_isr);
  cpu::set_vector(0x1B, break_isr);
  uint64_t seconds = config().start_time_of_day % kSecondsPerDay;
  store_ticks(static_cast<uint32_t>(seconds * kTicksPerDay / kSecondsPerDay));
  memory::raw()[kMidnightFlag] = 0;
  bios_set_mode(3);
}

}  // namespace bios
}  // namespace hw
