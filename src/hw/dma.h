// The first 8237A DMA controller: channels 0..3, 8-bit transfers.
//
// Ref: Intel 8237A data sheet; PC/AT page registers. Ports: channel n's
// address at 2n, count at 2n + 1 (both through the byte flip-flop, low byte
// first), 0x0A single mask (bit 2 set = mask, bits 1-0 channel), 0x0B mode
// (bits 3-2: 01 write to memory, 10 read from memory; bit 4 auto-init;
// bits 1-0 channel), 0x0C clear flip-flop, 0x0D master clear, 0x0F all-mask
// write, 0x08 status read (terminal count bits). Page registers: channel 0
// 0x87, 1 0x83, 2 0x81, 3 0x82. The address counter has 16 bits and wraps
// inside its 64 KB page; the page does not advance. A channel programmed
// with count n moves n + 1 bytes; at terminal count a single-cycle channel
// masks itself, an auto-init one reloads.
#pragma once

#include <cstdint>
#include <span>

#include "hw/clock.h"

namespace hw::dma {

void reset();  // every channel masked

uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

enum class Direction { verify, to_memory, from_memory, invalid };

// Devices: can channel ch move bytes in this direction now (unmasked, not
// at terminal count)?
bool ready(int ch, Direction dir);
// Moves bytes between the device and memory; stops early at terminal count
// or when the channel is masked. Returns the number moved.
uint32_t write_memory(int ch, std::span<const uint8_t> bytes);  // device -> memory
uint32_t read_memory(int ch, std::span<uint8_t> bytes);         // memory -> device
// Bytes left before terminal count (current count + 1).
uint32_t remaining(int ch);

// Machine time since which channel ch has been open (unmasked, not at
// terminal count) without a break; for a device whose request waited, and
// looks at the channel later than the moment it opened.
Nanos open_since(int ch);

// For tests.
uint32_t current_address(int ch);  // page << 16 | address
bool masked(int ch);

}  // namespace hw::dma
