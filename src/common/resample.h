// Band-limited reading of sampled sound at any rate: a Kaiser-windowed
// sinc filter (by default 16 zero crossings a side, about 100 dB of stop
// band) in a table of phases. The web page feeds the card from a source
// at the browser's rate with it, and the Linux front end its live sound
// from the rate of the sound server. The cut-off follows the lower of the
// two rates.
//
// It is cheap where that matters: a live stream's every frame passes
// through it, at ratios like 44100 to 21739 Hz that have no small
// fraction, where a general converter (Speex) takes its slow,
// interpolating path. A position whose taps all lie within the input
// takes a vectorised path; the few at the input's edges the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace common {

class Resampler {
 public:
  // The filter: zero crossings of the sinc either side (its length, which
  // sets the transition band) and the Kaiser window's beta (the stop
  // band: 10 gives about 100 dB, 7 about 70).
  explicit Resampler(int zero_crossings = 16, double beta = 10.0) : zero_crossings_(zero_crossings), beta_(beta) {}

  // How far taps reach either side of a position, in input frames, at a
  // ratio (input rate / output rate); callers keep that much history
  // around before reading at it.
  int reach_at(double step);

  // `in` holds `frames` interleaved frames of `channels` (1 or 2), -1..1;
  // frames outside it are silent. Output frame i is the signal at input
  // position `first + i * step` (step = input rate / output rate), as
  // 16-bit samples of `out_channels` (stereo mixed down for mono).
  void read(const float* in, size_t frames, int channels, double first, double step,
            int out_channels, std::span<int16_t> out);

 private:
  void build(double step);

  int zero_crossings_;
  double beta_;
  double step_ = 0;
  int half_ = 0;               // taps either side
  int row_ = 0;                // a phase's row: 2 * half_, padded to a multiple of 4 with zeros
  std::vector<float> table_;   // kPhases + 1 rows of the phase's taps (the last: the first shifted by a frame)
};

}  // namespace common
