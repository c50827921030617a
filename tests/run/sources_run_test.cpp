// Whole runs with the sound from files FFmpeg decodes and from raw samples
// on standard input, on the virtual clock.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "host/media_writer.h"
#include "korval_process.h"
#include "run_folder.h"
#include "wav_file.h"

namespace {

using wav_file::write_wav;

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;
using korval_run::slurp;

constexpr int kRate = 44'100;
constexpr int kTrace = 255;  // the shipped INI's trace colour

// Palette indices of a 320 x 400 screenshot, row by row.
std::vector<uint8_t> read_indices(const fs::path& file) {
  std::vector<uint8_t> index;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return index;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    for (unsigned y = 0; y < png_get_image_height(png, info); ++y)
      index.insert(index.end(), rows[y], rows[y] + png_get_image_width(png, info));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return index;
}

// Three tones, the right channel at half the left's level.
std::vector<int16_t> chord(double seconds) {
  std::vector<int16_t> v;
  for (int i = 0; i < static_cast<int>(kRate * seconds); ++i) {
    double t = static_cast<double>(i) / kRate, s = 0;
    for (auto [hz, level] : {std::pair{440.0, 9000.0}, {1320.0, 6000.0}, {3100.0, 4000.0}})
      s += level * std::sin(2 * std::numbers::pi * hz * t);
    v.insert(v.end(), {static_cast<int16_t>(std::lround(s)), static_cast<int16_t>(std::lround(s / 2))});
  }
  return v;
}

class SourcesRun : public korval_run::FolderTest {
 protected:
  // The screen at 2.5 s of a view chosen at 1 s.
  std::vector<uint8_t> view(const std::string& audio, const char* key, const char* name) {
    Result r = run_korval({"--headless", "--audio=" + audio, "--run-for=2.6", std::string("--keys=1:") + key,
                           std::string("--screenshot=2.5:") + name},
                          dir_);
    EXPECT_EQ(r.code, 124) << r.err;
    return read_indices(dir_ / name);
  }
};

// Per column: how many pixels have the trace colour; and the rows from the
// highest to the lowest that has it.
std::vector<int> trace_heights(const std::vector<uint8_t>& screen) {
  std::vector<int> height(320);
  for (size_t i = 0; i < screen.size(); ++i) height[i % 320] += screen[i] == kTrace;
  return height;
}
std::pair<int, int> trace_rows(const std::vector<uint8_t>& screen) {
  int top = 400, bottom = -1;
  for (size_t i = 0; i < screen.size(); ++i)
    if (screen[i] == kTrace) top = std::min(top, int(i / 320)), bottom = std::max(bottom, int(i / 320));
  return {top, bottom};
}

TEST_F(SourcesRun, M4aShowsWhatTheSameWavShowsWithinTheCodecsError) {
  auto signal = chord(3);
  write_wav(dir_ / "chord.wav", kRate, 2, signal);
  std::string error;
  ASSERT_TRUE(media_writer::write((dir_ / "chord.m4a").string(), "aac", kRate, signal, false, error)) << error;

  auto wav_bars = trace_heights(view("chord.wav", "2", "wav_bars.png"));
  auto m4a_bars = trace_heights(view("chord.m4a", "2", "m4a_bars.png"));
  int bars = 0;
  for (int x = 0; x < 320; ++x) {
    EXPECT_NEAR(m4a_bars[x], wav_bars[x], 3) << "column " << x;
    bars += wav_bars[x] > 10;
  }
  EXPECT_GE(bars, 3) << "each tone stands as a bar";

  auto [wav_top, wav_bottom] = trace_rows(view("chord.wav", "1", "wav_scope.png"));
  auto [m4a_top, m4a_bottom] = trace_rows(view("chord.m4a", "1", "m4a_scope.png"));
  EXPECT_GT(wav_bottom - wav_top, 40);
  EXPECT_NEAR(m4a_top, wav_top, 2);
  EXPECT_NEAR(m4a_bottom, wav_bottom, 2);
}

// Raw samples on standard input are, on the virtual clock, the file they
// came from: every frame the same, through view changes, and the run ends
// at their end as it does at the file's.
TEST_F(SourcesRun, StandardInputGivesTheFramesOfTheSameSamplesAsWav) {
  auto signal = chord(1.5);
  write_wav(dir_ / "chord.wav", kRate, 2, signal);
  std::ofstream(dir_ / "chord.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(signal.size() * 2));
  std::vector<std::string> common{"--headless", "--run-for=2", "--keys=0.6:2 1.1:F4 1.4:1"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  Result piped = run_korval(with({"--audio=-", "--frames=piped"}), dir_, {}, {}, dir_ / "chord.raw");
  Result file = run_korval(with({"--audio=chord.wav", "--frames=file"}), dir_);
  ASSERT_EQ(piped.code, 0) << piped.err;
  ASSERT_EQ(file.code, 0) << file.err;
  EXPECT_EQ(piped.err, "");
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "file")) {
    auto name = entry.path().filename();
    ASSERT_TRUE(fs::exists(dir_ / "piped" / name)) << name;
    ASSERT_EQ(slurp(dir_ / "piped" / name), slurp(entry.path())) << name;
    ++frames;
  }
  // 1.5 s of sound at 70 frames a second, and no frame more than the file's.
  EXPECT_GE(frames, 105);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "piped"), fs::directory_iterator{}), frames);
}

