// Seeking in a sound file on the virtual clock: CTRL+LEFT and CTRL+RIGHT in
// --keys are the window's Ctrl+Left and Ctrl+Right, 10 s back and on. The
// tone the oscilloscope shows, and the card's interrupts in the trace, tell
// which part of the file the card recorded and when.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "korval_process.h"
#include "media_file.h"
#include "run_folder.h"
#include "wav_file.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;

constexpr int kRate = 22'050;
constexpr double kLow = 300, kHigh = 1200;  // 4 and 17 periods across the scope

// A sine whose frequency is `first` up to `change` seconds, then `then`.
std::vector<int16_t> tones(double seconds, double first, double change, double then) {
  std::vector<int16_t> v;
  double phase = 0;
  for (int i = 0; i < static_cast<int>(kRate * seconds); ++i) {
    v.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(phase))));
    phase += 2 * std::numbers::pi * (i < kRate * change ? first : then) / kRate;
  }
  return v;
}

// The tone a 320 x 400 scope screenshot shows: the trace's mean row per
// column, crossing its middle twice a period. Nothing when there is no trace.
double periods_shown(const fs::path& file) {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!korval_media::read_png_rgb(file, width, height, rgb)) return -1;
  std::vector<double> row(static_cast<size_t>(width), -1);
  double middle = 0;
  int columns = 0;
  for (int x = 0; x < width; ++x) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < height; ++y)
      if (rgb[3 * (static_cast<size_t>(y) * width + x)] > 128) sum += y, ++count;
    if (count) row[x] = sum / count, middle += row[x], ++columns;
  }
  if (columns == 0) return -1;
  middle /= columns;
  int crossings = 0, side = 0;
  for (double r : row) {
    if (r < 0) continue;
    int now = r < middle ? -1 : 1;
    if (side && now != side) ++crossings;
    side = now;
  }
  return crossings / 2.0;
}

enum class Tone { low, high };
Tone tone_of(double periods) { return periods > 10 ? Tone::high : Tone::low; }

using SeekRun = korval_run::FolderTest;

// The card's interrupts (IRQ 5, one a block) in a trace, in microseconds.
std::vector<long> block_interrupts(const std::string& trace) {
  std::istringstream lines(trace);
  std::vector<long> at;
  long us = 0;
  std::string word, irq;
  while (lines >> us >> word >> irq)
    if (word == "irq" && irq == "5") at.push_back(us);
  return at;
}

// A key at `key` seconds (whole ones): the scope shows `before` up to it,
// `after` within two blocks of it and from then on, and `later` 1.3 s after
// it, the file played on from where the seek went.
TEST_F(SeekRun, TheScopeShowsTheToneSoughtWithinTwoBlocks) {
  wav_file::write_wav(dir_ / "change.wav", kRate, 1, tones(20, kLow, 12, kHigh));
  wav_file::write_wav(dir_ / "low.wav", kRate, 1, tones(20, kLow, 20, kLow));
  wav_file::write_wav(dir_ / "high_low.wav", kRate, 1, tones(20, kHigh, 5, kLow));
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string keys;
    int key;
    Tone before;
    std::optional<Tone> after;  // none: no change to look for
    Tone later;
  };
  const Case cases[] = {
      {"on, past the change", {"change.wav"}, "3:CTRL+RIGHT", 3, Tone::low, Tone::high, Tone::high},
      {"back, before it", {"change.wav"}, "14:CTRL+LEFT", 14, Tone::high, Tone::low, Tone::low},
      {"no key", {"change.wav"}, "", 3, Tone::low, Tone::low, Tone::low},
      {"back to the start", {"change.wav"}, "13:CTRL+LEFT 13:CTRL+LEFT", 13, Tone::high, Tone::low, Tone::low},
      // A list of two files, 20 s each: a seek stays in the file being
      // played. From 3 s into the first, three steps on stop within its last
      // second, and the second file has begun (not reached its 13th second)
      // a second later. From 3 s into the second, one step back stops at
      // its start (not at the first file's 13th second).
      {"on in a list, to its file's end", {"low.wav", "high_low.wav"}, "3:CTRL+RIGHT 3:CTRL+RIGHT 3:CTRL+RIGHT",
       3, Tone::low, std::nullopt, Tone::high},
      {"back in a list, to its file's start", {"low.wav", "high_low.wav"}, "23:CTRL+LEFT", 23, Tone::high,
       Tone::high, Tone::high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.sources;
    std::string key = std::to_string(c.key);
    args.insert(args.end(), {"--headless", "--keys=1:1 " + c.keys, "--trace=t.txt", "--trace-ports=0x22e",
                             "--run-for=" + std::to_string(c.key + 1.2), "--screenshot=" + key + ".3:later.png",
                             "--screenshot=" + std::to_string(c.key - 0.01) + ":before.png"});
    constexpr int kShots = 30;  // 4 ms apart: 120 ms, five blocks
    for (int i = 0; i < kShots; ++i)
      args.push_back("--screenshot=" + std::to_string(c.key + 0.004 * (i + 1)) + ":" + std::to_string(i) + ".png");
    Result r = run_korval(args, dir_);
    ASSERT_EQ(r.code, 124) << r.err;
    EXPECT_EQ(tone_of(periods_shown(dir_ / "before.png")), c.before);
    EXPECT_EQ(tone_of(periods_shown(dir_ / "later.png")), c.later);
    if (!c.after) continue;
    int first = -1;
    for (int i = 0; i < kShots; ++i) {
      Tone shown = tone_of(periods_shown(dir_ / (std::to_string(i) + ".png")));
      if (first < 0 && shown == *c.after) first = i;
      if (first >= 0) {
        EXPECT_EQ(shown, *c.after) << "screenshot " << i << " went back";
      }
    }
    ASSERT_GE(first, 0) << "the scope never showed the tone sought";
    long key_us = c.key * 1'000'000L, shown_us = key_us + 4'000L * (first + 1);
    int blocks = 0;
    for (long at : block_interrupts(korval_run::slurp(dir_ / "t.txt"))) {
      if (at > key_us && at <= shown_us) ++blocks;
    }
    EXPECT_LE(blocks, 2) << "shown " << shown_us - key_us << " us after the key";
  }
}

