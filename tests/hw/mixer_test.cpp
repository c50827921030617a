/*
 * Checks the sound card's mixer through its registers, as a program would set it, and through the
 * samples it plays and records. Each case powers the machine on with a chosen card, which puts the
 * registers back to their defaults, then writes registers and sends known frames through
 * hw::mixer::play or hw::mixer::record. Expected samples follow from the gains, and the tone
 * filters are compared with an analog formula. Playing gives 16-bit stereo, recording gives
 * unsigned bytes centred on 128.
 */
#include "hw/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "hw/machine.h"
#include "hw/ports.h"

namespace {

using hw::CardKind;

void power(CardKind kind, uint16_t port = 0x220) {
  hw::MachineConfig config;
  config.card.kind = kind;
  config.card.port = port;
  hw::power_on(config);
}

// Registers are reached in two steps: the index goes to base + 4, then the data passes through
// base + 5.
void mix_write(uint8_t reg, uint8_t value, uint16_t base = 0x220) {
  hw::outb(base + 4, reg);
  hw::outb(base + 5, value);
}
uint8_t mix_read(uint8_t reg, uint16_t base = 0x220) {
  hw::outb(base + 4, reg);
  return hw::inb(base + 5);
}

// The recorded bytes of a few stereo line frames.
std::vector<uint8_t> record(std::vector<int16_t> line, int channels) {
  // The line holds left and right in turn, so half its size is the number of frames; the output
  // has one byte per frame and channel.
  std::vector<uint8_t> out(line.size() / 2 * channels);
  // CD and microphone are left empty, so they add nothing to the recording.
  hw::mixer::record({line.size() / 2, line, {}, {}}, channels, out);
  return out;
}

// The jacks of the output and recording tables: LINE (L, R), CD (L, R),
// MIC.
const std::vector<int16_t> kLine{8000, -4000}, kCd{2000, 1000}, kMic{3000};

std::vector<int16_t> play_one_frame() {
  std::vector<int16_t> out(2);
  // The microphone has one sample per frame, not two, and is mixed into both sides.
  hw::mixer::play({1, kLine, kCd, kMic}, 44100, out);
  return out;
}

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

TEST(Mixer, Sb16RecordsEveryJackThroughItsInputSwitches) {
  // A recorded byte is 128 plus the sum divided by 256, rounded. At power-on the left is 8000 +
  // 2000 = 10000, or 39.06, giving 167; the right is -4000 + 1000 = -3000, or -11.7, giving 116.
  // The Pro records only the input it has selected: the microphone's 3000 gives 140 on both sides.
  struct Case {
    const char* what;
    CardKind kind;
    Writes writes;
    std::vector<uint8_t> expected;
  };
  // Power-on: line and CD on their own sides, the mic on both at level 0.
  const Case cases[] = {
      {"power-on", CardKind::sb16, {}, {167, 116}},
      {"mic at unity", CardKind::sb16, {{0x3A, 0xC0}}, {179, 128}},
      {"CD switches off", CardKind::sb16, {{0x3D, 0x11}, {0x3E, 0x09}}, {159, 112}},
      {"only the mic", CardKind::sb16, {{0x3A, 0xC0}, {0x3D, 0x01}, {0x3E, 0x01}}, {140, 140}},
      {"CD level 0", CardKind::sb16, {{0x36, 0x00}, {0x37, 0x00}}, {159, 112}},
      {"Pro: CD selected", CardKind::pro, {{0x0C, 0x02}}, {136, 132}},
      {"Pro: mic selected", CardKind::pro, {{0x0C, 0x00}, {0x0A, 0x06}}, {140, 140}},
      // The Pro's mic volume is a mixing volume, for the output only.
      {"Pro: mic selected, its volume at 0", CardKind::pro, {{0x0C, 0x00}, {0x0A, 0x00}}, {140, 140}},
      {"Pro: mic selected, its volume at 2", CardKind::pro, {{0x0C, 0x00}, {0x0A, 0x04}}, {140, 140}},
  };
  for (const Case& c : cases) {
    // A new power-on for each case, so that no register write carries over to the next.
    power(c.kind);
    for (auto [reg, value] : c.writes) mix_write(reg, value);
    std::vector<uint8_t> out(2);
    hw::mixer::record({1, kLine, kCd, kMic}, 2, out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// The output path on one frame; flat tone passes a frame unchanged. dB
// values are the steps of 2 dB (SB16) and 4 dB (Pro) from unity.
TEST(Mixer, OutputPathGainsAndSwitches) {
  // Scales an amplitude by decibels: -6 dB is a factor of about 0.501, so the microphone's 3000
  // becomes about 1504.
  auto db = [](double x, double decibels) { return x * std::pow(10.0, decibels / 20); };
  struct Case {
    const char* what;
    CardKind kind;
    Writes writes;
    double left, right;
  };
  // An SB16 level sits in the top five bits with unity at 0xC0, so 0x08 is one 2 dB step: 0xA8 is
  // three steps, or 6 dB, down. The Pro packs left and right into one byte, and 0xC to 0xA is one
  // 4 dB step. In 0x3C each cleared bit cuts one source: 0x10 and 0x08 line left and right, 0x04
  // and 0x02 CD left and right, 0x01 the microphone.
  const Case cases[] = {
      {"power-on: line and CD at unity, mic at 0", CardKind::sb16, {}, 10000, -3000},
      {"mic at unity on both sides", CardKind::sb16, {{0x3A, 0xC0}}, 13000, 0},
      {"mic 6 dB down", CardKind::sb16, {{0x3A, 0xA8}}, 10000 + db(3000, -6), -3000 + db(3000, -6)},
      {"master 12 dB down", CardKind::sb16, {{0x30, 0x90}, {0x31, 0x90}}, db(10000, -12), db(-3000, -12)},
      {"master 0 is silent", CardKind::sb16, {{0x30, 0x00}, {0x31, 0x00}}, 0, 0},
      {"master left only 0", CardKind::sb16, {{0x30, 0x00}}, 0, -3000},
      {"line level 4 dB up", CardKind::sb16, {{0x38, 0xD0}, {0x39, 0xD0}}, db(8000, 4) + 2000, db(-4000, 4) + 1000},
      {"line level 0", CardKind::sb16, {{0x38, 0x00}, {0x39, 0x00}}, 2000, 1000},
      {"CD level 4 dB down", CardKind::sb16, {{0x36, 0xB0}, {0x37, 0xB0}}, 8000 + db(2000, -4), -4000 + db(1000, -4)},
      {"line switches off", CardKind::sb16, {{0x3C, 0x07}}, 2000, 1000},
      {"line left switch off", CardKind::sb16, {{0x3C, 0x0F}}, 2000, -3000},
      {"line right switch off", CardKind::sb16, {{0x3C, 0x17}}, 10000, 1000},
      {"CD switches off", CardKind::sb16, {{0x3C, 0x19}}, 8000, -4000},
      {"CD left switch off", CardKind::sb16, {{0x3C, 0x1B}}, 8000, -3000},
      {"mic switch off", CardKind::sb16, {{0x3A, 0xC0}, {0x3C, 0x1E}}, 10000, -3000},
      {"every switch off", CardKind::sb16, {{0x3A, 0xC0}, {0x3C, 0x00}}, 0, 0},
      {"output gain x2", CardKind::sb16, {{0x41, 0x40}, {0x42, 0x40}}, 20000, -6000},
      {"output gain x4 clips", CardKind::sb16, {{0x41, 0x80}, {0x42, 0x80}}, 32767, -12000},
      {"output gain x8 right", CardKind::sb16, {{0x42, 0xC0}}, 10000, -24000},
      {"input gain does not play", CardKind::sb16, {{0x3F, 0xC0}, {0x40, 0xC0}}, 10000, -3000},
      {"Pro power-on", CardKind::pro, {}, 10000, -3000},
      {"Pro master 4 dB down", CardKind::pro, {{0x22, 0xAA}}, db(10000, -4), db(-3000, -4)},
      {"Pro master left 0", CardKind::pro, {{0x22, 0x0C}}, 0, -3000},
      {"Pro line 4 dB up on the right", CardKind::pro, {{0x2E, 0xCE}}, 10000, db(-4000, 4) + 1000},
      {"Pro line off", CardKind::pro, {{0x2E, 0x00}}, 2000, 1000},
      {"Pro mic at unity", CardKind::pro, {{0x0A, 0x06}}, 13000, 0},
      {"no card is silent", CardKind::none, {}, 0, 0},
  };
  for (const Case& c : cases) {
    power(c.kind);
    for (auto [reg, value] : c.writes) mix_write(reg, value);
    std::vector<int16_t> out = play_one_frame();
    // The output is in whole numbers and the expected value is not, so rounding may put them half
    // a unit apart.
    EXPECT_NEAR(out[0], c.left, 0.5) << c.what;
    EXPECT_NEAR(out[1], c.right, 0.5) << c.what;
  }
}

// The second-order analog shelves with slope 1 that the tone control
// follows, at the frequency the bilinear transform maps `hz` to.
double shelf_response(bool treble, double decibels, double hz, double rate_hz) {
  double corner = treble ? hw::mixer::kTrebleCornerHz : hw::mixer::kBassCornerHz;
  // The square root of the shelf's gain, hence 40 and not 20. Far into the shelf the formulas
  // below approach a * a, the full gain, and on the other side they approach 1.
  double a = std::pow(10.0, decibels / 40);
  // Frequency relative to the corner, with both warped by tan as the bilinear transform does. At
  // the corner itself s is exactly i.
  std::complex<double> s(0, std::tan(std::numbers::pi * hz / rate_hz) /
                                std::tan(std::numbers::pi * corner / rate_hz));
  std::complex<double> k = std::sqrt(2 * a) * s;
  std::complex<double> h = treble ? a * (a * s * s + k + 1.0) / (s * s + k + a)
                                  : a * (s * s + k + a) / (a * s * s + k + 1.0);
  return std::abs(h);
}

// A sine's amplitude in the last `n` frames of one channel (a whole number
// of periods), by its Fourier coefficient.
double amplitude(const std::vector<int16_t>& stereo, int channel, double hz, double rate_hz, size_t n) {
  std::complex<double> sum;
  size_t frames = stereo.size() / 2;
  // Only the last n frames count, so that the filter's start-up has died away.
  for (size_t f = frames - n; f < frames; ++f)
    sum += static_cast<double>(stereo[2 * f + channel]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(f) / rate_hz);
  // A real sine splits evenly between its positive and negative frequency, and the sum catches one
  // of them, hence the factor 2.
  return 2 * std::abs(sum) / static_cast<double>(n);
}

TEST(Mixer, ToneFiltersAt100Hz1kHz10kHz) {
  // An input of 3000 leaves room for the largest boost: 14 dB is about five times, near 15000,
  // well below clipping.
  constexpr double kRate = 44100, kIn = 3000;
  // 8820 frames are 0.2 seconds: 20, 200 and 2000 periods. A part of a period would spoil the
  // Fourier sum.
  constexpr size_t kFrames = 22050, kMeasured = 8820, kCall = 1000;  // 8820: whole periods of all three
  struct Case {
    bool treble;
    uint8_t value;
    double decibels;
  };
  // The setting is the top four bits, in 2 dB steps around 0x80: 0x00 is eight steps down, 0xF0
  // seven steps up.
  const Case cases[] = {{false, 0x00, -16}, {false, 0x80, 0}, {false, 0xF0, 14},
                        {true, 0x00, -16},  {true, 0x80, 0},  {true, 0xF0, 14}};
  for (const Case& c : cases) {
    for (double hz : {100.0, 1000.0, 10000.0}) {
      power(CardKind::sb16);
      // Left and right have separate tone registers; both are set because both channels are
      // measured.
      mix_write(c.treble ? 0x44 : 0x46, c.value);
      mix_write(c.treble ? 0x45 : 0x47, c.value);
      std::vector<int16_t> line(2 * kFrames), out(2 * kFrames);
      for (size_t f = 0; f < kFrames; ++f)
        line[2 * f] = line[2 * f + 1] =
            static_cast<int16_t>(std::lround(kIn * std::sin(2 * std::numbers::pi * hz * f / kRate)));
      // In calls of kCall frames: the filters carry their state across.
      for (size_t f = 0; f < kFrames; f += kCall) {
        // The last call is short: 22 calls of 1000 frames leave 50.
        size_t n = std::min(kCall, kFrames - f);
        hw::mixer::play({n, std::span(line).subspan(2 * f, 2 * n), {}, {}}, 44100,
                        std::span(out).subspan(2 * f, 2 * n));
      }
      double expected = shelf_response(c.treble, c.decibels, hz, kRate);
      for (int ch = 0; ch < 2; ++ch) {
        double gain = amplitude(out, ch, hz, kRate, kMeasured) / kIn;
        EXPECT_NEAR(20 * std::log10(gain), 20 * std::log10(expected), 0.02)
            << (c.treble ? "treble " : "bass ") << std::hex << int(c.value) << std::dec << " at " << hz << " Hz";
      }
    }
  }
}

TEST(Mixer, Sb16PowerOn) {
  power(CardKind::sb16);
  struct Reg {
    uint8_t index, value;
  };
  // 0x3D and 0x3E choose what the left and right recording mixers take. 0x15 is microphone, CD
  // left and line left; 0x0B is microphone, CD right and line right.
  const Reg regs[] = {{0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x34, 0xC0},
                      {0x35, 0xC0}, {0x36, 0xC0}, {0x37, 0xC0}, {0x38, 0xC0}, {0x39, 0xC0},
                      {0x3A, 0x00}, {0x3C, 0x1F}, {0x3D, 0x15}, {0x3E, 0x0B}, {0x3F, 0x00},
                      {0x40, 0x00}, {0x41, 0x00}, {0x42, 0x00}, {0x44, 0x80}, {0x46, 0x80}};
  for (Reg r : regs) EXPECT_EQ(mix_read(r.index), r.value) << std::hex << int(r.index);
}

TEST(Mixer, RegistersKeepTheirBitsAndUndefinedOnesReadEmpty) {
  power(CardKind::sb16);
  struct Case {
    uint8_t index, written, read;
  };
  // Bits a register does not have are dropped on writing, so 0xFF comes back as 0xF8 from a
  // five-bit level. A register that does not exist reads 0xFF, whatever was written.
  const Case cases[] = {
      {0x30, 0xFF, 0xF8}, {0x3A, 0x67, 0x60}, {0x3C, 0xFF, 0x1F}, {0x3D, 0xFF, 0x7F},
      {0x3F, 0xFF, 0xC0}, {0x3F, 0xC0, 0xC0}, {0x43, 0xFF, 0x01}, {0x44, 0xFF, 0xF0},
      {0x0C, 0x06, 0xFF},  // the Pro's input select is not the SB16's
      {0x50, 0x12, 0xFF},
  };
  for (Case c : cases) {
    mix_write(c.index, c.written);
    EXPECT_EQ(mix_read(c.index), c.read) << std::hex << int(c.index);
  }
}

TEST(Mixer, Sb16AnswersTheProVolumeRegisters) {
  power(CardKind::sb16);
  EXPECT_EQ(mix_read(0x22), 0xCC);  // master 0xC0 / 0xC0
  // One Pro byte sets two SB16 registers: the high half goes to the left level, the low half to
  // the right, and each E becomes 0xE0.
  mix_write(0x22, 0xEE);
  EXPECT_EQ(mix_read(0x30), 0xE0);
  EXPECT_EQ(mix_read(0x31), 0xE0);
  // A half of 15 becomes 0xF8, the SB16's highest level, not 0xF0, while 0 stays 0.
  mix_write(0x2E, 0xF0);
  EXPECT_EQ(mix_read(0x38), 0xF8);  // 15: full scale
  EXPECT_EQ(mix_read(0x39), 0x00);
  EXPECT_EQ(mix_read(0x2E), 0xF0);
  mix_write(0x0A, 0x06);
  EXPECT_EQ(mix_read(0x0A), 0x06);
  // The Pro's microphone value 6 lands on the SB16's unity level, 0xC0.
  EXPECT_EQ(mix_read(0x3A), 0xC0);
}

TEST(Mixer, ResetRegisterRestoresPowerOn) {
  power(CardKind::sb16);
  mix_write(0x38, 0x00);
  mix_write(0x3D, 0x00);
  // Writing to register 0 is the reset.
  mix_write(0x00, 0x00);
  EXPECT_EQ(mix_read(0x38), 0xC0);
  EXPECT_EQ(mix_read(0x3D), 0x15);
}

TEST(Mixer, ReachedAtTheConfiguredBase) {
  power(CardKind::sb16, 0x240);
  mix_write(0x38, 0x80, 0x240);
  EXPECT_EQ(mix_read(0x38, 0x240), 0x80);
  EXPECT_EQ(mix_read(0x38, 0x220), 0xFF);  // nothing at the default base
}

TEST(Mixer, ProPowerOnAndMap) {
  power(CardKind::pro);
  EXPECT_EQ(mix_read(0x22), 0xCC);
  EXPECT_EQ(mix_read(0x2E), 0xCC);
  EXPECT_EQ(mix_read(0x0C), 0x06);  // line selected
  EXPECT_EQ(mix_read(0x0A), 0x00);
  // The lowest bit of each half is not kept, so 0xFF reads back as 0xEE.
  mix_write(0x22, 0xFF);
  EXPECT_EQ(mix_read(0x22), 0xEE);  // two 3-bit fields
  mix_write(0x0A, 0xFF);
  EXPECT_EQ(mix_read(0x0A), 0x06);
  EXPECT_EQ(mix_read(0x30), 0xFF);  // the SB16's registers are not there
}

// At power-on a full-scale line spans 0..255 around 128.
TEST(Mixer, PowerOnRecordsLineAtUnityGain) {
  for (CardKind kind : {CardKind::sb16, CardKind::pro}) {
    power(kind);
    // 16384 / 256 = 64 gives 192, and -16384 gives 64. 32767 would round up to 256 and is held at
    // 255.
    EXPECT_EQ(record({32767, 0, -32768, 0, 0, 0, 16384, -16384}, 2),
              (std::vector<uint8_t>{255, 128, 0, 128, 128, 128, 192, 64}));
  }
}

// What the SB16's recording path does to a half-scale frame (L +0.5, R -0.25).
TEST(Mixer, Sb16RecordingPath) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    int channels;
    std::vector<uint8_t> expected;
  };
  // At unity 16384 gives 128 + 64 = 192 and -8192 gives 128 - 32 = 96. Both line channels on the
  // left add up to 8192, so 160. Doubling the left reaches 256 and clips to 255. Mono takes only
  // what 0x3D lets into the left mixer, so bit 0x08 alone records the line's right channel.
  const Case cases[] = {
      {"unity", {}, 2, {192, 96}},
      {"mono takes the left mixer", {}, 1, {192}},
      {"mono with line R only on the left", {{0x3D, 0x08}}, 1, {96}},
      {"both line channels summed", {{0x3D, 0x18}}, 1, {160}},
      {"line level 0 is silent", {{0x38, 0x00}, {0x39, 0x00}}, 2, {128, 128}},
      {"input switches off is silent", {{0x3D, 0x05}, {0x3E, 0x03}}, 2, {128, 128}},
      {"12 dB lower", {{0x38, 0x90}}, 2, {144, 96}},
      {"input gain x2", {{0x3F, 0x40}, {0x40, 0x40}}, 2, {255, 64}},
      {"louder line clips", {{0x38, 0xF8}}, 2, {255, 96}},
      {"master and tone do not record", {{0x30, 0x00}, {0x44, 0x00}, {0x41, 0xC0}}, 2, {192, 96}},
  };
  for (const Case& c : cases) {
    power(CardKind::sb16);
    for (auto [reg, value] : c.writes) mix_write(reg, value);
    EXPECT_EQ(record({16384, -8192}, c.channels), c.expected) << c.what;
  }
}

TEST(Mixer, ProRecordingPath) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    std::vector<uint8_t> expected;
  };
  // The selected microphone is silent because record() passes no microphone samples. Raising the
  // left field from C to E is one 4 dB step, a factor of 1.585: 64 becomes 101, giving 229.
  const Case cases[] = {
      {"unity", {}, {192, 96}},
      {"microphone selected is silent", {{0x0C, 0x00}}, {128, 128}},
      {"line off is silent", {{0x2E, 0x00}}, {128, 128}},
      {"left field 4 dB up", {{0x2E, 0xEC}}, {229, 96}},
  };
  for (const Case& c : cases) {
    power(CardKind::pro);
    for (auto [reg, value] : c.writes) mix_write(reg, value);
    EXPECT_EQ(record({16384, -8192}, 2), c.expected) << c.what;
  }
}

}  // namespace
