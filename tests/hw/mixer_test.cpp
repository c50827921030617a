#include "hw/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  std::vector<uint8_t> out(line.size() / 2 * channels);
  hw::mixer::record(line, channels, out);
  return out;
}

TEST(Mixer, Sb16PowerOn) {
  power(CardKind::sb16);
  struct Reg {
    uint8_t index, value;
  };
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
  mix_write(0x22, 0xEE);
  EXPECT_EQ(mix_read(0x30), 0xE0);
  EXPECT_EQ(mix_read(0x31), 0xE0);
  mix_write(0x2E, 0xF0);
  EXPECT_EQ(mix_read(0x38), 0xF8);  // 15: full scale
  EXPECT_EQ(mix_read(0x39), 0x00);
  EXPECT_EQ(mix_read(0x2E), 0xF0);
  mix_write(0x0A, 0x06);
  EXPECT_EQ(mix_read(0x0A), 0x06);
  EXPECT_EQ(mix_read(0x3A), 0xC0);
}

TEST(Mixer, ResetRegisterRestoresPowerOn) {
  power(CardKind::sb16);
  mix_write(0x38, 0x00);
  mix_write(0x3D, 0x00);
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
