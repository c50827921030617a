#include "host/synth_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/ports.h"
#include "source_reading.h"

namespace {

using hw::Nanos;
using source_reading::make;
using source_reading::take;

// ---- through the card ---------------------------------------------------

// Records `length` mono bytes at time constant 0xD2 (21,739 bytes a second)
// into 0x30000 and returns them.
std::vector<uint8_t> record_through_card(hw::InputJack& jack, uint16_t length) {
  hw::MachineConfig config;
  config.input = &jack;
  hw::power_on(config);
  uint16_t count = length - 1;
  const uint8_t dma[][2] = {{0x0A, 0x05}, {0x0C, 0}, {0x0B, 0x45}, {0x02, 0}, {0x02, 0}, {0x83, 3},
                            {0x03, static_cast<uint8_t>(count)}, {0x03, static_cast<uint8_t>(count >> 8)}};
  for (auto [port, value] : dma) hw::outb(port, value);
  for (uint8_t b : {0x40, 0xD2, 0x48, count & 0xFF, count >> 8, 0x99}) hw::outb(0x22C, static_cast<uint8_t>(b));
  hw::outb(0x0A, 0x01);
  hw::clock::delay(static_cast<Nanos>(length) * 46'000 + 10'000);
  const uint8_t* bytes = hw::memory::raw() + 0x30000;
  return {bytes, bytes + length};
}

TEST(AudioThroughCard, ToneAmplitudeAndFrequency) {
  struct Case {
    const char* source;
    int low, high;  // extremes of the recorded bytes
    int hz;
  };
  const Case cases[] = {
      {"tone:1000", 64, 192, 1000},
      {"tone:440:1", 0, 255, 440},
      {"tone:2500:0.25", 96, 160, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto tone = make(c.source);
    constexpr uint16_t kLength = 21'739 / 2;  // half a second
    auto bytes = record_through_card(*tone, kLength);
    auto [lo, hi] = std::minmax_element(bytes.begin(), bytes.end());
    EXPECT_NEAR(*lo, c.low, 1);
    EXPECT_NEAR(*hi, c.high, 1);
    int rises = 0;
    for (size_t i = 1; i < bytes.size(); ++i) rises += bytes[i - 1] < 128 && bytes[i] >= 128;
    EXPECT_NEAR(rises, c.hz / 2, 2);
  }
}

TEST(AudioThroughCard, SilenceRecordsTheMiddle) {
  auto silence = make("silence");
  auto bytes = record_through_card(*silence, 512);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 128; }));
}

// ---- the demo -------------------------------------------------------------

TEST(AudioDemo, IsAFunctionOfTimeWithDifferentChannels) {
  auto demo = make("demo");
  const Nanos t = 3 * hw::kNanosPerSecond;
  auto whole = take(*demo, t, 8000, 200);
  auto first = take(*demo, t, 8000, 100);
  auto second = take(*demo, t + 12'500'000, 8000, 100);  // 100 frames later
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(whole, first);

  auto second_long = take(*demo, 0, 22'050, 22'050 * 8);
  int peak = 0, differ = 0;
  for (size_t i = 0; i < second_long.size(); i += 2) {
    peak = std::max({peak, std::abs(int{second_long[i]}), std::abs(int{second_long[i + 1]})});
    differ += std::abs(second_long[i] - second_long[i + 1]) > 1000;
  }
  EXPECT_GT(peak, 32767 / 3);
  EXPECT_GT(differ, 22'050);  // left and right differ for a good part of the loop
  // The loop repeats every 8 s.
  EXPECT_EQ(take(*demo, 1 * hw::kNanosPerSecond, 8000, 50), take(*demo, 9 * hw::kNanosPerSecond, 8000, 50));
}

// At the loop's own rate the frames are the synthesis itself, also where a
// request crosses from one synthesised segment into the next and where the
// loop starts again.
TEST(AudioDemo, AtTheLoopsRateGivesTheSynthesisedFrames) {
  auto demo = make("demo");
  constexpr int kRate = host::DemoSource::kLoopRate;
  auto pcm = [](float x) { return static_cast<int>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0)); };
  struct Case {
    int first_ms;  // a whole number of frames
    int frames;
  };
  // 62.5 ms is the first segment's end, 8 s the loop's; 8000 frames reach
  // into a segment nothing asked for yet.
  for (Case c : {Case{60, 240}, Case{7'990, 960}, Case{16'003, 8000}}) {
    SCOPED_TRACE(c.first_ms);
    auto got = take(*demo, static_cast<Nanos>(c.first_ms) * 1'000'000, kRate, static_cast<size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      int64_t k = (int64_t{c.first_ms} * kRate / 1000 + i) % static_cast<int64_t>(host::DemoSource::kLoopFrames);
      float left = 0, right = 0;
      host::DemoSource::frame(static_cast<double>(k) / kRate, left, right);
      ASSERT_NEAR(got[2 * i], pcm(left), 1) << i;
      ASSERT_NEAR(got[2 * i + 1], pcm(right), 1) << i;
    }
  }
  auto mono = take(*demo, 500'000'000, 11'025, 64, 1);
  auto stereo = take(*demo, 500'000'000, 11'025, 64, 2);
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) / 2, 1) << i;
}

// The loop is synthesised by recurrences from one frame to the next; every
// one of its frames must come out as the direct formula gives it.
TEST(AudioDemo, TheWholeLoopIsTheDirectSynthesis) {
  auto demo = make("demo");
  constexpr int kRate = host::DemoSource::kLoopRate;
  constexpr size_t kFrames = host::DemoSource::kLoopFrames;
  auto pcm = [](float x) { return static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0)); };
  // Read in pieces of 100 ms, which end inside segments.
  std::vector<int16_t> got;
  for (Nanos ms = 0; got.size() < 2 * kFrames; ms += 100) {
    auto piece = take(*demo, ms * 1'000'000, kRate, kRate / 10);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  size_t differ = 0;
  for (size_t k = 0; k < kFrames; ++k) {
    float left = 0, right = 0;
    host::DemoSource::frame(static_cast<double>(k) / kRate, left, right);
    differ += got[2 * k] != pcm(left);
    differ += got[2 * k + 1] != pcm(right);
  }
  EXPECT_EQ(differ, 0u);
}

// The loop is made by threads of its own ahead of the readers, and by a
// reader that gets to a segment first: sources read on several threads at
// once, each from another place, get the frames one source read alone gets.
TEST(AudioDemo, SourcesReadingAtOnceGetTheSameFrames) {
  constexpr int kRate = 22'050;
  constexpr int kReaders = 4;
  std::vector<std::vector<int16_t>> got(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&got, r] {
      auto demo = make("demo");
      for (int s = 0; s < 8; ++s) {
        auto piece = take(*demo, ((r * 3 + s) % 8) * hw::kNanosPerSecond, kRate, kRate);
        got[r].insert(got[r].end(), piece.begin(), piece.end());
      }
    });
  for (std::thread& t : readers) t.join();
  auto alone = make("demo");
  for (int r = 0; r < kReaders; ++r)
    for (int s = 0; s < 8; ++s) {
      auto piece = take(*alone, ((r * 3 + s) % 8) * hw::kNanosPerSecond, kRate, kRate);
      ASSERT_TRUE(std::equal(piece.begin(), piece.end(), got[r].begin() + 2 * s * kRate)) << r << " " << s;
    }
}

}  // namespace
