// Whole runs with --video: the file holds the run's frames and the source's
// sound, in step; formats, sizes and rates; bad options; a file cut short
// by a full disk is still playable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using korval_media::Media;
using korval_media::read_media;
using korval_run::Result;
using korval_run::run_korval;

constexpr int kRate = 48'000;
constexpr int kSeconds = 10;
constexpr double kFrameSeconds = 0.014268;  // the VGA's frame

// Ten seconds of a chord with a slow sweep, different on the two channels,
// so that every sample and the channel order matter.
std::vector<int16_t> music() {
  std::vector<int16_t> stereo(2 * kRate * kSeconds);
  for (size_t i = 0; i < stereo.size() / 2; ++i) {
    double t = static_cast<double>(i) / kRate;
    stereo[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * t) + 5000 * std::sin(2 * M_PI * (300 + 40 * t) * t));
    stereo[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 330 * t * (1 + t / 20)));
  }
  return stereo;
}

// Every decoded picture (W x H) shows the PNG frame of the same number,
// each pixel the nearest of the screen's.
void expect_frames_shown(const fs::path& frames, const Media& m, int W, int H) {
  size_t png_count = std::distance(fs::directory_iterator(frames), fs::directory_iterator{});
  ASSERT_EQ(m.pictures.size(), png_count);
  for (size_t i = 0; i < png_count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.png", i + 1);
    int w = 0, h = 0;
    std::vector<uint8_t> png;
    ASSERT_TRUE(korval_media::read_png_rgb(frames / name, w, h, png)) << name;
    const std::vector<uint8_t>& shown = m.pictures[i];
    bool same = true;
    for (int y = 0; y < H && same; ++y)
      for (int x = 0; x < W && same; ++x)
        same = std::equal(&shown[(y * W + x) * 3], &shown[(y * W + x) * 3 + 3],
                          &png[((y * h / H) * w + x * w / W) * 3]);
    ASSERT_TRUE(same) << "frame " << name << " (" << w << "x" << h << " in " << W << "x" << H << ")";
  }
}

class VideoRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    wav_file::write_wav(dir_ / "music.wav", kRate, 2, source_);
  }
  std::vector<int16_t> source_ = music();
};

// The lossless file decodes to the very frames --frames writes in the same
// run (each video pixel the nearest screen pixel) and to the file's samples,
// then silence to the last frame's end.
TEST_F(VideoRun, LosslessFileHoldsTheFramesAndTheSamples) {
  Result r = run_korval({"--audio=music.wav", "--video=run.mkv", "--video-codec=lossless", "--video-size=320x400", "--video-fit=stretch",
                         "--frames=frames"},
                        dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir_ / "run.mkv", true);
  ASSERT_TRUE(m.opened);
  EXPECT_EQ(m.video.codec, "ffv1");
  EXPECT_EQ(m.audio.codec, "flac");
  ASSERT_GT(m.pictures.size(), static_cast<size_t>(kSeconds * 70));
  expect_frames_shown(dir_ / "frames", m, 320, 400);
  ASSERT_GE(m.samples.size(), source_.size());
  EXPECT_TRUE(std::equal(source_.begin(), source_.end(), m.samples.begin()));
  EXPECT_TRUE(std::all_of(m.samples.begin() + static_cast<ptrdiff_t>(source_.size()), m.samples.end(),
                          [](int16_t s) { return s == 0; }));
  // To the last frame's end, to the sample: FLAC takes a short last frame,
  // and the video's end is good to its millisecond stamps.
  EXPECT_NEAR(m.audio.end, m.video.end, 0.002);
}

// Twice the screen's width: the 320 x 400 screen's pixels doubled, the
// 640 x 400 text screen's as they are.
TEST_F(VideoRun, LosslessFileAtTwiceTheWidthRepeatsEachPixel) {
  Result r = run_korval({"--audio=music.wav", "--video=run.mkv", "--video-codec=lossless", "--video-size=640x400", "--video-fit=stretch",
                         "--frames=frames", "--run-for=2.5"},
                        dir_);
  ASSERT_EQ(r.code, 124) << r.err;
  Media m = read_media(dir_ / "run.mkv", true);
  ASSERT_TRUE(m.opened);
  expect_frames_shown(dir_ / "frames", m, 640, 400);
}

