#include "hw/mixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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

// Switch bits of 0x3C (output) and of 0x3D and 0x3E (input): which jack
// channels reach the sum.
constexpr uint8_t kSwitchLineL = 0x10;
constexpr uint8_t kSwitchLineR = 0x08;
constexpr uint8_t kSwitchCdL = 0x04;
constexpr uint8_t kSwitchCdR = 0x02;
constexpr uint8_t kSwitchMic = 0x01;

// Tone registers, bits 7-4: 8 is flat, each step 2 dB.
constexpr int kToneFlat = 8;
constexpr double kToneStepDb = 2.0;

// CT1345 (Pro); the SB16 answers the volume ones through its own registers.
constexpr uint8_t kProVoice = 0x04;
constexpr uint8_t kProMic = 0x0A;
constexpr uint8_t kProInput = 0x0C;
constexpr uint8_t kProOutput = 0x0E;
constexpr uint8_t kProMaster = 0x22;
constexpr uint8_t kProFm = 0x26;
constexpr uint8_t kProCd = 0x28;
constexpr uint8_t kProLine = 0x2E;

// Input select, bits 2-1 of 0x0C: 0 or 2 mic, 1 CD, 3 line.
constexpr uint8_t kProSourceBits = 0x06;
constexpr uint8_t kProSourceCd = 0x02;
constexpr uint8_t kProSourceLine = 0x06;

// Frames mixed at a time.
constexpr size_t kChunkFrames = 1024;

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

