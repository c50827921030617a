// The card's mixer chip, and what it does to the recorded signal.
//
// Ref: Creative Labs hardware programming guide. Pro (CT1345) registers:
// 0x22 master, 0x04 voice, 0x26 FM, 0x28 CD, 0x2E line (each left in bits
// 7-5, right in bits 3-1), 0x0A mic (bits 2-1), 0x0C input select (bits 2-1:
// 0 or 2 mic, 1 CD, 3 line; bits 3 and 5 input filter), 0x0E output stereo
// (bit 1) and filter (bit 5). SB16 (CT1745) registers 0x30..0x47: master,
// voice, FM, CD, line (left, right; 5 bits in 7-3), mic (7-3), PC speaker
// (7-6), output switches 0x3C (bit 4 line L, 3 line R, 2 CD L, 1 CD R, 0 mic),
// input switches left 0x3D and right 0x3E (bit 6 MIDI L, 5 MIDI R, 4 line L,
// 3 line R, 2 CD L, 1 CD R, 0 mic), input gain 0x3F/0x40 and output gain
// 0x41/0x42 (bits 7-6: x1, x2, x4, x8), AGC 0x43 (bit 0), treble 0x44/0x45
// and bass 0x46/0x47 (bits 7-4). The SB16 also answers the Pro's volume
// registers 0x04, 0x0A, 0x22, 0x26, 0x28 and 0x2E by mapping them onto its
// own. Writing register 0x00 resets the mixer. A register keeps only its
// defined bits; an undefined register reads 0xFF.
//
// Power-on (SB16): master, voice, FM, CD and line 0xC0, mic 0, input gain 1
// (0x00, x1), output switches 0x1F, input switches 0x15 and 0x0B (line
// selected), treble and bass 0x80. Power-on (Pro): the volumes 0xCC, mic 0,
// input select 0x06 (line). The host plugs its sources into LINE, CD and
// MIC. A level of 0xC0 on the SB16 (0xCC on the Pro) is unity gain: a
// full-scale source spans the recorded bytes 0..255 around 128. Each step of a level is 2 dB on the SB16
// and 4 dB on the Pro; level 0 is silent. The source levels, the input
// switches (input select on the Pro) and the input gain act on what is
// recorded, except the Pro's mic volume, which acts on the output only;
// master, tone and output gain shape the card's output.
//
// The output (SB16): LINE, CD and MIC, each at its own level, pass the
// output switches of 0x3C (MIC reaches both sides) into a left and a right
// sum, then master volume, bass and treble, and the output gain. Treble and
// bass are shelving filters of 2 dB a step around 0x80 (flat): 0x00 is
// -16 dB, 0xF0 +14 dB, halfway in dB at the corner frequencies below. The
// Pro has no switches, tone or output gain: LINE, CD and MIC at their
// levels, then master. Voice and FM are silent: the model's DSP plays
// nothing and it has no FM chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hw/machine.h"

namespace hw::mixer {

// Called by the card's power-on. CardKind::none leaves the mixer silent.
void reset(CardKind kind);

// The card's ports base + 4 and base + 5.
uint8_t read_index();
void write_index(uint8_t index);
uint8_t read_data();
void write_data(uint8_t value);

// What the jacks carry for one span of `frames` frames, signed 16-bit:
// LINE and CD stereo (L R interleaved), MIC mono. An empty span is an
// unplugged jack; the others hold all the frames.
struct Signals {
  size_t frames = 0;
  std::span<const int16_t> line, cd, mic;
};

// Shelf corners of the SB16's tone control: the frequencies where bass and
// treble give half their boost or cut in dB.
inline constexpr double kBassCornerHz = 250.0;
inline constexpr double kTrebleCornerHz = 4000.0;

// Called by the card while it records: the 8-bit unsigned samples the ADC
// takes, `channels` (1 or 2) a frame, at most out.size() / channels frames.
// In mono the left recording mixer feeds the ADC.
void record(const Signals& in, int channels, std::span<uint8_t> out);

// Called by the card for its output: stereo signed 16-bit frames (L R) at
// `rate_hz`, clipped at the rails, at most out.size() / 2 frames. The tone
// filters carry their state from call to call, so consecutive spans at one
// rate play as one signal.
void play(const Signals& in, uint32_t rate_hz, std::span<int16_t> out);

// The stored value of a register of the chip's own map, for tests.
uint8_t reg(uint8_t index);

}  // namespace hw::mixer
