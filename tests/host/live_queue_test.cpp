#include "host/live_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "source_reading.h"

namespace {

using hw::Nanos;
using source_reading::take;

// ---- the live queue ---------------------------------------------------------

// Stereo frames first, first + 1, ...: left counts up, right down.
std::vector<int16_t> counted(int first, int count) {
  std::vector<int16_t> v;
  for (int i = first; i < first + count; ++i) v.insert(v.end(), {static_cast<int16_t>(i), static_cast<int16_t>(-i)});
  return v;
}

constexpr int kQueueRate = 8000;
constexpr size_t kDeviceBuffer = 256;  // 32 ms; backlog limit: 256 + 32 frames

// The host's clock as the queue sees it.
Nanos g_host_now = 1'000'000'000;
Nanos host_now() { return g_host_now; }
struct QueueTest : ::testing::Test {
  void SetUp() override { g_host_now = 1'000'000'000; }
  host::LiveQueue queue{kQueueRate, kDeviceBuffer, host_now};
};

void push(host::LiveQueue& queue, int first, int count) {
  auto frames = counted(first, count);
  queue.push(frames.data(), static_cast<size_t>(count));
}

TEST_F(QueueTest, PassesTheSignalWholeAtItsOwnPace) {
  ASSERT_EQ(queue.backlog_limit(kQueueRate), 288u);
  // The device's buffers and the card's requests of other sizes, the card
  // keeping up on average.
  std::vector<int16_t> out;
  push(queue, 0, 256);  // the first buffer is in before the card asks
  int pushed = 256;
  for (int round = 0; round < 40; ++round) {
    push(queue, pushed, 256);
    pushed += 256;
    if (round % 3 == 2) continue;
    auto got = take(queue, 0, kQueueRate, 384);
    out.insert(out.end(), got.begin(), got.end());
    EXPECT_LE(queue.held_frames(), 288u);
  }
  auto rest = take(queue, 0, kQueueRate, queue.held_frames());
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, counted(0, pushed));
}

TEST_F(QueueTest, BacklogStaysBoundedWhenTheDeviceRunsAhead) {
  int pushed = 0;
  for (int round = 0; round < 50; ++round) {  // 300 frames come for every 200 taken
    push(queue, pushed, 300);
    pushed += 300;
    auto got = take(queue, 0, kQueueRate, 200);
    // The answer ends the limit's frames before the newest.
    EXPECT_EQ(got, counted(std::max(pushed - 488, round * 200), 200)) << round;
    EXPECT_LE(queue.held_frames(), 288u);
  }
  // A long halt: only the newest are left.
  push(queue, pushed, 3000);
  pushed += 3000;
  EXPECT_EQ(take(queue, 0, kQueueRate, 100), counted(pushed - 388, 100));
  EXPECT_EQ(queue.held_frames(), 288u);
}

// Frames captured within a buffer's time before the request stay for the
// next one; the longer ago the newest delivery, the fewer.
TEST_F(QueueTest, KeepsBackWhatIsYoungerThanABuffer) {
  struct Case {
    Nanos since_delivery;
    int kept;  // 256 frames a buffer, the margin 32
  };
  for (Case c : {Case{0, 288}, Case{16'000'000, 160}, Case{32'000'000, 32}, Case{500'000'000, 32}}) {
    SCOPED_TRACE(c.since_delivery);
    SetUp();
    host::LiveQueue q(kQueueRate, kDeviceBuffer, host_now);
    push(q, 0, 1000);
    g_host_now += c.since_delivery;
    EXPECT_EQ(take(q, 0, kQueueRate, 100), counted(1000 - c.kept - 100, 100));
    EXPECT_EQ(q.held_frames(), static_cast<size_t>(c.kept));
  }
}

TEST_F(QueueTest, TooLittleStartsWithSilenceAndEndsWithTheNewest) {
  push(queue, 1, 30);
  auto got = take(queue, 0, kQueueRate, 50);
  auto expected = std::vector<int16_t>(2 * 20, 0);
  auto frames = counted(1, 30);
  expected.insert(expected.end(), frames.begin(), frames.end());
  EXPECT_EQ(got, expected);
  std::vector<int16_t> pair{100, 300, -700, -100};
  queue.push(pair.data(), 2);
  EXPECT_EQ(take(queue, 0, kQueueRate, 2, 1), (std::vector<int16_t>{200, -400})) << "mono: left and right's mean";
  EXPECT_EQ(queue.held_frames(), 0u);
}

// More than the ring holds at once (the card stalled half a second): the
// newest frames are the ones kept, as always for live sound.
TEST_F(QueueTest, AnOverfullRingKeepsTheNewest) {
  int too_many = static_cast<int>(queue.ring_frames()) + 500;
  push(queue, 0, too_many);
  EXPECT_EQ(take(queue, 0, kQueueRate, 100), counted(too_many - 288 - 100, 100));
  // The usual stall: the device goes on delivering buffer after buffer
  // into a ring that is already full.
  int pushed = 0;
  while (pushed < too_many) {
    push(queue, pushed, 256);
    pushed += 256;
  }
  EXPECT_EQ(take(queue, 0, kQueueRate, 100), counted(pushed - 288 - 100, 100));
}

// The card's rate below the device's: a 500 Hz sine of 16 device frames a
// period comes out with a period of the card's rate / 500 frames, not the
// inverse ratio's.
TEST_F(QueueTest, ResampledSineKeepsItsPitch) {
  for (uint32_t card_rate : {4000u, 11025u}) {
    SCOPED_TRACE(card_rate);
    host::LiveQueue q(kQueueRate, kDeviceBuffer, host_now);
    std::vector<int16_t> sine;
    for (int i = 0; i < 3000; ++i) {
      auto v = static_cast<int16_t>(10000 * std::sin(2 * M_PI * i / 16.0));
      sine.insert(sine.end(), {v, v});
    }
    q.push(sine.data(), 3000);
    auto got = take(q, 0, card_rate, 600, 1);
    int rises = 0;
    for (size_t i = 201; i < got.size(); ++i) rises += got[i - 1] < 0 && got[i] >= 0;
    double period = 399.0 / rises;
    EXPECT_NEAR(period, card_rate / 500.0, 0.3);
  }
}

// Mono and stereo ask for different rates: what was converted for the
// old one is not taken as the new one's.
TEST_F(QueueTest, ANewRateStartsAfresh) {
  push(queue, 1, 100);  // left and right differ
  take(queue, 0, kQueueRate, 10);
  EXPECT_EQ(queue.held_frames(), 90u);
  std::vector<int16_t> level(2 * 2000, 5000);  // the converter holds back its first thousand or so
  queue.push(level.data(), 2000);
  auto halved = take(queue, 0, kQueueRate / 2, 60);
  for (size_t f = 0; f < 60; ++f) ASSERT_EQ(halved[2 * f], halved[2 * f + 1]) << f;
  EXPECT_NEAR(halved[2 * 59], 5000, 100);
}

// A converted card that goes from mono to stereo and back at one rate:
// mono is the channels' mean, stereo keeps them apart, whichever came
// first.
TEST_F(QueueTest, MonoAndStereoAtOneConvertedRate) {
  constexpr uint32_t kCardRate = kQueueRate / 2;
  for (int first : {1, 2}) {
    SCOPED_TRACE(first == 1 ? "mono first" : "stereo first");
    host::LiveQueue q(kQueueRate, kDeviceBuffer, host_now);
    std::vector<int16_t> level;
    for (int i = 0; i < 2000; ++i) level.insert(level.end(), {5000, -3000});
    for (int channels : {first, 3 - first, first}) {
      q.push(level.data(), 2000);
      auto got = take(q, 0, kCardRate, 400, channels);
      // The last frames, past the converter's onset after a change.
      for (size_t f = 300; f < 400; ++f) {
        if (channels == 1) {
          ASSERT_NEAR(got[f], 1000, 50) << f;
        } else {
          ASSERT_NEAR(got[2 * f], 5000, 50) << f;
          ASSERT_NEAR(got[2 * f + 1], -3000, 50) << f;
        }
      }
    }
  }
}

// A card's rate of about 22 kHz from the rates sound servers run at: the
// band it can hold passes whole, and what lies above it, which would come
// back as an alias, is filtered out.
TEST_F(QueueTest, ResamplingKeepsTheBandAndStopsWhatWouldAlias) {
  constexpr uint32_t kCardRate = 22'050;
  struct Case {
    int device_rate;
    double hz;
    double low_db, high_db;  // the level that comes out, against the tone's
  };
  for (Case c : {Case{48'000, 1'000, -0.5, 0.5}, Case{48'000, 8'000, -1, 0.5}, Case{48'000, 12'000, -200, -60},
                 Case{48'000, 16'000, -200, -60}, Case{44'100, 1'000, -0.5, 0.5}, Case{44'100, 8'000, -1, 0.5},
                 Case{44'100, 12'000, -200, -60}, Case{44'100, 20'000, -200, -60}}) {
    SCOPED_TRACE(testing::Message() << c.device_rate << " Hz, a tone of " << c.hz << " Hz");
    // 20 ms buffers, 441 frames at the card's rate each.
    auto buffer = static_cast<size_t>(c.device_rate / 50);
    host::LiveQueue q(c.device_rate, buffer, host_now);
    std::vector<int16_t> frames;
    double sum = 0;
    size_t counted_frames = 0;
    for (int round = 0, n = 0; round < 50; ++round) {
      frames.clear();
      for (size_t i = 0; i < buffer; ++i, ++n) {
        auto v = static_cast<int16_t>(10000 * std::sin(2 * M_PI * c.hz * n / c.device_rate));
        frames.insert(frames.end(), {v, v});
      }
      q.push(frames.data(), buffer);
      auto got = take(q, 0, kCardRate, 441, 1);
      if (round < 10) continue;  // past the start's silence and the filter's onset
      for (int16_t v : got) sum += static_cast<double>(v) * v;
      counted_frames += got.size();
    }
    double level_db = 10 * std::log10(std::max(sum / static_cast<double>(counted_frames), 1e-9) / (1e8 / 2));
    EXPECT_GE(level_db, c.low_db);
    EXPECT_LE(level_db, c.high_db);
  }
}

// The filter's history and position carry over from one request to the
// next: a converted stream is the same frames whether the device delivers
// it in large buffers or small ones, and the same as the whole of it
// converted at once.
TEST_F(QueueTest, AConvertedStreamIsTheSameInAnyBuffers) {
  constexpr uint32_t kCardRate = 3001;  // no small fraction of 8000
  constexpr int kFrames = 6000;
  std::vector<int16_t> stereo;
  for (int i = 0; i < kFrames; ++i)
    stereo.insert(stereo.end(), {static_cast<int16_t>(9000 * std::sin(i * 0.05)),
                                 static_cast<int16_t>(7000 * std::cos(i * 0.011))});
  std::vector<float> device(stereo.size());
  for (size_t i = 0; i < stereo.size(); ++i) device[i] = stereo[i] / 32768.0f;
  common::Resampler whole(host::LiveQueue::kFilterZeroCrossings, host::LiveQueue::kFilterBeta);
  std::vector<int16_t> expected(2 * 2000);
  whole.read(device.data(), kFrames, 2, 0, 8000.0 / kCardRate, 2, expected);
  for (size_t buffer : {1000u, 37u, 256u}) {
    SCOPED_TRACE(buffer);
    // A device buffer too long for the backlog's bound to trim anything.
    host::LiveQueue q(kQueueRate, 100'000, host_now);
    std::vector<int16_t> got;
    for (size_t at = 0; at < kFrames; at += buffer) {
      q.push(stereo.data() + 2 * at, std::min<size_t>(buffer, kFrames - at));
      if (at < 100) continue;  // the filter's first frame needs its reach of input
      auto one = take(q, 0, kCardRate, 1);
      got.insert(got.end(), one.begin(), one.end());
    }
    auto rest = take(q, 0, kCardRate, q.held_frames());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(q.short_frames(), 0u);
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
  }
}

// The jitter margin is twice the latest a delivery came behind the
// device's pace, within half a millisecond and an eighth of a buffer
// (4 ms here); a buffer handed over in two pieces is one delivery.
TEST_F(QueueTest, TheJitterMarginFollowsTheDevicesPace) {
  struct Case {
    const char* what;
    Nanos late;  // every tenth delivery comes this much late
    bool in_two_pieces;
    Nanos margin;
  };
  for (Case c : {Case{"steady", 0, false, 500'000}, Case{"in two pieces", 0, true, 500'000},
                 Case{"a millisecond late at times", 1'000'000, false, 2'000'000},
                 Case{"later than the bound", 9'000'000, false, 4'000'000}}) {
    SCOPED_TRACE(c.what);
    host::LiveQueue q(kQueueRate, kDeviceBuffer, host_now);
    constexpr Nanos kBufferNs = 32'000'000;
    Nanos start = g_host_now;
    EXPECT_EQ(take(q, 0, kQueueRate, 1).size(), 2u);
    EXPECT_EQ(q.margin(), 4'000'000) << "before the pace is known";
    for (int n = 0; n < 200; ++n) {  // 6.4 seconds
      g_host_now = start + (n + 1) * kBufferNs + (n % 10 == 5 ? c.late : 0);
      if (c.in_two_pieces) {
        push(q, 256 * n, 20);
        g_host_now += 50'000;
        push(q, 256 * n + 20, 236);
      } else {
        push(q, 256 * n, 256);
      }
      take(q, 0, kQueueRate, 256);
    }
    EXPECT_EQ(q.margin(), c.margin);
  }
}

// A stream opened at its device's own rate: the frames of the rate asked
// for before are dropped, and the new rate and buffer set the backlog.
TEST_F(QueueTest, ARestartTakesTheNewRateAndBuffer) {
  push(queue, 0, 300);
  queue.restart(kQueueRate / 2, kDeviceBuffer / 2);
  push(queue, 1000, 200);
  EXPECT_EQ(take(queue, 0, kQueueRate / 2, 200), counted(1000, 200)) << "at the device's own rate, as they are";
  EXPECT_EQ(queue.device_rate(), kQueueRate / 2);
  EXPECT_EQ(queue.backlog_limit(kQueueRate / 2), 144u);
  EXPECT_EQ(queue.ring_frames(), static_cast<size_t>(kQueueRate / 4));
}

}  // namespace
