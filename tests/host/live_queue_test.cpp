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

}  // namespace
