// The mixer's two register maps, from the port trace of mixer_load and
// mixer_apply on a Sound Blaster 16 and a Sound Blaster Pro.
#include "panel/mixer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "hw/machine.h"
#include "sb/dsp.h"

namespace {

using korval::mixer_state;
using Writes = std::vector<std::pair<int, int>>;  // (register, value)

// Turns the machine's trace callbacks into a list the tests can search. emplace_back builds an
// owning string from the view, so the lines stay readable after the call that delivered them.
struct PortHost : hw::Host {
  std::vector<std::string> lines;
  void trace(std::string_view line) override { lines.emplace_back(line); }
};

// One port access parsed from a trace line: the direction, the port and the byte written or read.
struct Access {
  bool out;
  int port;
  int value;
};

// Known starting state: eight levels at 12, both gains at 1 and the seven switches off. Cases that
// set nothing, such as "SB16 VOL 12", take their expected values from it.
constexpr korval::MixerState kInitial = {{12, 12, 12, 12, 12, 12, 12, 12, 1, 1}, 0, 0, 0, 0, 0, 0, 0};

class MixerTest : public ::testing::Test {
 protected:
  // A card at 0x220 whose mixer and DSP command ports are traced; the
  // program uses the map of `sb16_map`.
  void power_on(hw::CardKind card, bool sb16_map) {
    hw::MachineConfig config;
    config.clock = hw::ClockKind::virtual_time;
    config.card = hw::CardConfig{card, 0x220, 5, 1};
    config.host = &host;
    config.trace = true;
    // Both ends of a range are included: 0x224 and 0x225 are the mixer's register and data ports,
    // 0x22C the DSP's command port. The helpers below pair neighbouring accesses, so a wider range
    // could put a foreign access between the two halves of a mixer write.
    config.trace_ranges = {{0x224, 0x225}, {0x22C, 0x22C}};
    hw::power_on(config);
    korval::settings.sb_port = 0x220;
    // Chosen apart from the card, so a test can run the Pro map on an SB16, as
    // ProMapRoundTripOnBothCards does.
    korval::is_sb16 = sb16_map ? 1 : 0;
    mixer_state = kInitial;
    // Drops whatever was traced during power-on, so that the helpers see just the accesses of the
    // code under test.
    host.lines.clear();
  }

  std::vector<Access> accesses() const {
    std::vector<Access> found;
    for (const std::string& line : host.lines) {
      long long time;
      char what[8];
      int port, value;
      // The time is decimal, the port and value hexadecimal. A line that does not yield four
      // fields is skipped, and %7s leaves room in what[8] for the terminating zero.
      if (std::sscanf(line.c_str(), "%lld %7s %x %x", &time, what, &port, &value) == 4)
        found.push_back({std::string(what) == "out", port, value});
    }
    return found;
  }
  // Each register number written to base + 4 with the value written to
  // base + 5 right after it.
  Writes mixer_writes() const {
    Writes found;
    auto all = accesses();
    // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty,
    // unsigned size.
    for (size_t i = 0; i + 1 < all.size(); ++i)
      if (all[i].out && all[i].port == 0x224 && all[i + 1].out && all[i + 1].port == 0x225)
        found.emplace_back(all[i].value, all[i + 1].value);
    return found;
  }
  // Each register number written to base + 4 and read back from base + 5.
  std::vector<int> mixer_reads() const {
    std::vector<int> found;
    auto all = accesses();
    // The same pairing as in mixer_writes, but the second access must be a read, so a register
    // that is selected and then written does not count.
    for (size_t i = 0; i + 1 < all.size(); ++i)
      if (all[i].out && all[i].port == 0x224 && !all[i + 1].out && all[i + 1].port == 0x225)
        found.push_back(all[i].value);
    return found;
  }
  // The DSP commands: 0xD0 halts, 0xD4 continues the transfer.
  std::vector<int> dsp_commands() const {
    // Reads of 0x22C are traced too; the filter on out keeps them from being taken for commands.
    std::vector<int> found;
    for (const Access& a : accesses())
      if (a.out && a.port == 0x22C) found.push_back(a.value);
    return found;
  }

