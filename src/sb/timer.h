// The 50 Hz timer: channel 0 of the 8253/8254 reprogrammed from 18.2 Hz,
// with our handler on interrupt vector 8 calling tick_handler.
//
// Start-up installs it after the first screen is drawn; shutdown, the
// Ctrl-Break handler and capture_shutdown remove it (a second removal only
// writes the standard divisor again).
#pragma once

#include <cstdint>

namespace korval {

using TickHandler = void (*)();
extern TickHandler tick_handler;

// 1,193,182 Hz / 23863 = 50.0 Hz; divisor 0 means 65536 (18.2 Hz).
inline constexpr uint16_t kTimerDivisor50Hz = 0x5D37;

void timer_install();
void timer_remove();
void set_tick_handler(TickHandler handler);
void timer_isr();  // the INT 8 handler

}  // namespace korval
