#include "hw/mixer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace hw::mixer {
namespace {

// Both chips.
constexpr uint8_t kReset = 0x00;

// CT1745 (SB16).
constexpr uint8_t kMasterL = 0x30;
constexpr uint8_t kMasterR = 0x31;
constexpr uint8_t kVoiceL = 0x32;
constexpr uint8_t kVoiceR = 0x33;
constexpr uint8_t kFmL = 0x34;
constexpr uint8_t kFmR = 0x35;
constexpr uint8_t kCdL = 0x36;
constexpr uint8_t kCdR = 0x37;
constexpr uint8_t kLineL = 0x38;
constexpr uint8_t kLineR = 0x39;
constexpr uint8_t kMic = 0x3A;
constexpr uint8_t kSpeaker = 0x3B;
constexpr uint8_t kOutputSwitches = 0x3C;
constexpr uint8_t kInputLeft = 0x3D;
constexpr uint8_t kInputRight = 0x3E;
constexpr uint8_t kInputGainL = 0x3F;
constexpr uint8_t kInputGainR = 0x40;
constexpr uint8_t kOutputGainL = 0x41;
constexpr uint8_t kOutputGainR = 0x42;
constexpr uint8_t kAgc = 0x43;
constexpr uint8_t kTrebleL = 0x44;
constexpr uint8_t kTrebleR = 0x45;
constexpr uint8_t kBassL = 0x46;
constexpr uint8_t kBassR = 0x47;

// Input switch bits of 0x3D and 0x3E: where the line's two channels go.
constexpr uint8_t kSwitchLineL = 0x10;
constexpr uint8_t kSwitchLineR = 0x08;

// CT1345 (Pro); the SB16 answers the volume ones through its own registers.
constexpr uint8_t kProVoice = 0x04;
constexpr uint8_t kProMic = 0x0A;
constexpr uint8_t kProInput = 0x0C;
constexpr uint8_t kProOutput = 0x0E;
constexpr uint8_t kProMaster = 0x22;
constexpr uint8_t kProFm = 0x26;
constexpr uint8_t kProCd = 0x28;
constexpr uint8_t kProLine = 0x2E;

// Input select, bits 2-1 of 0x0C: 3 is line.
constexpr uint8_t kProSourceBits = 0x06;
constexpr uint8_t kProSourceLine = 0x06;

// Unity gain: SB16 level 24 of 31 (0xC0), Pro level 6 of 7 (0xCC).
constexpr int kSb16Unity = 24;
constexpr int kProUnity = 6;

struct Register {
  uint8_t index;
  uint8_t bits;  // the bits the chip keeps
  uint8_t power_on;
};

constexpr std::array kSb16Registers{
    Register{kMasterL, 0xF8, 0xC0},       Register{kMasterR, 0xF8, 0xC0},
    Register{kVoiceL, 0xF8, 0xC0},        Register{kVoiceR, 0xF8, 0xC0},
    Register{kFmL, 0xF8, 0xC0},           Register{kFmR, 0xF8, 0xC0},
    Register{kCdL, 0xF8, 0xC0},           Register{kCdR, 0xF8, 0xC0},
    Register{kLineL, 0xF8, 0xC0},         Register{kLineR, 0xF8, 0xC0},
    Register{kMic, 0xF8, 0x00},           Register{kSpeaker, 0xC0, 0x00},
    Register{kOutputSwitches, 0x1F, 0x1F}, Register{kInputLeft, 0x7F, 0x15},
    Register{kInputRight, 0x7F, 0x0B},    Register{kInputGainL, 0xC0, 0x00},
    Register{kInputGainR, 0xC0, 0x00},    Register{kOutputGainL, 0xC0, 0x00},
    Register{kOutputGainR, 0xC0, 0x00},   Register{kAgc, 0x01, 0x00},
    Register{kTrebleL, 0xF0, 0x80},       Register{kTrebleR, 0xF0, 0x80},
    Register{kBassL, 0xF0, 0x80},         Register{kBassR, 0xF0, 0x80},
};

constexpr std::array kProRegisters{
    Register{kProVoice, 0xEE, 0xCC},  Register{kProMic, 0x06, 0x00},
    Register{kProInput, 0x2E, 0x06},  Register{kProOutput, 0x22, 0x00},
    Register{kProMaster, 0xEE, 0xCC}, Register{kProFm, 0xEE, 0xCC},
    Register{kProCd, 0xEE, 0xCC},     Register{kProLine, 0xEE, 0xCC},
};

struct State {
  CardKind kind = CardKind::none;
  uint8_t index = 0;
  std::array<uint8_t, 256> value{};
  std::array<uint8_t, 256> bits{};  // 0: no such register
};
State g;

void power_on_registers() {
  g.value = {};
  g.bits = {};
  auto load = [](const auto& table) {
    for (const Register& r : table) {
      g.value[r.index] = r.power_on;
      g.bits[r.index] = r.bits;
    }
  };
  if (g.kind == CardKind::sb16) load(kSb16Registers);
  if (g.kind == CardKind::pro) load(kProRegisters);
}

// The SB16's pair of 5-bit registers behind a Pro volume register, or
// nothing.
int sb16_pair_of(uint8_t pro_index) {
  switch (pro_index) {
    case kProVoice: return kVoiceL;
    case kProMaster: return kMasterL;
    case kProFm: return kFmL;
    case kProCd: return kCdL;
    case kProLine: return kLineL;
    default: return -1;
  }
}

// A Pro nibble becomes the top four of the SB16's five bits; its lowest
// bit fills the fifth, so 15 is full scale and 0 is off.
uint8_t widen(uint8_t nibble) { return static_cast<uint8_t>(nibble << 4 | (nibble & 1) << 3); }

uint8_t read_sb16_as_pro(uint8_t index) {
  if (index == kProMic) return static_cast<uint8_t>((g.value[kMic] >> 6) << 1);
  int left = sb16_pair_of(index);
  return static_cast<uint8_t>((g.value[left] & 0xF0) | g.value[left + 1] >> 4);
}

void write_sb16_as_pro(uint8_t index, uint8_t value) {
  if (index == kProMic) {
    g.value[kMic] = static_cast<uint8_t>(((value >> 1) & 3) << 6);
    return;
  }
  int left = sb16_pair_of(index);
  g.value[left] = widen(value >> 4);
  g.value[left + 1] = widen(value & 0x0F);
}

bool sb16_pro_register(uint8_t index) {
  return g.kind == CardKind::sb16 && (index == kProMic || sb16_pair_of(index) >= 0);
}

// Attenuators of 2 dB (SB16) and 4 dB (Pro) a step; level 0 is off.
float sb16_level(uint8_t reg_value) {
  int level = reg_value >> 3;
  return level == 0 ? 0.0f : std::pow(10.0f, (level - kSb16Unity) / 10.0f);
}
float pro_level(int field) {
  return field == 0 ? 0.0f : std::pow(10.0f, (field - kProUnity) / 5.0f);
}
float input_gain(uint8_t reg_value) { return static_cast<float>(1 << (reg_value >> 6)); }

// What each ADC channel takes from the line's two channels.
struct Route {
  float left_from_l = 0, left_from_r = 0, right_from_l = 0, right_from_r = 0;
};

Route sb16_route() {
  float line_l = sb16_level(g.value[kLineL]);
  float line_r = sb16_level(g.value[kLineR]);
  float gain_l = input_gain(g.value[kInputGainL]);
  float gain_r = input_gain(g.value[kInputGainR]);
  uint8_t left = g.value[kInputLeft];
  uint8_t right = g.value[kInputRight];
  Route r;
  if (left & kSwitchLineL) r.left_from_l = line_l * gain_l;
  if (left & kSwitchLineR) r.left_from_r = line_r * gain_l;
  if (right & kSwitchLineL) r.right_from_l = line_l * gain_r;
  if (right & kSwitchLineR) r.right_from_r = line_r * gain_r;
  return r;
}

Route pro_route() {
  Route r;
  if ((g.value[kProInput] & kProSourceBits) != kProSourceLine) return r;
  r.left_from_l = pro_level(g.value[kProLine] >> 5);
  r.right_from_r = pro_level((g.value[kProLine] >> 1) & 7);
  return r;
}

// The ADC: 8 bits unsigned around 128 (to the nearest step, halves up),
// clipping at the rails. Truncation is the floor for the levels that stay.
uint8_t to_sample(float x) {
  float level = 128.0f + x / 256.0f + 0.5f;
  if (!(level >= 1.0f)) return 0;
  if (level >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(level));
}

}  // namespace