// Each format with its codecs, at a given size and rate: both streams, the
// run's length, and one frame per retrace or per tick of --fps.
TEST_F(VideoRun, FormatsSizesAndRates) {
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* video_codec;
    const char* audio_codec;
    int width, height, fps;
  };
  const Case cases[] = {
      {"run.mp4", {"--video-size=320x240", "--frames=frames"}, "h264", "aac", 320, 240, 70},
      {"run.mkv", {"--video-size=160x120", "--fps=25"}, "h264", "aac", 160, 120, 25},
      {"run.webm", {"--video-size=320x240", "--fps=30"}, "vp9", "opus", 320, 240, 30},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--audio=music.wav", std::string("--video=") + c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = run_korval(args, dir_);
    ASSERT_EQ(r.code, 0) << c.file << ": " << r.err;
    Media m = read_media(dir_ / c.file, false);
    ASSERT_TRUE(m.opened) << c.file;
    EXPECT_EQ(m.video.codec, c.video_codec) << c.file;
    EXPECT_EQ(m.audio.codec, c.audio_codec) << c.file;
    EXPECT_EQ(m.width, c.width) << c.file;
    EXPECT_EQ(m.height, c.height) << c.file;
    // The run ends once the file's last block has been drawn: a little
    // after ten seconds.
    EXPECT_GT(m.video.end, kSeconds) << c.file;
    EXPECT_LT(m.video.end, kSeconds + 0.5) << c.file;
    // The sound runs to the last frame's end, at any rate; AAC and Opus
    // fill their last frame (21 and 20 ms), and the decoded Opus starts
    // its pre-skip (6.5 ms) early.
    EXPECT_GE(m.audio.end, m.video.end - 0.010) << c.file;
    EXPECT_LE(m.audio.end, m.video.end + 0.025) << c.file;
    // MP4's edit list may move the first frame by the AAC encoder's
    // priming (1024 samples, 1.5 VGA frames); the rest are one period apart.
    double period = c.fps == 70 ? kFrameSeconds : 1.0 / c.fps;
    EXPECT_NEAR(static_cast<double>(m.video.frames), (m.video.end - m.video.start) / period, 3) << c.file;
    if (fs::is_directory(dir_ / "frames")) {
      auto written = std::distance(fs::directory_iterator(dir_ / "frames"), fs::directory_iterator{});
      EXPECT_EQ(m.video.frames, written) << c.file;
      fs::remove_all(dir_ / "frames");
    }
  }
}