// Upward zero crossings a second of the left channel of stereo samples
// from `from` seconds on, for `seconds`.
double crossings_per_second(const std::vector<int16_t>& stereo, int rate, double from, double seconds) {
  size_t first = static_cast<size_t>(from * rate), end = static_cast<size_t>((from + seconds) * rate);
  int count = 0;
  for (size_t f = first + 1; f < end && 2 * f < stereo.size(); ++f) count += stereo[2 * f - 2] < 0 && stereo[2 * f] >= 0;
  return count / seconds;
}

// The video's sound track is another plug of the file: it jumps where the
// card's does, at the key.
TEST_F(SeekRun, TheVideosSoundTrackJumpsWithTheCard) {
  wav_file::write_wav(dir_ / "change.wav", kRate, 1, tones(20, kLow, 12, kHigh));
  Result r = run_korval({"--headless", "--audio=change.wav", "--keys=3:CTRL+RIGHT", "--run-for=4",
                         "--video=out.mkv", "--video-codec=lossless"},
                        dir_);
  ASSERT_EQ(r.code, 124) << r.err;
  korval_media::Media m = korval_media::read_media(dir_ / "out.mkv", true);
  ASSERT_TRUE(m.opened);
  int rate = static_cast<int>(std::lround(m.audio.frames / m.audio.end));
  EXPECT_NEAR(crossings_per_second(m.samples, rate, 2.5, 0.45), kLow, 10);
  EXPECT_NEAR(crossings_per_second(m.samples, rate, 3.05, 0.9), kHigh, 10);
}

// Sources that cannot seek play on; the first key says so once.
TEST_F(SeekRun, SourcesThatCannotSeekTellOnceAndPlayOn) {
  // Raw samples on standard input, 5 s of them: a pipe, read once.
  std::ofstream(dir_ / "raw.pcm", std::ios::binary) << std::string(5 * 44'100 * 4, '\0');
  struct Case {
    const char* audio;
    const char* named;
  };
  for (const Case& c : {Case{"tone:440", "tone:440"}, {"demo", "demo"}, {"-", "standard input"}}) {
    SCOPED_TRACE(c.audio);
    Result r = run_korval({"--headless", std::string("--audio=") + c.audio, "--keys=1:CTRL+RIGHT 2:CTRL+LEFT",
                           "--run-for=3"},
                          dir_, {}, {}, dir_ / "raw.pcm");
    EXPECT_EQ(r.code, 124) << r.err;
    EXPECT_EQ(r.err, std::string("korval: ") + c.named +
                         " cannot seek: Ctrl+Left and Ctrl+Right seek in sound files only\n");
  }
}

}  // namespace
