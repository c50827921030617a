#include "host/capture_source.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio.h"
#include "source_reading.h"
#include "temp_folder.h"

namespace {

using source_reading::take;

// ---- live capture, through SDL's disk driver ------------------------------

// SDL's disk driver records from a named pipe: it reads what the test
// writes, and waits (instead of reading silence past the end) while the
// test keeps the pipe open.
class AudioCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = dir_.file("in.raw");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    fd_ = ::open(fifo_.c_str(), O_RDWR);  // does not wait for a reader
    ASSERT_GE(fd_, 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", fifo_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILEIN");
    unsetenv("SDL_DISKAUDIODELAY");
  }
  // The pipe holds 64 KB; the test writes less.
  void feed(const std::vector<int16_t>& samples) {
    auto bytes = static_cast<ssize_t>(samples.size() * sizeof(int16_t));
    ASSERT_EQ(::write(fd_, samples.data(), static_cast<size_t>(bytes)), bytes);
  }
  // Asks until `done` holds for what came out: the answers one after the
  // other, each without its leading silence (the part no frame had come
  // for yet).
  template <typename Done>
  std::vector<int16_t> collect(hw::InputJack& jack, uint32_t rate, size_t frames, Done done) {
    std::vector<int16_t> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      auto answer = take(jack, 0, rate, frames);
      size_t first = 0;
      while (first < answer.size() && answer[first] == 0 && answer[first + 1] == 0) first += 2;
      got.insert(got.end(), answer.begin() + static_cast<ptrdiff_t>(first), answer.end());
      if (done(got)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < until);
    return got;
  }
  // Ends the pipe before the source goes: SDL closes the device only once
  // its thread is out of the read, so a failed assertion cannot hang.
  struct EndsThePipeFirst {
    int& fd;
    ~EndsThePipeFirst() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };
  test_files::TempFolder dir_;
  std::string fifo_;
  int fd_ = -1;
};

// The disk driver reads 1024 frames at a time; eight of them are written.
constexpr int kCaptureFrames = 8 * 1024;

// Frame i of the capture fixture; never silence in both channels.
std::pair<int16_t, int16_t> known_frame(int i) {
  return {static_cast<int16_t>((i * 7) % 30000 - 14999), static_cast<int16_t>(15001 - (i * 11) % 30000)};
}

// Each frame comes out once and in order, and the newest last; a backlog
// the card did not ask for in time is dropped from its oldest end only.
TEST_F(AudioCapture, KnownSamplesComeOutInOrderOnce) {
  std::vector<int16_t> known;
  for (int i = 0; i < kCaptureFrames; ++i) {
    auto [l, r] = known_frame(i);
    known.insert(known.end(), {l, r});
  }
  std::string message;
  auto capture = host::make_audio_source("capture", false, message);
  ASSERT_NE(capture, nullptr) << message;
  EndsThePipeFirst end_pipe{fd_};
  feed(known);
  auto got = collect(*capture, 48'000, 4096, [&](const auto& v) {
    return v.size() >= 2 && v[v.size() - 2] == known[known.size() - 2] && v.back() == known.back();
  });
  ASSERT_GE(got.size(), 2u * 4096);
  std::vector<int> index;
  for (size_t f = 0; f < got.size(); f += 2) {
    int i = 0;
    while (i < kCaptureFrames && known_frame(i) != std::pair{got[f], got[f + 1]}) ++i;
    ASSERT_LT(i, kCaptureFrames) << "frame " << f / 2 << " was never recorded";
    if (!index.empty()) {
      ASSERT_GT(i, index.back()) << "frame " << f / 2 << " repeats or goes back";
    }
    index.push_back(i);
  }
  EXPECT_EQ(index.back(), kCaptureFrames - 1);
  // The newest request's worth and more came without a gap.
  size_t run = 1;
  while (run < index.size() && index[index.size() - run - 1] == index[index.size() - run] - 1) ++run;
  EXPECT_GE(run, 4096u);
}

TEST_F(AudioCapture, ResampledToTheCardsRate) {
  constexpr int kFrames = 1024;  // 4096 bytes: a pipe takes them whole when it polls writable
  std::vector<int16_t> level;
  for (int i = 0; i < kFrames; ++i) level.insert(level.end(), {12000, -6000});
  std::string message;
  auto capture = host::make_audio_source("auto", false, message);
  ASSERT_NE(capture, nullptr) << message;
  EndsThePipeFirst end_pipe{fd_};
  EXPECT_NE(message.find("default input device"), std::string::npos) << message;
  // The driver delivers at once, faster than the card takes, and the source
  // keeps only a request and the backlog limit (835 frames here): the pipe
  // is kept full, so that the frames keep coming however late a busy
  // machine lets this thread ask. The converter's first few frames settle.
  std::jthread feeder([this, &level](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 10) > 0) feed(level);
    }
  });
  auto got = collect(*capture, 21'739, 256, [](const auto& v) { return v.size() >= 2 * 600; });
  feeder.request_stop();
  feeder.join();
  ASSERT_GE(got.size(), 2u * 600);
  for (size_t i = 2 * 100; i < 2 * 600; i += 2) {
    ASSERT_NEAR(got[i], 12000, 50) << i;
    ASSERT_NEAR(got[i + 1], -6000, 50) << i;
  }
}

// A device unplugged mid-run: one notice, then silence, and no failure.
// SDL closes the device under the source, as it does when it finds the
// device gone.
TEST_F(AudioCapture, LostDeviceGivesOneNoticeAndSilence) {
  std::string message;
  auto capture = host::CaptureSource::open("", message);
  ASSERT_NE(capture, nullptr) << message;
  std::vector<int16_t> level;
  for (int i = 0; i < 2048; ++i) level.insert(level.end(), {9000, -9000});
  feed(level);
  auto got = collect(*capture, 48'000, 256, [](const auto& v) { return !v.empty(); });
  ASSERT_FALSE(got.empty()) << "nothing was recorded before the loss";
  ::close(fd_);
  fd_ = -1;
  SDL_CloseAudioDevice(capture->device_id());
  testing::internal::CaptureStderr();
  // What had come before the loss still comes out; then only silence.
  std::vector<int16_t> after;
  for (int i = 0; i < 3; ++i) after = take(*capture, 0, 48'000, 4096);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "korval: audio: the recording device 'default' is gone; the card hears silence from now on\n");
}

}  // namespace