TEST_F(SourcesRun, BadRawSourcesAndUndecodableFilesExitTwo) {
  std::ofstream(dir_ / "noise.m4a", std::ios::binary) << std::string(3000, '\x33');
  struct Case {
    std::string audio;
    std::string says;
  };
  const Case cases[] = {
      {"-:44100:2:s24le", "s24le"},
      {"-:0:2:s16le", "sample rate"},
      {"-:44100:0:s16le", "channel count"},
      {"-:44100:2", "RATE:CHANNELS:FORMAT"},
      {"-:", "expected a layout RATE:CHANNELS:FORMAT after -:"},
      {"-x", "-x"},
      {"fifo:", "no FIFO"},
      {"fifo:/no/such.fifo", "/no/such.fifo"},
      {"fifo:" + dir_.string() + ":48000:2:f64le", "f64le"},
      {"fifo:" + dir_.string(), "folder"},
      {"noise.m4a", "'noise.m4a': not a sound or video file"},
  };
  for (const Case& c : cases) {
    Result r = run_korval({"--headless", "--run-for=1", "--audio=" + c.audio}, dir_);
    EXPECT_EQ(r.code, 2) << c.audio;
    EXPECT_TRUE(r.err.starts_with("korval: ")) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// FFmpeg lives in a module loaded on first need: when it cannot be loaded,
// what needs it fails with the file and the loader's reason, and the rest
// plays as before.
TEST_F(SourcesRun, WithoutFFmpegsModuleM4aAndVideoExitTwoNamingIt) {
  auto signal = chord(1);
  write_wav(dir_ / "chord.wav", kRate, 2, signal);
  std::string error;
  ASSERT_TRUE(media_writer::write((dir_ / "chord.m4a").string(), "aac", kRate, signal, false, error)) << error;
  std::ofstream(dir_ / "junk.so", std::ios::binary) << std::string(3000, '\x33');
  for (std::string module : {(dir_ / "none.so").string(), (dir_ / "junk.so").string()}) {
    std::string env = "KORVAL_MEDIA_MODULE=" + module;
    std::string named = "cannot load FFmpeg's module " + module + ": ";
    Result m4a = run_korval({"--headless", "--run-for=1", "--audio=chord.m4a"}, dir_, {env});
    EXPECT_EQ(m4a.code, 2) << module;
    EXPECT_EQ(m4a.err.find("korval: cannot read audio file 'chord.m4a': " + named), 0u) << m4a.err;

    Result video = run_korval({"--headless", "--run-for=1", "--audio=chord.wav", "--video=out.mp4"}, dir_, {env});
    EXPECT_EQ(video.code, 2) << module;
    EXPECT_EQ(video.err.find("korval: --video: " + named), 0u) << video.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));

    Result wav = run_korval({"--headless", "--run-for=1", "--audio=chord.wav"}, dir_, {env});
    EXPECT_NE(wav.code, 2);
    EXPECT_EQ(wav.err, "") << module;
  }
}

}  // namespace
