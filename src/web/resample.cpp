/*
 * Computes each output frame as a weighted sum of the input frames around its position. The
 * weights come from a table that build() makes for one step and read() rebuilds when the step
 * changes. Apart from that table no state passes between calls, so the result depends on position
 * alone and a span may be read in parts.
 */
#include "web/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace web {
namespace {

constexpr int kZeroCrossings = 16;
constexpr int kPhases = 256;
constexpr double kBeta = 10.0;       // Kaiser window: ~100 dB side lobes
constexpr double kPassband = 0.91;   // of the lower Nyquist frequency

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

int16_t to_pcm(float x) {
  float scaled = std::round(x * 32767.0f);
  // Filtering can overshoot full scale, so the value is clamped before the cast, which would be
  // undefined out of range.
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

void Resampler::build(double step) {
  step_ = step;
  // From 48000 to 22050 Hz the step is about 2.18, the cut-off 0.418 and half_ 39, so 78 taps; at
  // equal rates half_ is 18.
  double cutoff = kPassband * std::min(1.0, 1.0 / step);  // of the input's Nyquist
  half_ = static_cast<int>(std::ceil(kZeroCrossings / cutoff));
  int taps = 2 * half_;
  // The extra row, a whole frame on, gives the last phase a neighbour to interpolate towards.
  table_.assign(static_cast<size_t>(kPhases + 1) * taps, 0.0f);
  double norm = bessel_i0(kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    double frac = static_cast<double>(p) / kPhases;
    for (int t = 0; t < taps; ++t) {
      // Tap t weighs input frame floor(pos) - half_ + 1 + t.
      double x = (t - half_ + 1) - frac;
      double w = x / half_;
      double window = std::abs(w) >= 1 ? 0 : bessel_i0(kBeta * std::sqrt(1 - w * w)) / norm;
      double arg = std::numbers::pi * cutoff * x;
      double sinc = x == 0 ? 1 : std::sin(arg) / arg;
      table_[static_cast<size_t>(p) * taps + t] = static_cast<float>(cutoff * sinc * window);
    }
  }
}

void Resampler::read(const float* in, size_t frames, int channels, double first, double step,
                     int out_channels, std::span<int16_t> out) {
  if (step != step_) build(step);
  const int taps = 2 * half_;
  const auto n = static_cast<int64_t>(frames);
  size_t count = out.size() / static_cast<size_t>(out_channels);
  for (size_t i = 0; i < count; ++i) {
    double pos = first + static_cast<double>(i) * step;
    double whole = std::floor(pos);
    double phase = (pos - whole) * kPhases;
    // Just below a whole number the difference can round to 1 and the phase to 256; the bound
    // keeps row p + 1 inside the table.
    int p = std::min(static_cast<int>(phase), kPhases - 1);
    auto mix = static_cast<float>(phase - p);
    const float* a = &table_[static_cast<size_t>(p) * taps];
    const float* b = a + taps;
    int64_t base = static_cast<int64_t>(whole) - half_ + 1;
    // Taps that fall outside the input are skipped, which makes it silent there: with base -5 the
    // sum starts at tap 5.
    int t0 = static_cast<int>(std::clamp<int64_t>(-base, 0, taps));
    int t1 = static_cast<int>(std::clamp<int64_t>(n - base, 0, taps));
    float sum[2] = {0, 0};
    for (int t = t0; t < t1; ++t) {
      float weight = a[t] + mix * (b[t] - a[t]);
      const float* frame = in + (base + t) * channels;
      sum[0] += weight * frame[0];
      // For mono input this is the same sample as frame[0], so both sums are equal.
      sum[1] += weight * frame[channels - 1];
    }
    if (out_channels == 1) {
      out[i] = to_pcm((sum[0] + sum[1]) * 0.5f);
    } else {
      out[2 * i] = to_pcm(sum[0]);
      out[2 * i + 1] = to_pcm(sum[1]);
    }
  }
}

}  // namespace web
