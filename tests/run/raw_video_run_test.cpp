// Raw samples into a video: every sample that comes through a pipe,
// standard input or a FIFO reaches the sound track once and in order, at
// the stream's own rate in a lossless file; a second input on the same
// stream is refused. A list of files plays as one run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "temp_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using korval_media::Media;
using korval_media::read_media;
using korval_run::Result;
using korval_run::run_korval;

// A frame counter that no shifted, repeated or dropped block matches: left
// and right step by different amounts, within what s16le, s32le (shifted
// up) and f32le (as value / 32767) hold exactly; u8 holds its high byte.
int16_t counter(int64_t frame, int channel) {
  return static_cast<int16_t>((frame * (channel == 0 ? 1 : 7)) % 65535 - 32767);
}

enum class Format { s16le, s32le, f32le, u8 };

const char* name_of(Format format) {
  switch (format) {
    case Format::s16le: return "s16le";
    case Format::s32le: return "s32le";
    case Format::f32le: return "f32le";
    case Format::u8: return "u8";
  }
  return "";
}

// The counter's value as the card hears it: 8-bit samples keep the high
// byte only.
int16_t heard(int16_t value, Format format) {
  return format == Format::u8 ? static_cast<int16_t>((value >> 8) * 256) : value;
}

// Frames [from, from + count) of the counter as raw bytes.
std::vector<uint8_t> counter_bytes(int64_t from, int64_t count, int channels, Format format) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(count * channels) * 4);
  for (int64_t f = from; f < from + count; ++f)
    for (int c = 0; c < channels; ++c) {
      int16_t v = counter(f, c);
      if (format == Format::s16le) {
        auto u = static_cast<uint16_t>(v);
        bytes.insert(bytes.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
      } else if (format == Format::u8) {
        bytes.push_back(static_cast<uint8_t>((v >> 8) + 128));
      } else {
        uint32_t u = format == Format::s32le ? static_cast<uint32_t>(v) << 16
                                             : std::bit_cast<uint32_t>(static_cast<float>(v) / 32767.0f);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(u >> (8 * b)));
      }
    }
  return bytes;
}

// A folder of the test's own under TMPDIR, removed at the end.
using TempDir = test_files::TempFolder;

// Writes the counter into a pipe's or a FIFO's writing end on a thread of
// its own, never waiting for a reader that has gone (the run may end early:
// the test then fails on what it finds, not by hanging).
class Writer {
 public:
  // `open_end` gives the writing end, or -1 while it cannot be opened yet.
  Writer(std::function<int()> open_end, int64_t frames, int channels, Format format)
      : thread_([=, this] { run(open_end, frames, channels, format); }) {}
  ~Writer() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const std::function<int()>& open_end, int64_t frames, int channels, Format format) {
    int fd = -1;
    while (!done_ && (fd = open_end()) < 0) usleep(10'000);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    constexpr int64_t kChunk = 4'410;  // an odd size, so writes never line up with the reader's
    for (int64_t at = 0; at < frames && !done_; at += kChunk) {
      auto bytes = counter_bytes(at, std::min(kChunk, frames - at), channels, format);
      for (size_t put = 0; put < bytes.size() && !done_;) {
        ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n > 0) put += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN) return (void)::close(fd);
        else poll(nullptr, 0, 10);
      }
    }
    ::close(fd);
  }

  std::atomic<bool> done_ = false;
  std::thread thread_;
};

enum class Feed { pipe, standard_input_file, fifo };

struct RawCase {
  const char* name;
  Feed feed;
  int rate;
  int channels;
  Format format;
  double seconds;
};

