#include "common/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace common {
namespace {

// Taps between two phases are interpolated: 64 phases measure no worse
// than 256, and their table fits a core's first-level cache. Each row is
// followed by the next phase's, so that one table (kPhases + 1 rows)
// serves both: half the memory a live stream must bring back into the
// cache at each of its wake-ups.
constexpr int kPhases = 64;
constexpr double kPassband = 0.91;   // of the lower Nyquist frequency

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Rounded half away from zero, as std::round, which is a call into libm
// on x86-64's baseline; so is std::floor, hence whole_below.
int16_t to_pcm(float x) {
  float scaled = std::clamp(x * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}

double whole_below(double x) {
  auto whole = static_cast<double>(static_cast<int64_t>(x));
  return whole > x ? whole - 1 : whole;
}

// Four floats, one operation each: GCC's and Clang's vector extension,
// which becomes SSE on x86-64 and SIMD128 (or plain code) in WebAssembly.
using Lanes = float __attribute__((vector_size(16)));
Lanes lanes_at(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The taps t..t+3 between two phases: the nearer row, `mix` of the way to
// the next, which follows it in the table.
Lanes taps_at(const float* taps, int row, Lanes mix, int t) {
  Lanes near = lanes_at(taps + t);
  return near + mix * (lanes_at(taps + row + t) - near);
}

// The sums of one output frame whose taps all lie within the input:
// the taps between the two nearest phases, weighed against the frames.
// Stereo frames are interleaved, so each four taps meet two vectors of
// two frames each.
void interior(const float* taps, float mix, int row, const float* frames, int channels, float sum[2]) {
  Lanes m = {mix, mix, mix, mix};
  // Four sums apiece, so that the additions do not wait on each other.
  Lanes a = {}, b = {}, c = {}, d = {};
  int t = 0;
  if (channels == 2) {
    for (; t + 8 <= row; t += 8) {
      Lanes w = taps_at(taps, row, m, t);
      Lanes v = taps_at(taps, row, m, t + 4);
      const float* f = frames + 2 * t;
      a += __builtin_shufflevector(w, w, 0, 0, 1, 1) * lanes_at(f);
      b += __builtin_shufflevector(w, w, 2, 2, 3, 3) * lanes_at(f + 4);
      c += __builtin_shufflevector(v, v, 0, 0, 1, 1) * lanes_at(f + 8);
      d += __builtin_shufflevector(v, v, 2, 2, 3, 3) * lanes_at(f + 12);
    }
    if (t < row) {
      Lanes w = taps_at(taps, row, m, t);
      a += __builtin_shufflevector(w, w, 0, 0, 1, 1) * lanes_at(frames + 2 * t);
      b += __builtin_shufflevector(w, w, 2, 2, 3, 3) * lanes_at(frames + 2 * t + 4);
    }
    Lanes s = (a + b) + (c + d);
    sum[0] = s[0] + s[2];
    sum[1] = s[1] + s[3];
    return;
  }
  for (; t + 16 <= row; t += 16) {
    a += taps_at(taps, row, m, t) * lanes_at(frames + t);
    b += taps_at(taps, row, m, t + 4) * lanes_at(frames + t + 4);
    c += taps_at(taps, row, m, t + 8) * lanes_at(frames + t + 8);
    d += taps_at(taps, row, m, t + 12) * lanes_at(frames + t + 12);
  }
  for (; t < row; t += 4) a += taps_at(taps, row, m, t) * lanes_at(frames + t);
  Lanes s = (a + b) + (c + d);
  sum[0] = sum[1] = (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

int Resampler::reach_at(double step) {
  if (step != step_) build(step);
  return half_;
}

void Resampler::build(double step) {
  step_ = step;
  double cutoff = kPassband * std::min(1.0, 1.0 / step);  // of the input's Nyquist
  half_ = static_cast<int>(std::ceil(zero_crossings_ / cutoff));
  int taps = 2 * half_;
  row_ = (taps + 3) / 4 * 4;
  std::vector<float> phases(static_cast<size_t>(kPhases + 1) * row_, 0.0f);
  double norm = bessel_i0(beta_);
  for (int p = 0; p <= kPhases; ++p) {
    double frac = static_cast<double>(p) / kPhases;
    for (int t = 0; t < taps; ++t) {
      // Tap t weighs input frame floor(pos) - half_ + 1 + t.
      double x = (t - half_ + 1) - frac;
      double w = x / half_;
      double window = std::abs(w) >= 1 ? 0 : bessel_i0(beta_ * std::sqrt(1 - w * w)) / norm;
      double arg = std::numbers::pi * cutoff * x;
      double sinc = x == 0 ? 1 : std::sin(arg) / arg;
      phases[static_cast<size_t>(p) * row_ + t] = static_cast<float>(cutoff * sinc * window);
    }
  }
  table_ = std::move(phases);
}

void Resampler::read(const float* in, size_t frames, int channels, double first, double step,
                     int out_channels, std::span<int16_t> out) {
  if (step != step_) build(step);
  const int taps = 2 * half_;
  const auto n = static_cast<int64_t>(frames);
  size_t count = out.size() / static_cast<size_t>(out_channels);
  for (size_t i = 0; i < count; ++i) {
    double pos = first + static_cast<double>(i) * step;
    double whole = whole_below(pos);
    double phase = (pos - whole) * kPhases;
    int p = std::min(static_cast<int>(phase), kPhases - 1);
    auto mix = static_cast<float>(phase - p);
    const float* a = &table_[static_cast<size_t>(p) * row_];
    int64_t base = static_cast<int64_t>(whole) - half_ + 1;
    float sum[2] = {0, 0};
    if (base >= 0 && base + row_ <= n) {
      interior(a, mix, row_, in + base * channels, channels, sum);
    } else {
      int t0 = static_cast<int>(std::clamp<int64_t>(-base, 0, taps));
      int t1 = static_cast<int>(std::clamp<int64_t>(n - base, 0, taps));
      for (int t = t0; t < t1; ++t) {
        float weight = a[t] + mix * (a[row_ + t] - a[t]);
        const float* frame = in + (base + t) * channels;
        sum[0] += weight * frame[0];
        sum[1] += weight * frame[channels - 1];
      }
    }
    if (out_channels == 1) {
      out[i] = to_pcm((sum[0] + sum[1]) * 0.5f);
    } else {
      out[2 * i] = to_pcm(sum[0]);
      out[2 * i + 1] = to_pcm(sum[1]);
    }
  }
}

}  // namespace common
