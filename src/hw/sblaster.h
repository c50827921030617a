// The Sound Blaster card: its DSP and its mixer, at a configurable base
// port, interrupt line and 8-bit DMA channel.
//
// Ref: Creative Labs, Sound Blaster Series Hardware Programming Guide.
// Offsets from the base: 0x04 mixer index, 0x05 mixer data, 0x06 DSP reset,
// 0x0A DSP read data, 0x0C DSP write (command/data) and write status (bit 7
// set = busy), 0x0E DSP read status (bit 7 set = data waiting; reading it
// acknowledges the 8-bit interrupt). The SB16 model has DSP 4.05, the Pro
// model DSP 3.02. Commands: 0x40 time constant (byte rate 1,000,000 /
// (256 - tc), channels included), 0x48 block length, 0x91 high-speed 8-bit
// output and 0x99 input (single cycle, Pro and SB16), 0xC9 with a mode byte
// (0x20 stereo) and the length (SB16 only), 0xD0 halt and 0xD4 continue
// 8-bit DMA, 0xE1 version. A block moves its bytes through the DMA channel
// at the byte rate and raises the card's line when the last one has moved.
// A reset pulse (1 then 0) stops the transfer, withdraws the interrupt
// request and queues 0xAA. Recording samples the input jack through the
// mixer (see mixer.h).
#pragma once

#include <cstdint>

#include "hw/jack.h"
#include "hw/machine.h"

namespace hw::sblaster {

// Power-on. CardKind::none leaves every card port empty (0xFF).
void reset(const CardConfig& card, InputJack* input);

// Is this port one of the card's? (base + 0x00 .. base + 0x0F)
bool claims(uint16_t port);
uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

// For tests and the host.
bool transfer_running();  // a block is in progress and not halted
uint32_t byte_rate();     // bytes a second at the current time constant

}  // namespace hw::sblaster
