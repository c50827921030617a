// Raw PCM from a FIFO: the layouts and sample formats, the file it is on
// the virtual clock, and the live source it is on the real one.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "hw/machine.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

using wav_file::write_wav;

namespace fs = std::filesystem;
using hw::Nanos;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class AudioPcm : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writer that outlives the reader gets EPIPE, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    fifo_ = dir_.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
  }
  // The reader's end, opened as the factory opens it: without waiting.
  host::PcmInput input(host::PcmLayout layout = {}) {
    return {::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), fifo_, layout, false};
  }
  test_files::TempFolder dir_;
  std::string fifo_;
  std::thread writer_;
};

std::vector<int16_t> take(hw::InputJack& jack, Nanos start, uint32_t rate, size_t frames, int channels = 2) {
  std::vector<int16_t> out(frames * static_cast<size_t>(channels));
  jack.sample(start, rate, channels, out);
  return out;
}

TEST(PcmLayout, ParsesRateChannelsAndFormat) {
  struct Good {
    const char* text;
    int rate, channels;
    host::PcmFormat format;
  };
  for (Good g : {Good{"44100:2:s16le", 44'100, 2, host::PcmFormat::s16le}, Good{"48000:1:f32le", 48'000, 1, host::PcmFormat::f32le},
                 Good{"8000:6:u8", 8000, 6, host::PcmFormat::u8}, Good{"96000:2:s32le", 96'000, 2, host::PcmFormat::s32le}}) {
    host::PcmLayout layout;
    std::string error;
    ASSERT_TRUE(host::parse_pcm_layout(g.text, layout, error)) << g.text << ": " << error;
    EXPECT_EQ(layout.rate, g.rate);
    EXPECT_EQ(layout.channels, g.channels);
    EXPECT_EQ(layout.format, g.format);
  }
  for (const char* bad : {"", "44100", "44100:2", "44100:2:s24le", "0:2:s16le", "44100:0:s16le", "44100:33:s16le",
                          "abc:2:s16le", "-5:2:s16le", "44100: 2:s16le", "44100:2:s16le:x", "800000:2:s16le",
                          "44100:2:S16LE"}) {
    host::PcmLayout layout;
    std::string error;
    EXPECT_FALSE(host::parse_pcm_layout(bad, layout, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(PcmLayout, SampleFormatsBecomeStereo16Bits) {
  auto f32 = [](float x) {
    uint32_t v = std::bit_cast<uint32_t>(x);
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    host::PcmLayout layout;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> stereo;
  };
  const Case cases[] = {
      {"s16le", {8000, 2, host::PcmFormat::s16le}, {0x34, 0x12, 0xFE, 0xFF}, {0x1234, -2}},
      {"s32le: the high half", {8000, 2, host::PcmFormat::s32le}, {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF}, {0x1234, -1}},
      {"f32le, clamped", {8000, 2, host::PcmFormat::f32le}, join({f32(0.5f), f32(-1.0f), f32(2.0f), f32(NAN)}), {16384, -32767, 32767, 0}},
      {"u8 around 128", {8000, 2, host::PcmFormat::u8}, {0, 128, 255, 129}, {-32768, 0, 32512, 256}},
      {"mono feeds both", {8000, 1, host::PcmFormat::s16le}, {0x00, 0x10, 0x00, 0xF0}, {0x1000, 0x1000, -0x1000, -0x1000}},
      {"of three the first two", {8000, 3, host::PcmFormat::u8}, {138, 148, 158}, {2560, 5120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t frames = c.bytes.size() / host::pcm_frame_bytes(c.layout);
    std::vector<int16_t> got(2 * frames);
    host::pcm_to_stereo(c.bytes.data(), frames, c.layout, got.data());
    EXPECT_EQ(got, c.stereo);
  }
}

// ---- on the virtual clock ------------------------------------------------------

// Every frame differs from its neighbours and from silence.
std::vector<int16_t> known_signal(int frames, int channels) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v.push_back(static_cast<int16_t>(9000 * std::sin(0.05 * i + c) + 3000 * std::sin(0.31 * i * (c + 1)) + 1));
  return v;
}

// The same samples through the FIFO, read as the factory makes it, and as
// a WAV file: the same frames for the same requests, across changes of
// the card's rate (which step back in the stream) and past the end.
TEST_F(AudioPcm, OnTheVirtualClockAFifoIsAFile) {
  struct Case {
    const char* suffix;  // after fifo:PATH
    int rate, channels;
    bool as_float;
  };
  for (Case c : {Case{"", 44'100, 2, false}, Case{":8000:1:f32le", 8000, 1, true}}) {
    SCOPED_TRACE(c.suffix);
    hw::power_on(hw::MachineConfig{});  // the virtual clock
    auto samples = known_signal(c.rate * 2, c.channels);
    std::string wav = dir_.file("same.wav");
    write_wav(wav, c.rate, c.channels, samples);
    std::string message;
    auto fifo = host::make_audio_source("fifo:" + fifo_ + c.suffix, false, message);
    ASSERT_TRUE(fifo) << message;
    auto file = host::make_audio_source(wav, false, message);
    writer_ = std::thread([&] {
      int fd = ::open(fifo_.c_str(), O_WRONLY);
      std::vector<uint8_t> bytes;
      for (int16_t s : samples) {
        if (c.as_float) {
          uint32_t v = std::bit_cast<uint32_t>(static_cast<float>(s / 32767.0));
          bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        } else {
          bytes.insert(bytes.end(), {uint8_t(s), uint8_t(static_cast<uint16_t>(s) >> 8)});
        }
      }
      (void)!::write(fd, bytes.data(), bytes.size());
      ::close(fd);
    });
    struct Request {
      int ms;
      uint32_t rate;
      int frames, channels;
    };
    for (Request r : {Request{100, 21'739, 2000, 2}, Request{192, 21'739, 1000, 2}, Request{300, 43'478, 4000, 1},
                      Request{700, 21'739, 3000, 2}, Request{1900, 21'739, 5000, 2}, Request{2500, 21'739, 500, 2}}) {
      SCOPED_TRACE(r.ms);
      Nanos at = Nanos{r.ms} * 1'000'000;
      ASSERT_EQ(take(*fifo, at, r.rate, r.frames, r.channels), take(*file, at, r.rate, r.frames, r.channels));
      EXPECT_EQ(fifo->ended(), file->ended());
    }
    EXPECT_TRUE(fifo->ended());
    writer_.join();
  }
}

// ---- on the real clock ------------------------------------------------------------

// Frame i of the live fixture: never silence, and its index can be read back.
std::pair<int16_t, int16_t> numbered(int i) {
  return {static_cast<int16_t>(i % 30'000 + 1), static_cast<int16_t>(i / 30'000 + 1)};
}
int index_of(int16_t left, int16_t right) { return (right - 1) * 30'000 + (left - 1); }

constexpr int kLiveRate = 44'100;
constexpr int kWriteFrames = 441;  // 10 ms a write

// Writes numbered frames at real-time pace: `pieces` of 10 ms each, with
// a gap of `pause` after piece `pause_after` (the FIFO kept open, or
// closed and opened again when `reopen`).
struct PacedWriter {
  std::string path;
  int pieces = 100;
  int pause_after = -1;
  milliseconds pause{0};
  bool reopen = false;
  std::atomic<int>* written;

  void operator()() const {
    int fd = ::open(path.c_str(), O_WRONLY);
    auto due = Clock::now();
    for (int p = 0; p < pieces; ++p) {
      std::vector<int16_t> frames;
      for (int i = p * kWriteFrames; i < (p + 1) * kWriteFrames; ++i) {
        auto [l, r] = numbered(i);
        frames.insert(frames.end(), {l, r});
      }
      auto bytes = static_cast<ssize_t>(frames.size() * sizeof(int16_t));
      if (::write(fd, frames.data(), static_cast<size_t>(bytes)) != bytes) break;
      written->store((p + 1) * kWriteFrames);
      due += milliseconds(10);
      if (p == pause_after) {
        if (reopen) ::close(fd);
        std::this_thread::sleep_for(pause);
        if (reopen) fd = ::open(path.c_str(), O_WRONLY);
        due = Clock::now();
      }
      std::this_thread::sleep_until(due);
    }
    ::close(fd);
  }
};

// What the card's requests saw: every 10 ms, 300 frames at the stream's
// rate, fewer than come, so that a queue without a bound would grow.
struct Seen {
  std::vector<int> indices;  // the non-silent frames, in the order they came
  int most_behind = 0;       // frames between the newest written and the newest heard
  int silent_requests = 0;   // wholly silent
  Clock::duration longest_request{};
  std::vector<std::pair<Clock::duration, bool>> silence_at;  // since start: silent?
};

Seen listen(hw::InputJack& jack, std::atomic<int>& written, milliseconds span) {
  Seen seen;
  auto start = Clock::now();
  while (Clock::now() - start < span) {
    auto before = Clock::now();
    auto got = take(jack, 0, kLiveRate, 300);
    seen.longest_request = std::max(seen.longest_request, Clock::now() - before);
    int newest = -1;
    for (size_t f = 0; f < got.size(); f += 2)
      if (got[f] != 0 || got[f + 1] != 0) seen.indices.push_back(newest = index_of(got[f], got[f + 1]));
    if (newest >= 0) seen.most_behind = std::max(seen.most_behind, written.load() - 1 - newest);
    seen.silent_requests += newest < 0;
    seen.silence_at.emplace_back(before - start, newest < 0);
    std::this_thread::sleep_until(before + milliseconds(10));
  }
  return seen;
}

void expect_in_order(const std::vector<int>& indices) {
  for (size_t i = 1; i < indices.size(); ++i) ASSERT_GT(indices[i], indices[i - 1]) << i;
}

// Notices of the reader, kept for the test.
struct Notices {
  std::mutex lock;
  std::vector<std::string> lines;
  host::Notice sink() {
    return [this](const std::string& text) {
      std::lock_guard<std::mutex> hold(lock);
      lines.push_back(text);
    };
  }
  std::string all() {
    std::lock_guard<std::mutex> hold(lock);
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
};

// The bound allows the queue's backlog, a read of the reader in flight and
// a tenth of a second for threads the machine is slow to wake.
int latency_bound(const host::PcmLiveSource& source) {
  return static_cast<int>(source.queue().backlog_limit(kLiveRate) + source.chunk_frames()) + kLiveRate / 10;
}

TEST_F(AudioPcm, LiveLatencyStaysBoundedWhileTheWriterKeepsPace) {
  Notices notices;
  host::PcmLiveSource source(input(), notices.sink());
  std::atomic<int> written{0};
  writer_ = std::thread(PacedWriter{fifo_, 230, -1, {}, false, &written});
  Seen seen = listen(source, written, milliseconds(2000));
  ASSERT_GT(seen.indices.size(), 300u * 100);
  expect_in_order(seen.indices);
  EXPECT_LE(seen.most_behind, latency_bound(source));
  EXPECT_LE(source.queue().held_frames(), source.queue().backlog_limit(kLiveRate));
  EXPECT_EQ(notices.all(), "");
}

// A writer that stops for a second: silence meanwhile, no request waits
// for it, and what comes after the gap is new, not a backlog.
TEST_F(AudioPcm, LiveSilenceFillsAPauseOfTheWriter) {
  host::PcmLiveSource source(input(), nullptr);
  std::atomic<int> written{0};
  writer_ = std::thread(PacedWriter{fifo_, 100, 49, milliseconds(1000), false, &written});
  Seen seen = listen(source, written, milliseconds(2000));
  expect_in_order(seen.indices);
  EXPECT_LE(seen.most_behind, latency_bound(source));
  EXPECT_LT(seen.longest_request, milliseconds(250));
  // The pause runs from about 0.5 s to 1.5 s; its middle is wholly silent.
  for (auto [when, silent] : seen.silence_at) {
    if (when > milliseconds(700) && when < milliseconds(1300)) {
      EXPECT_TRUE(silent) << when.count();
    }
  }
  EXPECT_GT(seen.indices.back(), 90 * kWriteFrames) << "the writer's frames after the pause arrive";
}

// A writer that closes the FIFO and opens it again: a notice each way, and
// its new frames arrive.
TEST_F(AudioPcm, LiveWriterThatLeavesAndComesBack) {
  Notices notices;
  host::PcmLiveSource source(input(), notices.sink());
  std::atomic<int> written{0};
  writer_ = std::thread(PacedWriter{fifo_, 60, 29, milliseconds(500), true, &written});
  Seen seen = listen(source, written, milliseconds(1500));
  expect_in_order(seen.indices);
  EXPECT_GT(seen.indices.back(), 50 * kWriteFrames);
  std::string said = notices.all();
  size_t away = said.find("went away"), back = said.find("is back");
  EXPECT_NE(away, std::string::npos) << said;
  EXPECT_NE(back, std::string::npos) << said;
  EXPECT_LT(away, back) << said;
  EXPECT_NE(said.find(fifo_), std::string::npos) << said;
}

// Nobody opens the FIFO: silence, at once, and the source goes without
// waiting for a writer. Made by the factory on the real clock, which the
// source follows (on the virtual one it would wait for the writer).
TEST_F(AudioPcm, LiveWriterThatNeverComes) {
  hw::MachineConfig real;
  real.clock = hw::ClockKind::real;
  hw::power_on(real);
  std::string message;
  auto source = host::make_audio_source("fifo:" + fifo_, false, message);
  ASSERT_TRUE(source) << message;
  std::atomic<int> written{0};
  Seen seen = listen(*source, written, milliseconds(300));
  EXPECT_TRUE(seen.indices.empty());
  EXPECT_EQ(seen.silent_requests, static_cast<int>(seen.silence_at.size()));
  EXPECT_LT(seen.longest_request, milliseconds(250));
  auto before = Clock::now();
  source.reset();
  EXPECT_LT(Clock::now() - before, milliseconds(250));
  hw::power_on(hw::MachineConfig{});
}

}  // namespace