// Runs korval with the counter coming in as the case says, and "--audio=..."
// put in front of `args`.
Result run_with_counter(const RawCase& c, const fs::path& dir, std::vector<std::string> args) {
  signal(SIGPIPE, SIG_IGN);
  auto frames = static_cast<int64_t>(std::llround(c.seconds * c.rate));
  std::string layout = ":" + std::to_string(c.rate) + ":" + std::to_string(c.channels) + ":" + name_of(c.format);
  if (c.feed == Feed::standard_input_file) {
    {
      std::ofstream out(dir / "counter.raw", std::ios::binary);
      auto bytes = counter_bytes(0, frames, c.channels, c.format);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    args.insert(args.begin(), "--audio=-" + layout);
    return run_korval(args, dir, {}, {}, dir / "counter.raw");
  }
  if (c.feed == Feed::fifo) {
    fs::path fifo = dir / "counter.fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Writer writer([fifo] { return ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }, frames, c.channels,
                  c.format);
    args.insert(args.begin(), "--audio=fifo:" + fifo.string() + layout);
    Result r = run_korval(args, dir);
    writer.stop();
    return r;
  }
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  int write_end = ends[1];
  Writer writer([write_end] { return write_end; }, frames, c.channels, c.format);
  args.insert(args.begin(), "--audio=-" + layout);
  Result r = run_korval(args, dir, {}, {}, "/dev/fd/" + std::to_string(ends[0]));
  writer.stop();
  ::close(ends[0]);
  return r;
}

