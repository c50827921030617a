// The card's output played through SDL's disk driver, which writes what
// the device plays to a file at the pace of real time.
#include "host/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/ports.h"
#include "temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr double kToneHz = 1000, kAmplitude = 0.25;

class Playing : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.file("played.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }

  // The card's output, a tone on LINE and the mixer as `writes` leave it,
  // played for `seconds` on the real clock at the front end's pace, and on
  // until the device has played that long too: on a busy machine its thread
  // falls behind the clock. The frames the device played.
  std::vector<int16_t> play(const std::vector<std::pair<uint8_t, uint8_t>>& writes, double seconds) {
    ToneSource tone(kToneHz, kAmplitude);
    hw::MachineConfig config;
    config.clock = hw::ClockKind::real;
    config.input = &tone;
    hw::power_on(config);
    for (auto [reg, value] : writes) {
      hw::outb(0x224, reg);
      hw::outb(0x225, value);
    }
    std::string error;
    auto playback = Playback::open("", error);
    if (!playback) {
      ADD_FAILURE() << error;
      return {};
    }
    rate_ = playback->device_rate();
    auto played_bytes = [this] {
      std::error_code ec;
      auto size = fs::file_size(file_, ec);
      return ec ? 0 : size;
    };
    const auto wanted_bytes = static_cast<std::uintmax_t>(seconds * rate_) * 2 * sizeof(int16_t);
    constexpr hw::Nanos kDeadline = 120 * hw::kNanosPerSecond;
    while (hw::clock::now() < static_cast<hw::Nanos>(seconds * 1e9) ||
           (played_bytes() < wanted_bytes && hw::clock::now() < kDeadline)) {
      hw::clock::delay(hw::kNanosPerSecond / 70);
      playback->pump(hw::clock::now());
      // The queue's bound: a stalled device's limit and one pump's stretch.
      EXPECT_LE(playback->queued_frames(), 5 * playback->target_frames());
    }
    playback.reset();
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> frames(bytes.size() / sizeof(int16_t));
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(int16_t));
    return frames;
  }

  test_files::TempFolder folder_;
  fs::path file_;
  int rate_ = 0;
};

// The left channel between `from` and `to` seconds of what was played,
// period by period between upward zero crossings: the median peak and
// length. A late pump under load leaves a gap or a jump in a few periods,
// which the medians pass over.
struct Measure {
  double peak = 0;
  double period = 0;  // in frames
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

Measure measure(const std::vector<int16_t>& stereo, int rate, double from, double to) {
  auto first = static_cast<size_t>(from * rate), last = static_cast<size_t>(to * rate);
  std::vector<double> peaks, periods;
  int peak = 0, loudest = 0;
  for (size_t f = first, crossed = 0; f < last && 2 * f + 2 < stereo.size(); ++f) {
    peak = std::max(peak, std::abs(static_cast<int>(stereo[2 * f])));
    loudest = std::max(loudest, peak);
    if (stereo[2 * f] > 0 || stereo[2 * f + 2] <= 0) continue;
    if (crossed) peaks.push_back(peak), periods.push_back(static_cast<double>(f - crossed));
    crossed = f;
    peak = 0;
  }
  // Silence has no crossings: its measure is its loudest sample.
  return {periods.empty() ? loudest : median(peaks), median(periods)};
}

TEST_F(Playing, TheToneComesOutAtTheMixersGain) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    double gain;
  };
  const Case cases[] = {
      {"power-on: unity", {}, 1.0},
      {"master 6 dB down", {{0x30, 0xA8}, {0x31, 0xA8}}, std::pow(10.0, -6.0 / 20)},
      {"output gain x2", {{0x41, 0x40}, {0x42, 0x40}}, 2.0},
      {"master 0", {{0x30, 0x00}, {0x31, 0x00}}, 0},
      {"line output switches off", {{0x3C, 0x07}}, 0},
  };
  for (const Case& c : cases) {
    auto played = play(c.writes, 0.8);
    ASSERT_GT(played.size(), static_cast<size_t>(2 * 0.7 * rate_)) << c.what;
    Measure m = measure(played, rate_, 0.3, 0.7);
    if (c.gain == 0) {
      EXPECT_EQ(m.peak, 0) << c.what;
      continue;
    }
    EXPECT_NEAR(m.peak, kAmplitude * 32767 * c.gain, 0.01 * kAmplitude * 32767 * c.gain) << c.what;
    EXPECT_NEAR(m.period, rate_ / kToneHz, 1.0) << c.what;
  }
}

TEST_F(Playing, AnOutputThatCannotOpenSaysWhy) {
  setenv("SDL_DISKAUDIOFILE", "/no/such/folder/played.raw", 1);
  std::string error;
  EXPECT_EQ(Playback::open("", error), nullptr);
  EXPECT_NE(error.find("cannot open the output device"), std::string::npos) << error;
}

// A machine that stalled for a second (or a host that did) plays only the
// newest part of that second: the sound keeps up with the picture.
TEST_F(Playing, AfterAStallOnlyTheNewestPartIsQueued) {
  ToneSource tone(kToneHz, kAmplitude);
  hw::MachineConfig config;
  config.input = &tone;
  hw::power_on(config);
  std::string error;
  auto playback = Playback::open("", error);
  ASSERT_TRUE(playback) << error;
  playback->pump(hw::kNanosPerSecond / 70);
  size_t before = playback->queued_frames();
  playback->pump(hw::kNanosPerSecond + hw::kNanosPerSecond / 70);
  EXPECT_LE(playback->queued_frames(), before + playback->target_frames() + 64);  // 64: the converter's slack
  EXPECT_LT(playback->queued_frames(), static_cast<size_t>(playback->device_rate() / 4));
}

// Which runs --listen plays: auto only in a window on the real clock and
// never with a live source, whose sound would come back in.
TEST_F(Playing, ListenAutoOnAndOff) {
  struct Case {
    std::vector<std::string> args;
    bool window;
    bool plays;
    bool real_clock_notice = false;  // asked to play where it cannot
  };
  const Case cases[] = {
      {{"--audio=tone:440"}, true, true},
      {{"--audio=demo"}, true, true},
      {{"--audio=tone:440"}, false, false},
      {{"--audio=tone:440", "--clock=virtual"}, true, false},
      {{"--audio=capture"}, true, false},
      {{"--audio=monitor"}, true, false},
      {{"--audio=auto"}, true, false},
      {{"--audio=silence"}, true, false},
      {{"--audio=tone:440", "--mic=capture:x"}, true, false},
      {{"--audio=tone:440", "--listen=off"}, true, false},
      {{"--audio=capture", "--listen=on"}, true, true},
      {{"--audio=tone:440", "--listen=on", "--headless", "--clock=real"}, false, true},
      {{"--audio=tone:440", "--listen=on", "--headless"}, false, false, true},
  };
  for (const Case& c : cases) {
    std::string error, notice;
    auto options = parse_options(c.args, error);
    ASSERT_TRUE(options) << error;
    PluggedJacks jacks;  // unplugged: only the decision and the device are tried
    std::unique_ptr<Playback> playback;
    EXPECT_TRUE(start_listening(*options, c.window, jacks, playback, notice, error)) << error;
    EXPECT_EQ(playback != nullptr, c.plays) << c.args[0] << " " << c.args.back() << ": " << notice;
    // auto that does not play says nothing: the user asked for nothing.
    if (!c.plays) {
      EXPECT_EQ(notice.find("real clock only") != std::string::npos, c.real_clock_notice)
          << c.args[0] << " " << c.args.back() << ": " << notice;
    }
  }
}

}  // namespace
}  // namespace host
