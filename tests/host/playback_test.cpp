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

  // A machine on the virtual clock with the test tone on LINE, for the
  // tests that pump the output themselves.
  void power_on_with_tone() {
    hw::MachineConfig config;
    config.input = &tone_;
    hw::power_on(config);
  }
  ToneSource tone_{kToneHz, kAmplitude};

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
  power_on_with_tone();
  std::string error;
  auto playback = Playback::open("", error);
  ASSERT_TRUE(playback) << error;
  playback->pump(hw::kNanosPerSecond / 70);
  size_t before = playback->queued_frames();
  playback->pump(hw::kNanosPerSecond + hw::kNanosPerSecond / 70);
  EXPECT_LE(playback->queued_frames(), before + playback->target_frames() + 64);  // 64: the converter's slack
  EXPECT_LT(playback->queued_frames(), static_cast<size_t>(playback->device_rate() / 4));
}

// A queue in place of SDL's: the test sets its level, or drains it as a
// device would, and sees each part the pump queues.
class StandInQueue : public Playback::Queue {
 public:
  size_t frames() const override { return level; }
  void push(const std::vector<int16_t>& stereo) override {
    pushes.push_back(stereo);
    level += stereo.size() / 2;
  }
  size_t level = 0;
  std::vector<std::vector<int16_t>> pushes;
};

constexpr hw::Nanos kPumpPeriod = hw::kNanosPerSecond / 70;

size_t frames_in(const std::vector<std::vector<int16_t>>& pushes, size_t from) {
  size_t frames = 0;
  for (size_t i = from; i < pushes.size(); ++i) frames += pushes[i].size() / 2;
  return frames;
}

// Held above its level the queue is fed fewer frames than the card makes,
// held below it more, by at most half a percent.
TEST_F(Playing, TheStretchMovesTheQueueTowardsItsLevel) {
  power_on_with_tone();
  struct Case {
    const char* what;
    long offset;  // from the target, in frames
    double least, most;
  };
  const Case cases[] = {
      {"far above: at the bound", 3000, 0.9945, 0.9955},
      {"a little above", 150, 0.9955, 0.9995},
      {"at the level", 0, 0.9995, 1.0005},
      {"a little below", -150, 1.0005, 1.0045},
      {"far below: at the bound", -1500, 1.0045, 1.0055},
  };
  for (const Case& c : cases) {
    std::string error;
    StandInQueue queue;
    auto playback = Playback::open("", error);
    ASSERT_TRUE(playback) << error;
    playback->queue_on(&queue);
    const auto held = static_cast<size_t>(static_cast<long>(playback->target_frames()) + c.offset);
    // The level the stretch sees is smoothed: it is measured once the
    // smoothing has come to the held level.
    constexpr int kSettle = 150, kPumps = 450;
    size_t measured_from = 0;
    for (int k = 1; k <= kPumps; ++k) {
      if (k == kSettle + 1) measured_from = queue.pushes.size();
      queue.level = held;
      playback->pump(k * kPumpPeriod);
    }
    const double rate = playback->device_rate();
    auto frame_at = [rate](int pump) { return std::floor(pump * kPumpPeriod * rate / 1e9); };
    const double card_frames = frame_at(kPumps) - frame_at(kSettle);
    const double ratio = static_cast<double>(frames_in(queue.pushes, measured_from)) / card_frames;
    EXPECT_GE(ratio, c.least) << c.what;
    EXPECT_LE(ratio, c.most) << c.what;
  }
}

// The pump on a queue that has run dry puts its level back as silence
// first, then the card's frames; a queue that has not run dry gets only
// the card's.
TEST_F(Playing, ADryQueueGetsItsCushionBack) {
  power_on_with_tone();
  struct Step {
    hw::Nanos now;
    size_t level;  // before the pump
    bool cushion;  // the pump's first part is the target's silence
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the start", {{kPumpPeriod, 0, true}}},
      {"a queue with one frame left", {{kPumpPeriod, 1, false}}},
      {"a well filled queue", {{kPumpPeriod, 2048, false}, {2 * kPumpPeriod, 2048, false}}},
      {"dry again after a stall",
       {{kPumpPeriod, 0, true}, {2 * kPumpPeriod, 2048, false}, {hw::kNanosPerSecond, 0, true}}},
  };
  for (const Case& c : cases) {
    std::string error;
    StandInQueue queue;
    auto playback = Playback::open("", error);
    ASSERT_TRUE(playback) << error;
    playback->queue_on(&queue);
    const size_t target = playback->target_frames();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      queue.level = step.level;
      queue.pushes.clear();
      playback->pump(step.now);
      ASSERT_EQ(queue.pushes.size(), step.cushion ? 2u : 1u) << c.what << ", pump " << i;
      if (!step.cushion) continue;
      const auto& silence = queue.pushes[0];
      EXPECT_EQ(silence.size(), 2 * target) << c.what << ", pump " << i;
      EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t s) { return s == 0; }))
          << c.what << ", pump " << i;
      // The card's part is the newest of what was due, at most the target.
      EXPECT_GT(queue.pushes[1].size(), 0u) << c.what << ", pump " << i;
      EXPECT_LE(queue.pushes[1].size() / 2, target + 64) << c.what << ", pump " << i;  // 64: the converter's slack
    }
  }
}

// A device whose crystal runs fast or slow of the machine's clock takes
// whole buffers from the queue at its own pace. From a dry start the
// queue stays near its level for a minute: the device never finds it
// short of a buffer, and the pump never has to drop frames.
TEST_F(Playing, TheQueueHoldsItsLevelAgainstADriftingDevice) {
  power_on_with_tone();
  struct Case {
    const char* what;
    double drift;  // the device's rate over the machine's, less one
  };
  const Case cases[] = {
      {"a fast device", 0.003},
      {"a slow device", -0.003},
      {"a device in step", 0},
  };
  for (const Case& c : cases) {
    std::string error;
    StandInQueue queue;
    auto playback = Playback::open("", error);
    ASSERT_TRUE(playback) << error;
    playback->queue_on(&queue);
    const double rate = playback->device_rate();
    const auto target = static_cast<double>(playback->target_frames());
    const size_t buffer = Playback::kBufferFrames;
    constexpr int kPumps = 70 * 60, kMeasured = 70 * 30;
    size_t short_takes = 0, taken = 0, dropped_pumps = 0;
    double level_sum = 0;
    for (int k = 1; k <= kPumps; ++k) {
      const hw::Nanos now = k * kPumpPeriod;
      const auto device_due = static_cast<size_t>(static_cast<double>(now) / 1e9 * rate * (1 + c.drift));
      for (; taken + buffer <= device_due; taken += buffer) {
        if (queue.level < buffer) ++short_takes;
        queue.level -= std::min(queue.level, buffer);
      }
      if (k > kPumps - kMeasured) level_sum += static_cast<double>(queue.level);
      size_t pushes = queue.pushes.size();
      playback->pump(now);
      if (queue.pushes.size() == pushes) ++dropped_pumps;
    }
    EXPECT_EQ(short_takes, 0u) << c.what;
    EXPECT_EQ(dropped_pumps, 0u) << c.what;
    EXPECT_NEAR(level_sum / kMeasured, target, 0.25 * target) << c.what;
  }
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