  PortHost host;
};

TEST_F(MixerTest, Sb16ApplyWritesAllTwentyTwoRegistersInOrderWithRecordingHalted) {
  power_on(hw::CardKind::sb16, true);
  // A different level for each slot shows up a swapped register. Slot 0 gets 1, and the SB16 map
  // puts it in the high four bits: 1 * 16 = 0x10 in 0x30 and 0x31.
  for (int k = 0; k < 8; ++k) mixer_state.mixer_level[k] = static_cast<uint8_t>(k + 1);
  mixer_state.mixer_level[korval::SLOT_GAININ] = 2;
  mixer_state.mixer_level[korval::SLOT_GAINOUT] = 4;
  mixer_state.out_line = 1;
  mixer_state.in_mic = mixer_state.in_cd = mixer_state.in_midi = 1;
  korval::mixer_apply();
  EXPECT_EQ(mixer_writes(), (Writes{{0x30, 0x10}, {0x31, 0x10}, {0x38, 0x20}, {0x39, 0x20}, {0x36, 0x30},
                                    {0x37, 0x30}, {0x32, 0x40}, {0x33, 0x40}, {0x34, 0x50}, {0x35, 0x50},
                                    {0x3A, 0x60}, {0x46, 0x70}, {0x47, 0x70}, {0x44, 0x80}, {0x45, 0x80},
                                    {0x3F, 0x40}, {0x40, 0x40}, {0x41, 0x80}, {0x42, 0x80}, {0x3C, 0x18},
                                    {0x3D, 0x45}, {0x3E, 0x23}}));
  auto all = accesses();
  // Stops the test here if nothing was traced, since front() and back() on an empty vector are
  // undefined.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(dsp_commands(), (std::vector<int>{0xD0, 0xD4}));
  EXPECT_EQ(all.front().port, 0x22C);  // the halt comes before the first mixer access
  EXPECT_EQ(all.back().port, 0x22C);   // the resume after the last
}

TEST_F(MixerTest, ProApplyWritesBothFieldsOfFourVolumesThenTheMic) {
  power_on(hw::CardKind::pro, false);
  const uint8_t levels[] = {15, 12, 1, 9, 6, 3};  // VOL LINE CD VOICE FM MIC
  for (int k = 0; k < 6; ++k) mixer_state.mixer_level[k] = levels[k];
  korval::mixer_apply();
  // A level loses its lowest bit and fills both halves of the byte: 15 becomes 14, hence 0xEE, and
  // 1 becomes 0. The microphone's 3 is below 4 and gives 0. VOICE's 9 appears nowhere, as this map
  // has no register for it.
  EXPECT_EQ(mixer_writes(), (Writes{{0x22, 0xEE}, {0x2E, 0xCC}, {0x28, 0x00}, {0x26, 0x66}, {0x0A, 0x00}}));
  EXPECT_EQ(dsp_commands(), (std::vector<int>{0xD0, 0xD4}));
}

// The edge cases of both maps: what one register receives.
TEST_F(MixerTest, ApplyEdgeCases) {
  const struct {
    const char* what;
    hw::CardKind card;
    std::function<void()> set;
    Writes expected;  // among the writes
  } cases[] = {
      {"SB16 VOL 12", hw::CardKind::sb16, [] {}, {{0x30, 0xC0}, {0x31, 0xC0}}},
      {"SB16 VOL 15 kept to 8 bits", hw::CardKind::sb16, [] { mixer_state.mixer_level[0] = 15; },
       {{0x30, 0xF0}, {0x31, 0xF0}}},
      {"Pro VOL 15", hw::CardKind::pro, [] { mixer_state.mixer_level[0] = 15; }, {{0x22, 0xEE}}},
      {"Pro VOL 12", hw::CardKind::pro, [] {}, {{0x22, 0xCC}}},
      {"Pro MIC 15", hw::CardKind::pro, [] { mixer_state.mixer_level[korval::SLOT_MIC] = 15; }, {{0x0A, 0x06}}},
      {"SB16 out_cd alone", hw::CardKind::sb16, [] { mixer_state.out_cd = 1; }, {{0x3C, 0x06}}},
      {"SB16 out_mic alone", hw::CardKind::sb16, [] { mixer_state.out_mic = 1; }, {{0x3C, 0x01}}},
      {"SB16 in_line alone", hw::CardKind::sb16, [] { mixer_state.in_line = 1; }, {{0x3D, 0x10}, {0x3E, 0x08}}},
      {"SB16 gains 1", hw::CardKind::sb16, [] {}, {{0x3F, 0x00}, {0x40, 0x00}, {0x41, 0x00}, {0x42, 0x00}}},
  };
  for (const auto& c : cases) {
    power_on(c.card, c.card == hw::CardKind::sb16);
    // Must follow power_on, which puts mixer_state back to kInitial and would wipe out the case's
    // change.
    c.set();
    korval::mixer_apply();
    Writes writes = mixer_writes();
    for (const auto& [reg, value] : c.expected) {
      // Without this flag a register that was not written at all would pass, because the
      // comparison inside the loop would not run.
      bool seen = false;
      for (const auto& w : writes)
        if (w.first == reg) {
          EXPECT_EQ(w.second, value) << c.what << " register " << reg;
          seen = true;
        }
      EXPECT_TRUE(seen) << c.what << " register " << reg;
    }
  }
}

TEST_F(MixerTest, AGainThePanelDoesNotKnowIsNotWritten) {
  power_on(hw::CardKind::sb16, true);
  // The gains the map knows are 1, 2 and 4, written as 0x00, 0x40 and 0x80.
  mixer_state.mixer_level[korval::SLOT_GAININ] = 3;
  korval::mixer_apply();
  for (const auto& w : mixer_writes()) {
    EXPECT_NE(w.first, 0x3F);
    EXPECT_NE(w.first, 0x40);
  }
  // 22 registers less the two of the input gain; the output gain, still 1, is written as usual.
  EXPECT_EQ(mixer_writes().size(), 20u);
}

TEST_F(MixerTest, LoadReadsTheLeftRegistersWithoutHaltingRecording) {
  power_on(hw::CardKind::sb16, true);
  korval::mixer_load();
  // One read per stereo pair, so a right channel set differently goes unnoticed. The input
  // switches come from 0x3D alone; 0x3E is not read.
  EXPECT_EQ(mixer_reads(), (std::vector<int>{0x30, 0x38, 0x36, 0x32, 0x34, 0x3A, 0x46, 0x44, 0x3F, 0x41, 0x3C, 0x3D}));
  EXPECT_TRUE(dsp_commands().empty());
  power_on(hw::CardKind::pro, false);
  korval::mixer_load();
  EXPECT_EQ(mixer_reads(), (std::vector<int>{0x22, 0x2E, 0x28, 0x26, 0x0A}));
  EXPECT_TRUE(dsp_commands().empty());
}

// What mixer_load makes of register values put on the chip beforehand.
TEST_F(MixerTest, LoadEdgeCases) {
  using State = korval::MixerState;
  const struct {
    const char* what;
    hw::CardKind card;
    Writes on_chip;
    std::function<void(const State&)> check;
  } cases[] = {
      {"SB16 at power-on", hw::CardKind::sb16, {},
       [](const State& m) {
         // MIC at 0 and slots 6 and 7 at 8 differ from the 12 in kInitial, so they can only come
         // from the chip.
         EXPECT_EQ(std::vector<int>(m.mixer_level, m.mixer_level + 10),
                   (std::vector<int>{12, 12, 12, 12, 12, 0, 8, 8, 1, 1}));
         EXPECT_EQ((std::vector<int>{m.out_mic, m.out_cd, m.out_line, m.in_mic, m.in_cd, m.in_line, m.in_midi}),
                   (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
       }},
      {"Pro 0x22 at 0xEE", hw::CardKind::pro, {{0x22, 0xEE}},
       [](const State& m) { EXPECT_EQ(m.mixer_level[korval::SLOT_VOL], 14); }},
      {"Pro 0x0A at 0x06", hw::CardKind::pro, {{0x0A, 0x06}},
       [](const State& m) { EXPECT_EQ(m.mixer_level[korval::SLOT_MIC], 12); }},
      {"SB16 0x3F at 0xC0 (x8)", hw::CardKind::sb16, {{0x3F, 0xC0}},
       [](const State& m) { EXPECT_EQ(m.mixer_level[korval::SLOT_GAININ], 1); }},
      {"SB16 0x41 at 0x40", hw::CardKind::sb16, {{0x41, 0x40}},
       [](const State& m) { EXPECT_EQ(m.mixer_level[korval::SLOT_GAINOUT], 2); }},
      {"SB16 one bit of each pair", hw::CardKind::sb16, {{0x3C, 0x04}, {0x3D, 0x28}, {0x3E, 0x7F}},
       [](const State& m) {
         // Either bit of a pair turns its switch on: 0x04 in 0x3C gives out_cd, and 0x28 in 0x3D
         // holds 0x08 for in_line and 0x20 for in_midi. 0x7F in 0x3E has no effect; otherwise
         // in_mic and in_cd would be 1 as well.
         EXPECT_EQ((std::vector<int>{m.out_mic, m.out_cd, m.out_line, m.in_mic, m.in_cd, m.in_line, m.in_midi}),
                   (std::vector<int>{0, 1, 0, 0, 0, 1, 1}));
       }},
  };
  for (const auto& c : cases) {
    power_on(c.card, c.card == hw::CardKind::sb16);
    // Goes straight to the chip and leaves mixer_state at kInitial, so the load has to bring the
    // values in.
    for (const auto& [reg, value] : c.on_chip) korval::mixer_write(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
    korval::mixer_load();
    SCOPED_TRACE(c.what);
    c.check(mixer_state);
  }
}

TEST_F(MixerTest, AnUnknownGainReadBackIsWrittenAsOne) {
  power_on(hw::CardKind::sb16, true);
  korval::mixer_write(0x3F, 0xC0);
  korval::mixer_load();
  // The mixer_write and the load above were traced as well; clearing makes the index below count
  // from the first write of mixer_apply.
  host.lines.clear();
  korval::mixer_apply();
  // Fifteen writes come first: seven stereo pairs and the single microphone register. The 0xC0 put
  // on the chip was loaded as gain 1, which goes back as 0x00.
  EXPECT_EQ(mixer_writes()[15], (std::pair<int, int>{0x3F, 0x00}));
}

// The Pro map loses a level's lowest bit and keeps the microphone in
// multiples of 4, on a Pro and on an SB16 that answers the Pro's registers;
// slots the Pro has not and the switches stay as they were.
TEST_F(MixerTest, ProMapRoundTripOnBothCards) {
  for (hw::CardKind card : {hw::CardKind::pro, hw::CardKind::sb16}) {
    for (int v = 0; v <= 15; ++v) {
      power_on(card, false);
      for (int k : {0, 1, 2, 4, 5}) mixer_state.mixer_level[k] = static_cast<uint8_t>(v);
      // An odd level, which would come back as 8 if it passed through the Pro map. The gain of 4
      // and in_line likewise differ from kInitial, so a reset would show.
      mixer_state.mixer_level[korval::SLOT_VOICE] = 9;
      mixer_state.mixer_level[korval::SLOT_GAININ] = 4;
      mixer_state.in_line = 1;
      korval::mixer_apply();
      // 99 is no possible level, so these two slots pass only if mixer_load really replaces them.
      mixer_state.mixer_level[0] = mixer_state.mixer_level[5] = 99;
      korval::mixer_load();
      // For v = 13 these slots come back as 12, for v = 1 as 0.
      for (int k : {0, 1, 2, 4}) EXPECT_EQ(mixer_state.mixer_level[k], v / 2 * 2) << v << " slot " << k;
      // For v = 7 the microphone comes back as 4, for v = 15 as 12: two bits of the level survive.
      EXPECT_EQ(mixer_state.mixer_level[korval::SLOT_MIC], v / 4 * 4) << v;
      EXPECT_EQ(mixer_state.mixer_level[korval::SLOT_VOICE], 9);
      EXPECT_EQ(mixer_state.mixer_level[korval::SLOT_GAININ], 4);
      EXPECT_EQ(mixer_state.in_line, 1);
    }
  }
}

}  // namespace
