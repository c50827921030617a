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
// 8-bit DMA, 0xE1 version. Also taken: 0x10/0x20 direct output and input,
// 0x14/0x24 8-bit single-cycle output and input, 0xA0/0xA8 mono and stereo
// input (Pro), 0xD1/0xD3/0xD8 speaker, 0xE0 identification, 0xF2 interrupt
// test; a command the DSP does not know is dropped and starts nothing.
//
// A block of n bytes takes n x (256 - tc) microseconds of machine time and
// moves its bytes through the configured DMA channel as their time passes
// (at the latest when the block ends or is halted), so the buffer holds the
// samples of the block's own span of machine time. Its time only counts
// while the channel serves it (unmasked, the block's direction, count left):
// a block on a channel nobody programmed never ends. A halted block keeps
// its place until 0xD4. When the last byte has moved the card raises its
// line. A reset pulse (1 then 0) stops the transfer, withdraws the
// interrupt request and queues 0xAA. Recording samples the jacks (LINE and
// CD in stereo, MIC in mono) at the block's frame rate (the byte rate,
// halved in stereo) and passes them through the mixer (see mixer.h).
//
// The card's output is analog and runs whether or not a block does: the
// host asks for it at its playback rate and machine time, and the card
// samples the jacks for it and passes them through the mixer's output path.
// The ADC and the output read each jack at their own rates; a source that
// follows one reader at a time (a file's resampler runs forward) is given a
// second plug of the same signal for the output.
#pragma once

#include <cstdint>
#include <span>

#include "hw/jack.h"
#include "hw/machine.h"

namespace hw::sblaster {

// Power-on. CardKind::none leaves every card port empty (0xFF). The output
// reads `output_plugs`, and the recording jack of the same name where one
// is null.
void reset(const CardConfig& card, const Jacks& jacks, const Jacks& output_plugs = {});

// Is this port one of the card's? (base + 0x00 .. base + 0x0F)
bool claims(uint16_t port);
uint8_t read(uint16_t port);
void write(uint16_t port, uint8_t value);

// For tests and the host.
bool transfer_running();  // a block is in progress and not halted
uint32_t byte_rate();     // bytes a second at the current time constant
uint64_t blocks_recorded();  // recording blocks whose last byte has moved since power-on

// Called by the host's playback on the machine's thread: the card's output
// as stereo frames (L R), `rate` a second, the first at machine time
// `start`. Silent without a card.
void output(Nanos start, uint32_t rate, std::span<int16_t> stereo);

}  // namespace hw::sblaster
