// Whole runs that play the card's output: SDL's disk driver writes what
// the device plays to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "korval_process.h"
#include "run_folder.h"

namespace {

namespace fs = std::filesystem;
using korval_run::Result;
using korval_run::run_korval;
using korval_run::slurp;

constexpr int kFileRate = 44100;
constexpr double kToneHz = 1000, kAmplitude = 0.25;

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
  for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A stereo 16-bit WAV file of a sine.
void write_tone_wav(const fs::path& file, double seconds) {
  auto frames = static_cast<uint32_t>(seconds * kFileRate);
  std::string s = "RIFF";
  put32(s, 36 + frames * 4);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1), put16(s, 2), put32(s, kFileRate), put32(s, kFileRate * 4), put16(s, 4), put16(s, 16);
  s += "data";
  put32(s, frames * 4);
  for (uint32_t f = 0; f < frames; ++f) {
    auto x = static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * std::numbers::pi * kToneHz * f / kFileRate)));
    put16(s, static_cast<uint16_t>(x)), put16(s, static_cast<uint16_t>(x));
  }
  std::ofstream(file, std::ios::binary) << s;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

class ListenRun : public korval_run::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    write_tone_wav(dir_ / "tone.wav", 3);
  }
  std::vector<std::string> disk(const fs::path& played) {
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + played.string()};
  }
};

// On the default device and on one named by a part of its name (the disk
// driver's one output device).
TEST_F(ListenRun, AFilePlaysAtThePowerOnGain) {
  for (const char* listen : {"--listen=on", "--listen=AUDIO OUTPUT"}) {
    fs::path played = dir_ / "played.raw";
    // Two and a half seconds, of the file's three, for the one measured: a
    // busy machine holds the device's thread back, and what it has not
    // played by the end is not in the file.
    Result r = run_korval({"--headless", "--clock=real", listen, "--audio=tone.wav", "--run-for=2.5"}, dir_,
                          disk(played));
    EXPECT_EQ(r.code, 124) << listen << ": " << r.err;
    std::string bytes = slurp(played);
    fs::remove(played);
    std::vector<int16_t> stereo(bytes.size() / 2);
    std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
    // The device opens at the 48 kHz asked for: the disk driver takes any rate.
    constexpr int kRate = 48000;
    ASSERT_GT(stereo.size(), size_t{2 * kRate}) << listen;
    // From 0.5 s to 1 s, period by period between upward zero crossings:
    // the median peak and length. A late pump under load leaves a gap or a
    // jump in a few periods, which the medians pass over.
    std::vector<double> peaks, periods;
    int peak = 0;
    for (size_t f = kRate / 2, crossed = 0; f < kRate; ++f) {
      peak = std::max(peak, std::abs(static_cast<int>(stereo[2 * f + 1])));
      if (stereo[2 * f] > 0 || stereo[2 * f + 2] <= 0) continue;
      if (crossed) peaks.push_back(peak), periods.push_back(static_cast<double>(f - crossed));
      crossed = f;
      peak = 0;
    }
    ASSERT_FALSE(periods.empty()) << listen;
    EXPECT_NEAR(median(peaks), kAmplitude * 32767, 0.01 * kAmplitude * 32767) << listen;
    EXPECT_NEAR(median(periods), kRate / kToneHz, 1.0) << listen;
  }
}

TEST_F(ListenRun, WhenNothingCanPlayTheRunGoesOnSilentWithANotice) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    std::string notice;
  };
  const Case cases[] = {
      {"the virtual clock", {"--headless", "--listen=on"}, "played.raw", "real clock only"},
      {"an output that cannot open", {"--headless", "--clock=real", "--listen=on"}, "/no/such/folder/played.raw",
       "without sound"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--audio=tone.wav", "--run-for=0.5"});
    Result r = run_korval(args, dir_, disk(c.output.starts_with("/") ? fs::path(c.output) : dir_ / c.output));
    EXPECT_EQ(r.code, 124) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("korval: "), std::string::npos) << c.what;
    EXPECT_NE(r.err.find(c.notice), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "played.raw")) << c.what;
  }
}

// The disk driver loses its device when a write fails.
TEST_F(ListenRun, ALostOutputGivesOneNoticeAndTheRunGoesOn) {
  Result r = run_korval({"--headless", "--clock=real", "--listen=on", "--audio=tone.wav", "--run-for=1"}, dir_,
                        disk("/dev/full"));
  EXPECT_EQ(r.code, 124) << r.err;
  size_t first = r.err.find("output device is gone");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("output device is gone", first + 1), std::string::npos) << r.err;
}

TEST_F(ListenRun, BadJacksAndDevicesExitTwoNamingThem) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--cd=/no/such.wav"}, "--cd"},
      {{"--mic=tone:0"}, "--mic"},
      {{"--line="}, "--line"},
      {{"--listen="}, "--listen"},
      {{"--clock=real", "--listen=no such device"}, "no such device"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--headless", "--run-for=0.5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_korval(args, dir_, disk(dir_ / "played.raw"));
    EXPECT_EQ(r.code, 2) << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

// SDL's disk driver offers one recording and one output device; without a
// sound system there are none, which a notice says.
TEST_F(ListenRun, ListAudioNamesEachDeviceByItsKind) {
  Result r = run_korval({"--list-audio"}, dir_, {"SDL_AUDIODRIVER=disk"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  int outputs = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("capture  ") || line.starts_with("monitor  ") || line.starts_with("output   ")) << line;
    outputs += line.starts_with("output   ") && line.size() > 9;
  }
  EXPECT_EQ(outputs, 1) << r.out;
  Result none = run_korval({"--list-audio"}, dir_, {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no devices"), std::string::npos) << none.err;
}

}  // namespace
