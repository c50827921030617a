// The mixer's two register maps. Ref: Creative Labs hardware programming
// guide: the CT1745 (SB16) keeps a level in the top bits of each register
// and an input or output gain in bits 7-6 (x1, x2, x4); the CT1345 (Pro)
// keeps two 3-bit fields, left in bits 7-5 and right in bits 3-1, and the
// microphone in bits 2-1 of 0x0A.
#include "panel/mixer.h"

#include "config/settings.h"
#include "gfx/font.h"
#include "hw/ports.h"
#include "sb/dsp.h"

namespace korval {

MixerState mixer_state = {{12, 12, 12, 12, 12, 12, 12, 12, 1, 1}, 0, 0, 0, 0, 0, 0, 0};

namespace {

constexpr uint8_t kNoRegister = 0;

struct SlotRegisters {
  MixerSlot slot;
  uint8_t left;
  uint8_t right;  // kNoRegister: the slot has one register
};

// The SB16's levels in the order they are written; the left register of
// each pair is the one read back.
constexpr SlotRegisters kSb16Levels[] = {
    {SLOT_VOL, 0x30, 0x31},  {SLOT_LINE, 0x38, 0x39}, {SLOT_CD, 0x36, 0x37},
    {SLOT_VOICE, 0x32, 0x33}, {SLOT_FM, 0x34, 0x35},  {SLOT_MIC, 0x3A, kNoRegister},
    {SLOT_BASS, 0x46, 0x47}, {SLOT_HIGH, 0x44, 0x45},
};
constexpr SlotRegisters kSb16Gains[] = {
    {SLOT_GAININ, 0x3F, 0x40},
    {SLOT_GAINOUT, 0x41, 0x42},
};
constexpr uint8_t kSb16OutputSwitches = 0x3C;
constexpr uint8_t kSb16InputLeft = 0x3D;
constexpr uint8_t kSb16InputRight = 0x3E;

// The Pro's stereo volumes in the order they are written, then its mic.
constexpr SlotRegisters kProLevels[] = {
    {SLOT_VOL, 0x22, kNoRegister},
    {SLOT_LINE, 0x2E, kNoRegister},
    {SLOT_CD, 0x28, kNoRegister},
    {SLOT_FM, 0x26, kNoRegister},
};
constexpr uint8_t kProMic = 0x0A;

// Bits 7-6 of a gain register: 00 x1, 01 x2, 10 x4.
constexpr uint8_t kGainTimes2 = 0x40;
constexpr uint8_t kGainTimes4 = 0x80;

uint16_t mixer_port(uint16_t offset) { return static_cast<uint16_t>(settings.sb_port + offset); }

void write_pair(const SlotRegisters& r, uint8_t value) {
  mixer_write(r.left, value);
  if (r.right != kNoRegister) mixer_write(r.right, value);
}

uint8_t either(int a, int b) { return static_cast<uint8_t>(bit_flags[a] | bit_flags[b]); }

// A gain the panel does not know (x8, or a value of its own) is not
// written at all.
void apply_sb16_gain(const SlotRegisters& r) {
  switch (mixer_state.mixer_level[r.slot]) {
    case 1: write_pair(r, 0x00); break;
    case 2: write_pair(r, kGainTimes2); break;
    case 4: write_pair(r, kGainTimes4); break;
    default: break;
  }
}

uint8_t gain_of(uint8_t reg_value) {
  if (reg_value == kGainTimes2) return 2;
  if (reg_value == kGainTimes4) return 4;
  return 1;
}

uint8_t switches_byte(int mic, int cd, int line, int midi, bool left) {
  for (uint8_t& flag : bit_flags) flag = 0;
  bit_flags[0] = static_cast<uint8_t>(mic);
  if (left) {
    bit_flags[2] = static_cast<uint8_t>(cd);
    bit_flags[4] = static_cast<uint8_t>(line);
    bit_flags[6] = static_cast<uint8_t>(midi);
  } else {
    bit_flags[1] = static_cast<uint8_t>(cd);
    bit_flags[3] = static_cast<uint8_t>(line);
    bit_flags[5] = static_cast<uint8_t>(midi);
  }
  return pack_bits();
}

// The output register sets both channel bits of each stereo source.
uint8_t output_switches_byte() {
  for (uint8_t& flag : bit_flags) flag = 0;
  bit_flags[0] = mixer_state.out_mic;
  bit_flags[1] = bit_flags[2] = mixer_state.out_cd;
  bit_flags[3] = bit_flags[4] = mixer_state.out_line;
  return pack_bits();
}

void apply_sb16() {
  for (const SlotRegisters& r : kSb16Levels) write_pair(r, static_cast<uint8_t>(mixer_state.mixer_level[r.slot] << 4));
  for (const SlotRegisters& r : kSb16Gains) apply_sb16_gain(r);
  const MixerState& m = mixer_state;
  mixer_write(kSb16OutputSwitches, output_switches_byte());
  mixer_write(kSb16InputLeft, switches_byte(m.in_mic, m.in_cd, m.in_line, m.in_midi, true));
  mixer_write(kSb16InputRight, switches_byte(m.in_mic, m.in_cd, m.in_line, m.in_midi, false));
}

// The Pro's 3-bit fields take half a level: its lowest bit is lost.
void apply_pro() {
  for (const SlotRegisters& r : kProLevels) {
    int h = mixer_state.mixer_level[r.slot] / 2;
    mixer_write(r.left, static_cast<uint8_t>(h * 32 + h * 2));
  }
  mixer_write(kProMic, static_cast<uint8_t>(mixer_state.mixer_level[SLOT_MIC] / 4 * 2));
}

void load_sb16() {
  for (const SlotRegisters& r : kSb16Levels) mixer_state.mixer_level[r.slot] = static_cast<uint8_t>(mixer_read(r.left) >> 4);
  for (const SlotRegisters& r : kSb16Gains) mixer_state.mixer_level[r.slot] = gain_of(mixer_read(r.left));
  unpack_bits(mixer_read(kSb16OutputSwitches));
  mixer_state.out_mic = bit_flags[0];
  mixer_state.out_cd = either(1, 2);
  mixer_state.out_line = either(3, 4);
  // The right input register mirrors the left one; only the left is read.
  unpack_bits(mixer_read(kSb16InputLeft));
  mixer_state.in_mic = bit_flags[0];
  mixer_state.in_cd = either(1, 2);
  mixer_state.in_line = either(3, 4);
  mixer_state.in_midi = either(5, 6);
}

// Slots the Pro does not have, and the switches, keep their values.
void load_pro() {
  for (const SlotRegisters& r : kProLevels) mixer_state.mixer_level[r.slot] = static_cast<uint8_t>((mixer_read(r.left) >> 5) * 2);
  mixer_state.mixer_level[SLOT_MIC] = static_cast<uint8_t>((mixer_read(kProMic) >> 1) << 2);
}

}  // namespace

void mixer_write(uint8_t reg, uint8_t value) {
  hw::outb(mixer_port(kMixerIndex), reg);
  hw::outb(mixer_port(kMixerData), value);
}

uint8_t mixer_read(uint8_t reg) {
  hw::outb(mixer_port(kMixerIndex), reg);
  return hw::inb(mixer_port(kMixerData));
}

void mixer_load() {
  if (is_sb16 == 1)
    load_sb16();
  else
    load_pro();
}

void mixer_apply() {
  pause_capture();
  if (is_sb16 == 1)
    apply_sb16();
  else
    apply_pro();
  resume_capture();
}

}  // namespace korval
