// The 8253/8254 timer, channel 0, raising interrupt line 0.
//
// Ref: Intel 8254 data sheet. Input clock 1,193,182 Hz. Command 0x36 on port
// 0x43 selects channel 0, low byte then high byte, mode 3, binary; the two
// bytes that follow on port 0x40 are the divisor, 0 meaning 65536. The new
// divisor takes effect with the next period. At power-on the BIOS has set
// divisor 0 (18.2 Hz).
#pragma once

#include <cstdint>

#include "hw/clock.h"

namespace hw::pit {

inline constexpr uint32_t kInputHz = 1'193'182;

void reset();

uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

uint32_t divisor();   // 1..65536
Nanos period();       // of channel 0 at the current divisor

}  // namespace hw::pit
