#include "common/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace common {
namespace {

std::vector<float> sine(double hz, int rate, size_t frames, int channels, double amplitude = 0.5) {
  std::vector<float> out(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] =
          static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return out;
}

double rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

struct RateCase {
  const char* name;
  int from, to;
  double hz;
};

class Resampling : public testing::TestWithParam<RateCase> {};

// A tone well inside both bands comes out as the same tone at the new
// rate, to within a few steps of 16 bits.
TEST_P(Resampling, KeepsAToneInTheBand) {
  const RateCase& c = GetParam();
  auto in = sine(c.hz, c.from, static_cast<size_t>(c.from), 2);
  std::vector<int16_t> out(2 * 2000);
  double step = static_cast<double>(c.from) / c.to;
  double first = 1000.0;  // away from the silent edge before the input
  Resampler r;
  r.read(in.data(), in.size() / 2, 2, first, step, 2, out);
  double worst = 0;
  for (size_t i = 0; i < out.size() / 2; ++i) {
    double t = (first + static_cast<double>(i) * step) / c.from;
    double ideal = 0.5 * 32767 * std::sin(2 * std::numbers::pi * c.hz * t);
    worst = std::max({worst, std::abs(out[2 * i] - ideal), std::abs(out[2 * i + 1] - ideal)});
  }
  EXPECT_LT(worst, 8.0) << "of 16383";
}

INSTANTIATE_TEST_SUITE_P(Rates, Resampling,
                         testing::Values(RateCase{"Down48kTo22k", 48000, 22050, 1000},
                                         RateCase{"Up22kTo48k", 22050, 48000, 3000},
                                         RateCase{"Down44kTo11k", 44100, 11025, 440},
                                         RateCase{"Same", 48000, 48000, 5000}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// Going down, what the lower rate cannot hold is filtered out instead of
// folding back as a false tone.
TEST(Resampler, RemovesWhatWouldAlias) {
  auto in = sine(18000, 48000, 48000, 1);
  std::vector<int16_t> out(4000);
  Resampler r;
  r.read(in.data(), in.size(), 1, 1000, 48000.0 / 22050, 1, out);
  EXPECT_LT(rms(out), 0.5 * 32767 * 1e-3);  // 60 dB down
}

// The machine reads by time: a span read in one call and read in two
// parts gives the same samples, and before or after the input is silence.
TEST(Resampler, ReadsByPositionAlone) {
  auto in = sine(700, 44100, 4410, 2);
  double step = 44100.0 / 22050;
  Resampler whole, parts;
  std::vector<int16_t> once(2 * 300), first(2 * 120), second(2 * 180);
  whole.read(in.data(), 4410, 2, 500.25, step, 2, once);
  parts.read(in.data(), 4410, 2, 500.25, step, 2, first);
  parts.read(in.data(), 4410, 2, 500.25 + 120 * step, step, 2, second);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(once, first);

  std::vector<int16_t> before(2 * 50), after(2 * 50);
  whole.read(in.data(), 4410, 2, -200, step, 2, before);
  whole.read(in.data(), 4410, 2, 4500, step, 2, after);
  EXPECT_EQ(rms(before), 0);
  EXPECT_EQ(rms(after), 0);
}

// Mono is the mean of the two channels.
TEST(Resampler, MixesStereoDownForMono) {
  auto in = sine(1000, 48000, 4800, 2);
  for (size_t i = 1; i < in.size(); i += 2) in[i] = -in[i];
  std::vector<int16_t> out(1000);
  Resampler r;
  r.read(in.data(), 4800, 2, 100, 48000.0 / 22050, 1, out);
  EXPECT_EQ(rms(out), 0);
}

}  // namespace
}  // namespace common