// A click in silence: the sound has it at its own time, the picture within
// the program's lag of one to two blocks (it draws the block recorded one
// interrupt earlier) and never before it.
TEST_F(VideoRun, AClickIsHeardAndSeenInStep) {
  constexpr double kClick = 5.0;
  std::vector<int16_t> click(2 * kRate * 8, 0);
  for (int i = 0; i < 480; ++i) click[2 * (static_cast<size_t>(kClick * kRate) + i)] = click[2 * (static_cast<size_t>(kClick * kRate) + i) + 1] = 30000;
  wav_file::write_wav(dir_ / "click.wav", kRate, 2, click);
  Result r = run_korval({"--audio=click.wav", "--video=click.mkv", "--video-codec=lossless", "--video-size=320x400", "--video-fit=stretch",
                         "--keys=1:1"},
                        dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  Media m = read_media(dir_ / "click.mkv", true);
  ASSERT_TRUE(m.opened);
  auto loud = std::find_if(m.samples.begin(), m.samples.end(), [](int16_t s) { return s > 10000; });
  ASSERT_NE(loud, m.samples.end());
  EXPECT_EQ((loud - m.samples.begin()) / 2, static_cast<ptrdiff_t>(kClick * kRate));
  // Frames are stamped from the first retrace on, one VGA frame apart.
  double first = m.video.start;
  size_t before = static_cast<size_t>((kClick - 0.5 - first) / kFrameSeconds);
  size_t changed = before + 1;
  while (changed < m.pictures.size() && m.pictures[changed] == m.pictures[before]) ++changed;
  ASSERT_LT(changed, m.pictures.size());
  double seen = first + static_cast<double>(changed) * kFrameSeconds;
  EXPECT_GE(seen, kClick);
  EXPECT_LT(seen, kClick + 0.25);
}

// When a player sounds the first loud sample: the decoded track's first
// timestamp (where the container drops the encoder's priming, already past
// it) and the samples from there.
double heard_at(const Media& m) {
  auto loud = std::find_if(m.samples.begin(), m.samples.end(), [](int16_t s) { return s > 10000; });
  if (loud == m.samples.end() || m.sample_rate == 0) return -1;
  return m.audio.start + static_cast<double>((loud - m.samples.begin()) / 2) / m.sample_rate;
}

// The lossy files against the lossless one, whose timestamps are the
// machine's own: AAC's priming (1024 samples) and Opus's pre-skip (312)
// come before the sound's first sample, and a container that moves one
// stream to keep them must move the pictures alike. MP4 keeps the
// machine's times (the click at its second, each picture at its
// retrace); Matroska moves both so that its first packet lies on the
// frames' grid: by the priming and a lead of silence, two frames in all,
// and WebM by the lead alone, a frame less the pre-skip its reader takes
// off.
TEST_F(VideoRun, EveryFormatSoundsAClickInStepWithItsPictures) {
  constexpr double kClick = 1.0;
  std::vector<int16_t> click(2 * kRate * 2, 0);
  for (size_t i = 0; i < 960; ++i) click[2 * static_cast<size_t>(kClick * kRate) + i] = 30000;
  wav_file::write_wav(dir_ / "click.wav", kRate, 2, click);
  auto render = [&](const std::string& file, const char* codec) {
    Result r = run_korval({"--audio=click.wav", "--video=" + file, codec, "--video-size=160x120"}, dir_);
    EXPECT_EQ(r.code, 0) << file << ": " << r.err;
    return read_media(dir_ / file, true);
  };
  const Media truth = render("truth.mkv", "--video-codec=lossless");
  ASSERT_NEAR(heard_at(truth), kClick, 0.0005);
  ASSERT_GT(truth.video.times.size(), 100U);
  struct Case {
    const char* file;
    double moved;  // seconds, both streams
  };
  const Case cases[] = {{"click.mp4", 0},
                        {"click.webm", kFrameSeconds - 312.0 / kRate},
                        {"click.mkv", 2 * kFrameSeconds}};
  for (const Case& c : cases) {
    const Media m = render(c.file, "--video-codec=standard");
    ASSERT_EQ(m.video.times.size(), truth.video.times.size()) << c.file;
    EXPECT_NEAR(heard_at(m) - kClick, c.moved, 0.002) << c.file;
    int off = 0;
    for (size_t i = 0; i < m.video.times.size(); ++i)
      off += std::abs(m.video.times[i] - truth.video.times[i] - c.moved) > 0.002;
    EXPECT_EQ(off, 0) << c.file << ": first picture at " << m.video.times[0] << " s, not "
                      << truth.video.times[0] + c.moved;
  }
}

TEST_F(VideoRun, BadVideoOptionsExitTwoNamingThem) {
  fs::create_symlink("/dev/full", dir_ / "full.mkv");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--video=nowhere/run.mp4"}, "--video: no folder nowhere"},
      {{"--video=run.avi"}, "--video: want a file ending in .mp4, .mkv or .webm"},
      {{"--video=run.mp4", "--video-codec=lossless"}, "--video-codec: the lossless codecs (FFV1, FLAC) go into .mkv"},
      {{"--video=run.mkv", "--video-codec=best"}, "--video-codec: want standard or lossless"},
      {{"--video=run.mp4", "--video-size=960"}, "--video-size: want WIDTHxHEIGHT"},
      {{"--video=run.mp4", "--video-size=961x720"}, "--video-size: libx264 keeps one colour sample per two by two"},
      {{"--video=run.webm", "--video-size=960x721"}, "--video-size: libvpx-vp9 keeps one colour sample per two by"},
      {{"--video=run.webm", "--video-size=7680x7680"}, "--video-size: at most 3840x2880 pixels in all"},
      {{"--video=run.mkv", "--video-codec=lossless", "--video-size=3842x2880"}, "--video-size: at most 3840x2880"},
      {{"--video=run.mp4", "--video-size=8x8"}, "--video-size: want WIDTHxHEIGHT"},
      {{"--video=run.mp4", "--fps=0"}, "--fps: \"0\" is not a number from 1 to 240"},
      {{"--video=/proc/run.mkv"}, "--video: cannot write /proc/run.mkv"},
      {{"--video=full.mkv"}, "--video: cannot write full.mkv: No space left on device"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--audio=music.wav"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_korval(args, dir_);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  EXPECT_FALSE(fs::exists(dir_ / "run.mp4"));
}

// A disk that fills during the run (here a file size limit): a message,
// exit code 2, and what was written decodes as far as it goes.
TEST_F(VideoRun, AFullDiskEndsTheRunWithAPlayableFile) {
  for (const char* file : {"cut.mkv", "cut.mp4"}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{150'000, 150'000};
      setrlimit(RLIMIT_FSIZE, &limit);
      freopen("/dev/null", "w", stdout);
      freopen("korval.stderr", "w", stderr);
      std::string video = std::string("--video=") + file;
      execl(KORVAL_BINARY, KORVAL_BINARY, "--audio=music.wav", "--video-size=320x240", video.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << file;
    std::string err = korval_run::slurp(dir_ / "korval.stderr");
    std::string message = std::string("korval: --video: cannot write ") + file + ": File too large\n";
    EXPECT_NE(err.find(message), std::string::npos) << err;
    EXPECT_EQ(err.find(message), err.rfind(message)) << "said twice: " << err;
    Media m = read_media(dir_ / file, false);
    ASSERT_TRUE(m.opened) << file;
    EXPECT_GT(m.video.frames, 50) << file;
    EXPECT_GT(m.audio.frames, kRate / 2) << file;
  }
}

}  // namespace