void reset(CardKind kind) {
  g = {};
  g.kind = kind;
  power_on_registers();
}

uint8_t read_index() { return g.index; }
void write_index(uint8_t index) { g.index = index; }

uint8_t read_data() {
  if (sb16_pro_register(g.index)) return read_sb16_as_pro(g.index);
  return g.bits[g.index] ? g.value[g.index] : 0xFF;
}

void write_data(uint8_t value) {
  if (g.kind == CardKind::none) return;
  if (g.index == kReset) return power_on_registers();
  if (sb16_pro_register(g.index)) return write_sb16_as_pro(g.index, value);
  g.value[g.index] = value & g.bits[g.index];
}

void record(std::span<const int16_t> line_in, int channels, std::span<uint8_t> out) {
  Route r = g.kind == CardKind::sb16 ? sb16_route() : g.kind == CardKind::pro ? pro_route() : Route{};
  size_t frames = std::min(line_in.size() / 2, out.size() / static_cast<size_t>(channels));
  for (size_t f = 0; f < frames; ++f) {
    float l = line_in[2 * f];
    float rr = line_in[2 * f + 1];
    if (channels == 2) {
      out[2 * f] = to_sample(r.left_from_l * l + r.left_from_r * rr);
      out[2 * f + 1] = to_sample(r.right_from_l * l + r.right_from_r * rr);
    } else {
      out[f] = to_sample(r.left_from_l * l + r.left_from_r * rr);
    }
  }
}

uint8_t reg(uint8_t index) { return g.value[index]; }

}  // namespace hw::mixer