// The decoded track holds every frame of the counter, then silence up to
// the run's end.
void expect_every_frame(const RawCase& c, const Media& m) {
  auto frames = static_cast<int64_t>(std::llround(c.seconds * c.rate));
  ASSERT_GE(static_cast<int64_t>(m.samples.size()), 2 * frames);
  int64_t wrong = 0, first_wrong = -1;
  for (int64_t f = 0; f < frames; ++f) {
    int16_t left = heard(counter(f, 0), c.format), right = c.channels > 1 ? heard(counter(f, 1), c.format) : left;
    if (m.samples[2 * f] != left || m.samples[2 * f + 1] != right) {
      if (first_wrong < 0) first_wrong = f;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "the first wrong frame is " << first_wrong;
  EXPECT_TRUE(std::all_of(m.samples.begin() + 2 * frames, m.samples.end(), [](int16_t s) { return s == 0; }));
}

TEST(RawVideoRun, EveryFrameOfAPipeOrFifoReachesALosslessTrackAtItsOwnRate) {
  const RawCase cases[] = {
      {"pipe 44.1 kHz stereo s16le", Feed::pipe, 44'100, 2, Format::s16le, 5},
      {"pipe 48 kHz mono f32le", Feed::pipe, 48'000, 1, Format::f32le, 5},
      {"standard input 48 kHz stereo s16le", Feed::standard_input_file, 48'000, 2, Format::s16le, 5},
      {"standard input 44.1 kHz mono f32le", Feed::standard_input_file, 44'100, 1, Format::f32le, 5},
      {"FIFO 44.1 kHz mono s16le", Feed::fifo, 44'100, 1, Format::s16le, 5},
      {"FIFO 48 kHz stereo f32le", Feed::fifo, 48'000, 2, Format::f32le, 5},
      {"pipe 22.05 kHz stereo s32le", Feed::pipe, 22'050, 2, Format::s32le, 5},
      {"FIFO 32 kHz mono u8", Feed::fifo, 32'000, 1, Format::u8, 5},
      // Past the first minute the stream's history is dropped as the
      // readers pass it; five minutes of the README's own format.
      {"pipe 44.1 kHz stereo s16le, 5 minutes", Feed::pipe, 44'100, 2, Format::s16le, 300},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Result r = run_with_counter(c, dir.path(),
                                {"--video=run.mkv", "--video-codec=lossless", "--video-size=16x16", "--fps=5"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Read like a file, the stream ends with its writer, as the run does.
    EXPECT_EQ(r.err.find("does not end by itself"), std::string::npos) << r.err;
    Media m = read_media(dir.path() / "run.mkv", true);
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.audio.codec, "flac");
    expect_every_frame(c, m);
    // The run ends once the last block has been drawn, and the track runs
    // on to the end of the last frame, a fifth of a second at --fps=5.
    EXPECT_NEAR(m.audio.end, m.video.end, 0.002);
    EXPECT_GE(m.video.end, c.seconds);
    EXPECT_LT(m.video.end, c.seconds + 0.1 + 0.2);
  }
}

// The README's recipe, `ffmpeg -i song.m4a -f s16le - | korval --audio=-
// --video=song.mp4`: a three-minute song through a pipe gives a video of
// its length, its sound at the song's own rate (AAC takes 44.1 kHz) and as
// loud to its end.
TEST(RawVideoRun, TheReadmeRecipeGivesAVideoOfTheSongsLength) {
  const RawCase song{"3 minutes", Feed::pipe, 44'100, 2, Format::s16le, 180};
  TempDir dir;
  Result r = run_with_counter(song, dir.path(), {"--video=song.mp4", "--video-size=64x48"});
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir.path() / "song.mp4", true);
  ASSERT_TRUE(m.opened);
  EXPECT_EQ(m.audio.codec, "aac");
  EXPECT_NEAR(m.video.end, song.seconds, 0.1);
  EXPECT_NEAR(static_cast<double>(m.audio.frames) / (m.audio.end - m.audio.start), song.rate, 10);
  // AAC codes whole frames of 1024 samples: the last one may run on.
  EXPECT_NEAR(m.audio.end, song.seconds, 0.1 + 1024.0 / song.rate);
  // The counter's loudness runs to the song's end, within one of the
  // card's blocks; a track that lost half the stream would fall silent at
  // the half.
  int64_t last_loud = 0;
  for (int64_t f = 0; 2 * f < static_cast<int64_t>(m.samples.size()); ++f)
    if (std::abs(m.samples[2 * f]) > 8'000) last_loud = f;
  EXPECT_NEAR(static_cast<double>(last_loud) / song.rate, song.seconds, 4096.0 / song.rate);
}

// Opus takes 48 kHz only: a 44.1 kHz stream is resampled once, and its
// track is as long as the stream within one of the card's blocks.
TEST(RawVideoRun, ACodecThatNeedsAnotherRateResamplesOnce) {
  const RawCase stream{"5 s", Feed::pipe, 44'100, 2, Format::s16le, 5};
  TempDir dir;
  Result r = run_with_counter(stream, dir.path(), {"--video=run.webm", "--video-size=32x32"});
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir.path() / "run.webm", true);
  ASSERT_TRUE(m.opened);
  EXPECT_NE(m.audio.codec.find("opus"), std::string::npos) << m.audio.codec;
  constexpr int kOpusRate = 48'000;
  int64_t last_loud = 0;
  for (int64_t f = 0; 2 * f < static_cast<int64_t>(m.samples.size()); ++f)
    if (std::abs(m.samples[2 * f]) > 8'000) last_loud = f;
  // Opus's own delay at the start blurs the count a little, not by 3,900 a second.
  EXPECT_NEAR(static_cast<double>(m.samples.size() / 2) / (m.audio.end - m.audio.start), kOpusRate, 480);
  EXPECT_NEAR(static_cast<double>(last_loud) / kOpusRate, stream.seconds, 4096.0 / stream.rate);
}

// --audio=- --cd=-, or one FIFO on two jacks: each would take some of the
// stream's bytes, so the second is refused before the run.
TEST(RawVideoRun, TwoInputsOnOneStreamAreRefused) {
  TempDir dir;
  fs::path fifo = dir.path() / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string f = "fifo:" + fifo.string();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--audio=-", "--cd=-"}, "--cd: standard input is read by another input already"},
      {{"--audio=-", "--mic=-:48000:1:s16le"}, "--mic: standard input is read by another input already"},
      {{"--audio=" + f, "--cd=" + f + ":48000:2:s16le"}, "is read by another input already"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--headless", "--run-for=1"});
    Result r = run_korval(args, dir.path());
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Three files on the command line: one run as long as the three, one
// video holding their samples in turn; --loop starts the list again.
TEST(RawVideoRun, FilesInARowPlayAsOneRun) {
  TempDir dir;
  constexpr int kRate = 44'100;
  const double seconds[] = {1.5, 0.75, 1.25};
  std::vector<int16_t> all;
  const char* names[] = {"a.wav", "b.wav", "c.wav"};
  for (int i = 0; i < 3; ++i) {
    std::vector<int16_t> part;
    auto frames = static_cast<int64_t>(seconds[i] * kRate);
    for (int64_t f = 0; f < frames; ++f)
      part.insert(part.end(), {counter(f + 100'000 * i, 0), counter(f + 100'000 * i, 1)});
    wav_file::write_wav(dir.path() / names[i], kRate, 2, part);
    all.insert(all.end(), part.begin(), part.end());
  }
  Result r = run_korval({"a.wav", "b.wav", "c.wav", "--video=run.mkv", "--video-codec=lossless", "--video-size=16x16"},
                        dir.path());
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir.path() / "run.mkv", true);
  ASSERT_GE(m.samples.size(), all.size());
  EXPECT_TRUE(std::equal(all.begin(), all.end(), m.samples.begin()));
  EXPECT_NEAR(m.video.end, 3.5, 0.1);

  // Looped, the fourth second is the first file's second half-second again.
  r = run_korval({"a.wav", "b.wav", "c.wav", "--loop", "--run-for=5", "--video=loop.mkv", "--video-codec=lossless",
                  "--video-size=16x16"},
                 dir.path());
  ASSERT_EQ(r.code, 124) << r.err;
  m = read_media(dir.path() / "loop.mkv", true);
  ASSERT_GE(m.samples.size(), static_cast<size_t>(2 * 5 * kRate) - 2 * 4096);
  size_t round = all.size();
  EXPECT_TRUE(std::equal(all.begin(), all.end(), m.samples.begin()));
  EXPECT_TRUE(std::equal(m.samples.begin() + static_cast<ptrdiff_t>(round), m.samples.end() - 2 * 4096, all.begin()));
}

// FLAC takes 44.1 kHz: a lossless video of a 44.1 kHz WAV holds its
// samples as they are, not resampled to 48 kHz and back.
TEST(RawVideoRun, ALosslessVideoKeepsAWavAtItsOwnRate) {
  TempDir dir;
  constexpr int kRate = 44'100;
  std::vector<int16_t> song;
  for (int64_t f = 0; f < 2 * kRate; ++f) song.insert(song.end(), {counter(f, 0), counter(f, 1)});
  wav_file::write_wav(dir.path() / "song.wav", kRate, 2, song);
  Result r = run_korval({"song.wav", "--video=run.mkv", "--video-codec=lossless", "--video-size=16x16"}, dir.path());
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir.path() / "run.mkv", true);
  ASSERT_GE(m.samples.size(), song.size());
  EXPECT_TRUE(std::equal(song.begin(), song.end(), m.samples.begin()));
  EXPECT_EQ(m.audio.frames, static_cast<int64_t>(m.samples.size() / 2));
  EXPECT_NEAR(static_cast<double>(m.audio.frames) / kRate, m.audio.end - m.audio.start, 0.001);
}

// A plain word that names no file is a mistake, told with its name; words
// with =, ? and /? still go to the program.
TEST(RawVideoRun, AWordNamingNoFileExitsTwoNamingIt) {
  TempDir dir;
  Result r = run_korval({"nosuch.ogg", "--headless", "--run-for=1"}, dir.path());
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("nosuch.ogg"), std::string::npos) << r.err;
  r = run_korval({"INI=NONE.INI", "?", "--headless", "--run-for=1"}, dir.path());
  EXPECT_NE(r.code, 2) << r.err;
}

}  // namespace
