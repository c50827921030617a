#include "host/audio.h"
#include "host/capture_source.h"
#include "host/file_source.h"
#include "host/pcm_source.h"
#include "host/synth_sources.h"
#include "host/list_source.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>
#include <vector>

#include "hw/clock.h"
#include "hw/machine.h"
#include "hw/memory.h"
#include "hw/ports.h"
#include "wav_file.h"

namespace {

using wav_file::write_wav;

namespace fs = std::filesystem;
using hw::Nanos;

std::unique_ptr<hw::InputJack> make(const std::string& name, bool loop = false) {
  std::string message;
  auto source = host::make_audio_source(name, loop, message);
  EXPECT_TRUE(source) << name << ": " << message;
  return source;
}

std::vector<int16_t> take(hw::InputJack& jack, Nanos start, uint32_t rate, size_t frames, int channels = 2) {
  std::vector<int16_t> out(frames * channels);
  jack.sample(start, rate, channels, out);
  return out;
}

// A temporary folder for the test's files, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korval-audio-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string file(const char* name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

void write_float_wav(const std::string& path, int format, const std::vector<double>& samples) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_write_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// Frame i of the file fixture: left rises, right falls.
int16_t ramp_left(int i) { return static_cast<int16_t>(i * 30 - 15000); }
int16_t ramp_right(int i) { return static_cast<int16_t>(15000 - i * 30); }

std::vector<int16_t> ramp(int from, int count, int total) {
  std::vector<int16_t> v;
  for (int i = from; i < from + count; ++i) {
    bool in_file = i < total;
    v.push_back(in_file ? ramp_left(i) : 0);
    v.push_back(in_file ? ramp_right(i) : 0);
  }
  return v;
}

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

// ---- a list of files ------------------------------------------------------

// Three files of one value each, as one source: each at its own time,
// split at the frame where the one before ends, and --loop starting the
// list again.
TEST(AudioList, PlaysTheFilesInTurn) {
  TempDir dir;
  constexpr int kRate = 8000;
  struct Part {
    const char* name;
    int frames;
    int16_t value;
  };
  const Part parts[] = {{"a.wav", 4000, 1000}, {"b.wav", 2000, 2000}, {"c.wav", 3200, 3000}};
  std::vector<std::string> paths;
  for (const Part& p : parts) {
    paths.push_back(dir.file(p.name));
    write_wav(paths.back(), kRate, 1, std::vector<int16_t>(static_cast<size_t>(p.frames), p.value));
  }
  std::string message;
  auto once = host::ListSource::open(paths, false, message);
  auto looped = host::ListSource::open(paths, true, message);
  ASSERT_TRUE(once && looped) << message;
  EXPECT_EQ(once->length(), hw::Nanos{9200} * hw::kNanosPerSecond / kRate);
  EXPECT_EQ(looped->length(), std::nullopt);
  EXPECT_EQ(once->own_rate(), kRate);
  struct Ask {
    int frame;          // at the files' rate
    int16_t first, last;  // of 100 frames
    const char* playing;
  };
  const Ask asks[] = {
      {0, 1000, 1000, "a.wav"},     {3950, 1000, 2000, "b.wav"}, {5990, 2000, 3000, "c.wav"},
      {9150, 3000, 0, "c.wav"},
  };
  for (const Ask& a : asks) {
    auto got = take(*once, hw::Nanos{a.frame} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
    EXPECT_EQ(got.front(), a.first) << a.frame;
    EXPECT_EQ(got.back(), a.last) << a.frame;
    EXPECT_EQ(fs::path(once->now_playing()).filename(), a.playing) << a.frame;
  }
  EXPECT_TRUE(once->ended());
  // The boundary is the frame where the first file ends.
  auto across = take(*once, hw::Nanos{3950} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
  EXPECT_EQ(std::count(across.begin(), across.end(), int16_t{1000}), 50);
  EXPECT_FALSE(once->ended());
  auto again = take(*looped, hw::Nanos{9200 + 4010} * hw::kNanosPerSecond / kRate, kRate, 100, 1);
  EXPECT_EQ(again.front(), 2000);
  EXPECT_EQ(fs::path(looped->now_playing()).filename(), "b.wav");
  EXPECT_FALSE(looped->ended());

  paths.insert(paths.begin() + 1, dir.file("missing.wav"));
  EXPECT_EQ(host::ListSource::open(paths, false, message), nullptr);
  EXPECT_NE(message.find("missing.wav"), std::string::npos) << message;
}

// ---- seeking ---------------------------------------------------------------

// A file whose frame f holds 1 + f (0 is the silence outside it), 3 s at 8 kHz.
constexpr int kSeekRate = 8000;
constexpr Nanos kSecond = hw::kNanosPerSecond;
void write_counting_wav(const std::string& path, int seconds) {
  std::vector<int16_t> v;
  for (int f = 0; f < seconds * kSeekRate; ++f) v.push_back(static_cast<int16_t>(1 + f));
  write_wav(path, kSeekRate, 1, v);
}

// The frames of machine time [0, until) in requests of `chunk` frames.
std::vector<int16_t> read_in_chunks(hw::InputJack& jack, Nanos until, size_t chunk) {
  std::vector<int16_t> all;
  int64_t end = until * kSeekRate / kSecond;
  for (int64_t f = 0; f < end; f += static_cast<int64_t>(chunk)) {
    auto got = take(jack, f * kSecond / kSeekRate, kSeekRate, std::min<size_t>(chunk, static_cast<size_t>(end - f)), 1);
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

// Plugs of one file that follow one plan jump at the same machine time,
// however their requests fall: on by a second at 0.5 s, back by two at
// 1.25 s, where the second before the file's start is silence.
TEST(SeekPlan, PlugsOfOneFileJumpAtTheSameMachineTime) {
  TempDir dir;
  write_counting_wav(dir.file("count.wav"), 3);
  auto plan = std::make_shared<host::SeekPlan>();
  plan->shift_from(kSecond / 2, kSecond);
  plan->shift_from(kSecond * 5 / 4, -kSecond);
  std::vector<int16_t> expected;
  for (int f = 0; f < 2 * kSeekRate; ++f) {
    int source = f < 4000 ? f : f < 10000 ? f + kSeekRate : f - kSeekRate;
    expected.push_back(static_cast<int16_t>(source < 0 ? 0 : 1 + source));
  }
  for (size_t chunk : {100, 37, 1}) {
    SCOPED_TRACE(chunk);
    std::string message;
    auto file = host::FileSource::open(dir.file("count.wav"), false, message);
    ASSERT_TRUE(file) << message;
    ASSERT_TRUE(file->follow(plan));
    auto got = read_in_chunks(*file, 2 * kSecond, chunk);
    ASSERT_EQ(got.size(), expected.size());
    auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_EQ(differ.first, got.end()) << "frame " << differ.first - got.begin() << ": " << *differ.first
                                       << " for " << *differ.second;
  }
  EXPECT_EQ(plan->shift_at(kSecond / 2 - 1), 0);
  EXPECT_EQ(plan->shift_at(kSecond), kSecond);
  EXPECT_EQ(plan->shift_at(10 * kSecond), -kSecond);
}

// The place is where the samples handed out end, shifted, within the file
// being played; for a list, the file too, as soon as a seek takes it there.
TEST(SeekPlan, ThePlaceFollowsWhatWasHandedOut) {
  TempDir dir;
  write_counting_wav(dir.file("a.wav"), 2);
  write_counting_wav(dir.file("b.wav"), 3);
  std::string message;
  auto file = host::FileSource::open(dir.file("a.wav"), false, message);
  auto looped = host::FileSource::open(dir.file("a.wav"), true, message);
  auto list = host::ListSource::open({dir.file("a.wav"), dir.file("b.wav")}, false, message);
  ASSERT_TRUE(file && looped && list) << message;
  auto plan = std::make_shared<host::SeekPlan>();
  for (host::AudioSource* source : std::initializer_list<host::AudioSource*>{file.get(), looped.get(), list.get()}) {
    ASSERT_TRUE(source->follow(plan));
    take(*source, 0, kSeekRate, kSeekRate * 3 / 2, 1);
  }
  struct Want {
    const host::AudioSource* source;
    Nanos shift, at, length;
    const char* playing;
  };
  const Want wants[] = {
      {file.get(), 0, 3 * kSecond / 2, 2 * kSecond, ""},
      {file.get(), kSecond, 2 * kSecond, 2 * kSecond, ""},     // at the end, no further
      {looped.get(), kSecond, kSecond / 2, 2 * kSecond, ""},  // the next round
      {list.get(), 0, 3 * kSecond / 2, 2 * kSecond, "a.wav"},
      {list.get(), kSecond, kSecond / 2, 3 * kSecond, "b.wav"},
  };
  for (const Want& w : wants) {
    plan->shift_from(3 * kSecond / 2, w.shift);
    auto place = w.source->place();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->handed, 3 * kSecond / 2);
    EXPECT_EQ(place->at, w.at) << w.playing << " shifted " << w.shift;
    EXPECT_EQ(place->length, w.length) << w.playing;
    EXPECT_EQ(fs::path(w.source->now_playing()).filename(), w.playing);
  }
  // The list's next request plays b.wav from its 0.5 s on.
  EXPECT_EQ(take(*list, 3 * kSecond / 2, kSeekRate, 1, 1).front(), 1 + kSeekRate / 2);
  for (const char* other : {"tone:440", "demo", "silence"}) {
    auto source = host::make_audio_source(other, false, message);
    EXPECT_FALSE(source->follow(plan)) << other;
    EXPECT_FALSE(source->place()) << other;
  }
}

// ---- the factory ----------------------------------------------------------

TEST(AudioFactory, RejectsBadSpecsWithAMessage) {
  for (const char* source : {"tone", "tone:", "tone:abc", "tone:0", "tone:-5", "tone:440:1.5", "tone:440:",
                           "tone: 440", "file:", "file:/nonexistent/x.wav", "/nonexistent/y.flac"}) {
    std::string message;
    EXPECT_EQ(host::make_audio_source(source, false, message), nullptr) << source;
    EXPECT_FALSE(message.empty()) << source;
  }
  std::string message;
  host::make_audio_source("file:/nonexistent/x.wav", false, message);
  EXPECT_NE(message.find("/nonexistent/x.wav"), std::string::npos) << message;
}

TEST(AudioFactory, SynthesisedSourcesNeedNoDevice) {
  for (const char* source : {"silence", "demo", "tone:440", "tone:440:0.25", "tone:19.5:0"}) {
    std::string message;
    EXPECT_NE(host::make_audio_source(source, false, message), nullptr) << source << ": " << message;
    EXPECT_TRUE(message.empty()) << source;
  }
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

// ---- files ----------------------------------------------------------------

class AudioFile : public ::testing::Test {
 protected:
  static constexpr int kRate = 8000;
  static constexpr int kFrames = 1000;
  void SetUp() override { write_wav(path_, kRate, 2, ramp(0, kFrames, kFrames)); }
  static Nanos at_frame(int frame) { return static_cast<Nanos>(frame) * hw::kNanosPerSecond / kRate; }
  TempDir dir_;
  std::string path_ = dir_.file("ramp.wav");
};

// At the file's own rate nothing is resampled: the frames come out as they
// are, the frame asked for at time t being t x rate.
TEST_F(AudioFile, GivesTheFramesOfTheirTime) {
  auto file = make("file:" + path_);
  EXPECT_EQ(take(*file, 0, kRate, 100), ramp(0, 100, kFrames));
  EXPECT_EQ(take(*file, at_frame(100), kRate, 50), ramp(100, 50, kFrames));   // continues
  EXPECT_EQ(take(*file, at_frame(400), kRate, 50), ramp(400, 50, kFrames));   // a gap
  EXPECT_EQ(take(*file, at_frame(20), kRate, 50), ramp(20, 50, kFrames));     // back
  auto plain = make(path_);  // a plain path is a file too
  EXPECT_EQ(take(*plain, at_frame(7), kRate, 10), ramp(7, 10, kFrames));
}

TEST_F(AudioFile, SilentAfterTheEndUnlessLooped) {
  auto once = make("file:" + path_, false);
  EXPECT_EQ(take(*once, at_frame(950), kRate, 100), ramp(950, 100, kFrames));
  EXPECT_EQ(take(*once, at_frame(5 * kFrames + 3), kRate, 20), ramp(kFrames, 20, kFrames));

  auto looped = make("file:" + path_, true);
  auto across = take(*looped, at_frame(950), kRate, 100);
  auto expected = ramp(950, 50, kFrames);
  auto start_again = ramp(0, 50, kFrames);
  expected.insert(expected.end(), start_again.begin(), start_again.end());
  EXPECT_EQ(across, expected);
  EXPECT_EQ(take(*looped, at_frame(5 * kFrames + 3), kRate, 20), ramp(3, 20, kFrames));
}

TEST_F(AudioFile, MonoFileFeedsBothChannels) {
  std::vector<int16_t> mono;
  for (int i = 0; i < 100; ++i) mono.push_back(ramp_left(i));
  std::string path = dir_.file("mono.wav");
  write_wav(path, kRate, 1, mono);
  auto file = make(path);
  auto frames = take(*file, 0, kRate, 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(frames[2 * i], mono[i]);
    ASSERT_EQ(frames[2 * i + 1], mono[i]);
  }
}

// An MP3's Info frame may claim any number of frames; four billion of
// them (years of sound) is no length to plan a run by, and telling it must
// not overflow. The file still plays.
TEST_F(AudioFile, AClaimedLengthBeyondReasonIsUnknown) {
  SF_INFO info{};
  info.samplerate = 44'100;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  std::string path = dir_.file("long.mp3");
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) GTEST_SKIP() << "this libsndfile writes no MP3: " << sf_strerror(nullptr);
  std::vector<int16_t> tone(2 * 44'100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  sf_write_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(f);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t tag = bytes.find("Info");
  if (tag == std::string::npos) tag = bytes.find("Xing");
  ASSERT_NE(tag, std::string::npos) << "no Info frame to patch";
  ASSERT_TRUE(bytes[tag + 7] & 1) << "the Info frame holds no frame count";
  for (int i = 8; i < 12; ++i) bytes[tag + i] = '\xff';
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  std::string message;
  auto file = host::FileSource::open(path, false, message);
  ASSERT_TRUE(file) << message;
  EXPECT_EQ(file->length(), std::nullopt);
  auto got = take(*file, 200'000'000, 44'100, 1024);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](int16_t s) { return std::abs(s) > 1000; }));
}

TEST_F(AudioFile, ResampledToTheCardsRate) {
  constexpr int kFileRate = 44'100;
  std::vector<int16_t> sine;
  for (int i = 0; i < kFileRate; ++i)
    sine.push_back(static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / kFileRate)));
  std::string path = dir_.file("sine.wav");
  write_wav(path, kFileRate, 1, sine);
  auto file = make(path);
  auto frames = take(*file, 0, 21'739, 21'739 / 2);
  int rises = 0, peak = 0;
  for (size_t i = 2; i < frames.size(); i += 2) {
    rises += frames[i - 2] < 0 && frames[i] >= 0;
    peak = std::max(peak, int{frames[i]});
  }
  EXPECT_NEAR(rises, 500, 2);
  EXPECT_NEAR(peak, 16000, 500);
}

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
  TempDir dir_;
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

namespace {

// Float files hold -1.0..1.0; the card must hear them as loud as the same
// sound in 16-bit samples, not as the few lowest steps.
TEST(AudioFloatFile, ReadAtFullScale) {
  TempDir dir;
  std::vector<double> half_up_half_down;
  for (int i = 0; i < 2205; ++i) half_up_half_down.push_back(i % 2 ? -0.5 : 0.5);
  for (int format : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    SCOPED_TRACE(format);
    std::string path = dir.file("float.wav");
    write_float_wav(path, format, half_up_half_down);
    auto source = make(path);
    ASSERT_TRUE(source);
    auto frames = take(*source, 0, 22050, 1000, 1);
    auto [lo, hi] = std::minmax_element(frames.begin() + 10, frames.end() - 10);
    EXPECT_NEAR(*hi, 16384, 200);
    EXPECT_NEAR(*lo, -16384, 200);
  }
}

TEST(AudioFileErrors, MissingFileReadsWithoutLibraryWords) {
  std::string message;
  EXPECT_EQ(host::make_audio_source("/nonexistent/x.wav", false, message), nullptr);
  EXPECT_EQ(message, "cannot read audio file '/nonexistent/x.wav': No such file or directory");
}

}  // namespace
