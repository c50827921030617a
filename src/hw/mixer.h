// The card's mixer chip, and what it does to the recorded signal.
//
// Ref: Creative Labs hardware programming guide. Pro (CT1345) registers:
// 0x22 master, 0x04 voice, 0x26 FM, 0x28 CD, 0x2E line (each left in the
// high nibble, right in the low), 0x0A mic (bits 2-1), 0x0C input select
// (bits 2-1: 0 mic, 1 CD, 3 line) and input filter, 0x0E output stereo and
// filter. SB16 (CT1745) registers 0x30..0x47: master, voice, FM, CD, line
// (left, right; 5 bits in 7-3), mic (7-3), PC speaker, output switches 0x3C,
// input switches left 0x3D and right 0x3E (bit 4 line L, 3 line R, 2 CD L,
// 1 CD R, 0 mic), input gain 0x3F/0x40 and output gain 0x41/0x42 (bits 7-6),
// AGC 0x43, treble 0x44/0x45 and bass 0x46/0x47 (bits 7-4). The SB16 also
// answers the Pro's registers by mapping them onto its own.
//
// Power-on (SB16): master, voice, FM, CD and line 0xC0, mic 0, input gain 1
// (0x00, x1), output switches 0x1F, input switches 0x15 and 0x0B. The source
// is plugged into LINE; at power-on a full-scale source spans bytes 0..255.
#pragma once

#include <cstdint>
#include <span>

#include "hw/machine.h"

namespace hw::mixer {

void reset(CardKind kind);

void write_index(uint8_t index);
uint8_t read_data();
void write_data(uint8_t value);

// Turns line-input frames (signed 16-bit, 1 or 2 channels) into the 8-bit
// unsigned samples the ADC records: input switches, input gain and the line
// level act on them. In mono the left recording mixer feeds the ADC.
void record(std::span<const int16_t> line_in, int channels, std::span<uint8_t> out);

uint8_t reg(uint8_t index);  // for tests

}  // namespace hw::mixer