// A biquad section (direct form I); its state carries over between calls.
struct Coefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
struct Biquad {
  Coefficients c;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// One output channel's tone control: bass shelf, then treble shelf.
struct Tone {
  Biquad bass, treble;
};

// What the tone filters were designed for; new coefficients when it changes.
struct ToneKey {
  uint32_t rate_hz = 0;
  std::array<uint8_t, 4> regs{};  // bass L, bass R, treble L, treble R
  bool operator==(const ToneKey&) const = default;
};

struct State {
  CardKind kind = CardKind::none;
  uint8_t index = 0;
  std::array<uint8_t, 256> value{};
  std::array<uint8_t, 256> bits{};  // 0: no such register
  std::array<Tone, 2> tone{};
  ToneKey tone_key{};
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
float pro_left(uint8_t reg_value) { return pro_level(reg_value >> 5); }
float pro_right(uint8_t reg_value) { return pro_level((reg_value >> 1) & 7); }
// The Pro's 2-bit mic field scales as the top bits of the SB16's 5-bit one
// (the mapping the SB16 itself applies to register 0x0A).
float pro_mic() { return sb16_level(static_cast<uint8_t>(((g.value[kProMic] >> 1) & 3) << 6)); }
// Input and output gain, bits 7-6: x1, x2, x4, x8.
float gain(uint8_t reg_value) { return static_cast<float>(1 << (reg_value >> 6)); }

// What one of the mixer's two sums (left, right) takes from each jack
// channel.
struct Sum {
  float line_l = 0, line_r = 0, cd_l = 0, cd_r = 0, mic = 0;
};
struct Route {
  Sum left, right;
};

float level(uint8_t reg) { return sb16_level(g.value[reg]); }

// One side of the SB16's recording mixer: its switch register and gain.
Sum sb16_input_sum(uint8_t switches, float input_gain) {
  Sum s;
  if (switches & kSwitchLineL) s.line_l = level(kLineL) * input_gain;
  if (switches & kSwitchLineR) s.line_r = level(kLineR) * input_gain;
  if (switches & kSwitchCdL) s.cd_l = level(kCdL) * input_gain;
  if (switches & kSwitchCdR) s.cd_r = level(kCdR) * input_gain;
  if (switches & kSwitchMic) s.mic = level(kMic) * input_gain;
  return s;
}

Route sb16_record_route() {
  return {sb16_input_sum(g.value[kInputLeft], gain(g.value[kInputGainL])),
          sb16_input_sum(g.value[kInputRight], gain(g.value[kInputGainR]))};
}

// Master and output gain fold into the route: the chain is linear up to
// the DAC's rails, so their place before or after the tone filters does not
// change what comes out.
Route sb16_output_route() {
  uint8_t on = g.value[kOutputSwitches];
  float out_l = level(kMasterL) * gain(g.value[kOutputGainL]);
  float out_r = level(kMasterR) * gain(g.value[kOutputGainR]);
  Route r;
  if (on & kSwitchLineL) r.left.line_l = level(kLineL) * out_l;
  if (on & kSwitchLineR) r.right.line_r = level(kLineR) * out_r;
  if (on & kSwitchCdL) r.left.cd_l = level(kCdL) * out_l;
  if (on & kSwitchCdR) r.right.cd_r = level(kCdR) * out_r;
  if (on & kSwitchMic) {
    r.left.mic = level(kMic) * out_l;
    r.right.mic = level(kMic) * out_r;
  }
  return r;
}

Route pro_record_route() {
  Route r;
  switch (g.value[kProInput] & kProSourceBits) {
    case kProSourceLine:
      r.left.line_l = pro_left(g.value[kProLine]);
      r.right.line_r = pro_right(g.value[kProLine]);
      break;
    case kProSourceCd:
      r.left.cd_l = pro_left(g.value[kProCd]);
      r.right.cd_r = pro_right(g.value[kProCd]);
      break;
    default:
      // 0x0A is the mic's mixing volume: on the CT1345 it sets the level in
      // the output only, and the selected mic is recorded at unity.
      r.left.mic = r.right.mic = 1.0f;
      break;
  }
  return r;
}

Route pro_output_route() {
  float master_l = pro_left(g.value[kProMaster]);
  float master_r = pro_right(g.value[kProMaster]);
  Route r;
  r.left.line_l = pro_left(g.value[kProLine]) * master_l;
  r.right.line_r = pro_right(g.value[kProLine]) * master_r;
  r.left.cd_l = pro_left(g.value[kProCd]) * master_l;
  r.right.cd_r = pro_right(g.value[kProCd]) * master_r;
  r.left.mic = pro_mic() * master_l;
  r.right.mic = pro_mic() * master_r;
  return r;
}

Route record_route() {
  if (g.kind == CardKind::sb16) return sb16_record_route();
  if (g.kind == CardKind::pro) return pro_record_route();
  return {};
}

Route output_route() {
  if (g.kind == CardKind::sb16) return sb16_output_route();
  if (g.kind == CardKind::pro) return pro_output_route();
  return {};
}

// Frames [first, first + n) of both sums into sums[0 .. 2n), L R, a jack
// at a time: an unplugged one costs nothing.
void mix(const Route& r, const Signals& in, size_t first, size_t n, std::span<float> sums) {
  std::fill_n(sums.begin(), 2 * n, 0.0f);
  auto add_stereo = [&](std::span<const int16_t> jack, float left_l, float left_r, float right_l, float right_r) {
    if (jack.empty()) return;
    const int16_t* x = jack.data() + 2 * first;
    for (size_t i = 0; i < n; ++i) {
      float l = x[2 * i], rr = x[2 * i + 1];
      sums[2 * i] += left_l * l + left_r * rr;
      sums[2 * i + 1] += right_l * l + right_r * rr;
    }
  };
  add_stereo(in.line, r.left.line_l, r.left.line_r, r.right.line_l, r.right.line_r);
  add_stereo(in.cd, r.left.cd_l, r.left.cd_r, r.right.cd_l, r.right.cd_r);
  if (in.mic.empty()) return;
  const int16_t* m = in.mic.data() + first;
  for (size_t i = 0; i < n; ++i) {
    sums[2 * i] += r.left.mic * m[i];
    sums[2 * i + 1] += r.right.mic * m[i];
  }
}

// Shelving biquads from the bilinear transform of the second-order analog
// shelves with slope 1 (Q = 1/sqrt 2), prewarped so that the corner falls
// where it is asked.
Coefficients shelf(bool high, double corner_hz, double db, uint32_t rate_hz) {
  double a = std::pow(10.0, db / 40.0);
  double w = 2.0 * std::numbers::pi * corner_hz / rate_hz;
  double cw = std::cos(w);
  double k = std::sqrt(2.0 * a) * std::sin(w);  // 2 sqrt(A) alpha, alpha = sin(w) / (2 Q)
  double s = high ? -1.0 : 1.0;  // a high shelf mirrors the low one's cos terms
  double b0 = a * ((a + 1) - s * (a - 1) * cw + k);
  double b1 = s * 2 * a * ((a - 1) - s * (a + 1) * cw);
  double b2 = a * ((a + 1) - s * (a - 1) * cw - k);
  double a0 = (a + 1) + s * (a - 1) * cw + k;
  double a1 = -s * 2 * ((a - 1) + s * (a + 1) * cw);
  double a2 = (a + 1) + s * (a - 1) * cw - k;
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double tone_db(uint8_t reg_value) { return ((reg_value >> 4) - kToneFlat) * kToneStepDb; }

// New coefficients when a tone register or the rate changed; the filters'
// state stays, so a change does not click.
void update_tone(uint32_t rate_hz) {
  ToneKey key{rate_hz, {g.value[kBassL], g.value[kBassR], g.value[kTrebleL], g.value[kTrebleR]}};
  if (key == g.tone_key) return;
  g.tone_key = key;
  for (int ch = 0; ch < 2; ++ch) {
    g.tone[ch].bass.c = shelf(false, kBassCornerHz, tone_db(key.regs[ch]), rate_hz);
    g.tone[ch].treble.c = shelf(true, kTrebleCornerHz, tone_db(key.regs[2 + ch]), rate_hz);
  }
}

// The ADC: 8 bits unsigned around 128 (to the nearest step, halves up),
// clipping at the rails. Truncation is the floor for the levels that stay.
uint8_t to_sample(float x) {
  float level = 128.0f + x / 256.0f + 0.5f;
  if (!(level >= 1.0f)) return 0;
  if (level >= 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(level));
}

// The DAC's rails, to the nearest step.
int16_t to_pcm(double x) {
  return static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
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

void record(const Signals& in, int channels, std::span<uint8_t> out) {
  Route r = record_route();
  auto ch = static_cast<size_t>(channels);
  size_t frames = std::min(in.frames, out.size() / ch);
  std::array<float, 2 * kChunkFrames> sums;
  for (size_t first = 0; first < frames; first += kChunkFrames) {
    size_t n = std::min(kChunkFrames, frames - first);
    mix(r, in, first, n, sums);
    uint8_t* adc = out.data() + first * ch;
    if (ch == 1) {
      for (size_t i = 0; i < n; ++i) adc[i] = to_sample(sums[2 * i]);
    } else {
      for (size_t i = 0; i < 2 * n; ++i) adc[i] = to_sample(sums[i]);
    }
  }
}

void play(const Signals& in, uint32_t rate_hz, std::span<int16_t> out) {
  Route r = output_route();
  bool tone = g.kind == CardKind::sb16 && rate_hz > 0;
  if (tone) update_tone(rate_hz);
  size_t frames = std::min(in.frames, out.size() / 2);
  std::array<float, 2 * kChunkFrames> sums;
  for (size_t first = 0; first < frames; first += kChunkFrames) {
    size_t n = std::min(kChunkFrames, frames - first);
    mix(r, in, first, n, sums);
    for (size_t i = 0; i < n; ++i) {
      for (size_t c = 0; c < 2; ++c) {
        double x = sums[2 * i + c];
        if (tone) x = g.tone[c].treble.run(g.tone[c].bass.run(x));
        out[2 * (first + i) + c] = to_pcm(x);
      }
    }
  }
  std::fill(out.begin() + static_cast<ptrdiff_t>(2 * frames), out.end(), int16_t{0});
}

uint8_t reg(uint8_t index) { return g.value[index]; }

}  // namespace hw::mixer
